// Model-name replacements and the models and plug-in a search accepts.
#include "app/headless/printer_search_model.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/config_persistence.h"
#include "engine/snmp_search.h"
#include "tests/app/search_environment.h"

namespace corvada {

namespace {

TEST(ReplaceModelName, ParsesPairsAndSkipsMalformedPieces) {
  struct Case {
    const char* text;
    std::vector<ModelNamePair> pairs;
  };
  const Case cases[] = {
      {"X=Y", {{u"X", u"Y"}}},
      {" X = Y ", {{u"X", u"Y"}}},
      {"=Y", {}},
      {"X=", {}},
      {" = ", {}},
      {"XY", {}},
      {"X=Y=Z", {}},
      {"X=Y,,A=B", {{u"X", u"Y"}, {u"A", u"B"}}},
      {"", {}},
      {"Model \xC3\xA4=Y,X=Y", {{u"Model \u00e4", u"Y"}, {u"X", u"Y"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseReplaceModelName(c.text), c.pairs) << c.text;
}

TEST(ReplaceModelName, MapsExactModelNamesInPairOrder) {
  // "X" has two pairs here and "x" one, so this shows matching is case-sensitive and keeps every
  // target in list order.
  const std::vector<ModelNamePair> pairs = ParseReplaceModelName("X=Y,x=Lower,X=Z,Q=Y");
  EXPECT_EQ(MapToReplacedNames(pairs, u"X"), (std::vector<std::u16string>{u"Y", u"Z"}));
  EXPECT_EQ(MapToReplacedNames(pairs, u"x"), (std::vector<std::u16string>{u"Lower"}));
  // Names are compared exactly as given, untrimmed, so a trailing blank matches nothing.
  EXPECT_TRUE(MapToReplacedNames(pairs, u"X ").empty());
  EXPECT_TRUE(MapToReplacedNames(pairs, u"").empty());
}

TEST(SupportedModels, ReferencePluginWithAPairAddsThePairsSource) {
  SearchEnvironment environment;
  // The first pair points to the plug-in's model; the second points to a name no plug-in has.
  ASSERT_TRUE(WriteReplaceModelName("Corvada Test Model X1=Generic PJL Printer,Other=Unknown Model"));
  const std::deque<std::u16string> models = CollectSupportedModels({});
  auto has = [&](const std::u16string& name) {
    return std::find(models.begin(), models.end(), name) != models.end();
  };
  EXPECT_TRUE(has(u"Generic PJL Printer"));
  EXPECT_TRUE(has(u"Corvada Test Model X1"));
  EXPECT_FALSE(has(u"Other")) << "its target is no plug-in's model";

  PrinterDevice device("127.0.0.1");
  device.sysDescr = "Corvada Test Model X1";
  // The device reports the pair's source name, and the plug-in is still found through its
  // replacement.
  PluginHandlePtr plugin = FindPluginForModel({}, device);
  ASSERT_TRUE(plugin);
  EXPECT_EQ(ChooseStoredModelName(*plugin, u"Corvada Test Model X1"), u"Generic PJL Printer");
  // A name that is no pair's source is stored unchanged.
  EXPECT_EQ(ChooseStoredModelName(*plugin, u"Generic PCL Printer with PJL"), u"Generic PCL Printer with PJL");
  device.sysDescr = "Other";
  EXPECT_FALSE(FindPluginForModel({}, device));
}

TEST(SupportedModels, NoneWithoutPlugins) {
  // Under this environment the stored pair alone adds no model.
  SearchEnvironment environment(false);
  ASSERT_TRUE(WriteReplaceModelName("Corvada Test Model X1=Generic PJL Printer"));
  EXPECT_TRUE(CollectSupportedModels({}).empty());
}

}  // namespace

}  // namespace corvada
