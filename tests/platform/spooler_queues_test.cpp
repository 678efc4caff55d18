#include "platform/spooler_queues.h"

#include <gtest/gtest.h>

namespace corvada {

namespace {

using Values = std::vector<std::string>;

TEST(PpdKeyword, TakesQuotedMainKeywordValuesInOrder) {
  struct Case {
    const char* ppd;
    Values expected;
  } cases[] = {
      {"*CorvadaPlugin: \"a.so\"\n*CorvadaPlugin: \"b.so\"\n", {"a.so", "b.so"}},
      {"*CorvadaPlugin:\"a.so\"  \r\n", {"a.so"}},                  // CR LF, no blank after the colon
      {"*CorvadaPlugin: \"a.so\"", {"a.so"}},                       // last line without line end
      {"*corvadaplugin: \"a.so\"\n", {}},                           // keywords are case-sensitive
      {"*CorvadaPluginX: \"a.so\"\n", {}},                          // a longer keyword
      {"*CorvadaPlugin opt: \"a.so\"\n", {}},                       // an option line, not the main keyword
      {" *CorvadaPlugin: \"a.so\"\n", {}},                          // not at the start of the line
      {"*CorvadaPlugin: a.so\n", {}},                               // unquoted
      {"*CorvadaPlugin: \"a.so\n\"\n", {}},                         // a value over two lines
      {"*CorvadaPlugin: \"a\"b.so\"\n", {}},                        // a stray quote
      {"*CorvadaPlugin: \"\"\n*%CorvadaPlugin: \"c.so\"\n", {""}},  // empty value kept; comments skipped
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ppd);
    EXPECT_EQ(ParsePpdKeywordValues(c.ppd, "CorvadaPlugin"), c.expected);
  }
  EXPECT_TRUE(ParsePpdKeywordValues("*CorvadaPlugin: \"a.so\"\n", "").empty());
}

}  // namespace

}  // namespace corvada
