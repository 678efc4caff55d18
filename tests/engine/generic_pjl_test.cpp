/*
 * Tests the generic PJL plug-in core: the eight-byte settings block and which blocks decoding
 * refuses, the feature text as ParseFeatureText reads it, the PJL job header and footer, the
 * cleaning of job names, and the round trip of the model-name list.
 */
#include <gtest/gtest.h>

#include "engine/plugin_host.h"
#include "engine/printer_model.h"
#include "plugins/generic_pjl_core.h"

namespace corvada {

TEST(GenericPjlSettings, BlockRoundTripAndRefusals) {
  for (GenericPjlSettings s : {GenericPjlSettings{1, true}, GenericPjlSettings{999, false}}) {
    const std::vector<std::uint8_t> block = EncodeGenericPjlSettings(s);
    // Both 1 and 999 copies round-trip, the ends of the accepted range.
    ASSERT_EQ(block.size(), kGenericPjlSettingsSize);
    EXPECT_EQ(DecodeGenericPjlSettings(block.data(), block.size()), s);
  }
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  // Layout shown by the cases: tag "CGP1", copies as little-endian 16 bits, the document-name flag
  // and a zero byte; seven or nine bytes, another tag, 0 copies or 1000 (0xE8 0x03) are refused.
  const Case refused[] = {
      {"empty", {}},
      {"short", {'C', 'G', 'P', '1', 1, 0, 0}},
      {"long", {'C', 'G', 'P', '1', 1, 0, 0, 0, 0}},
      {"other tag", {'C', 'G', 'P', '2', 1, 0, 0, 0}},
      {"no copies", {'C', 'G', 'P', '1', 0, 0, 1, 0}},
      {"too many copies", {'C', 'G', 'P', '1', 0xE8, 0x03, 1, 0}},  // 1000
  };
  for (const Case& c : refused)
    EXPECT_FALSE(DecodeGenericPjlSettings(c.bytes.data(), c.bytes.size())) << c.what;
}

TEST(GenericPjlSettings, FeatureTextParsesAsTheProgramReadsIt) {
  const std::vector<FeaturePair> pairs = ParseFeatureText(MakeGenericPjlFeatureText({12, true}));
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0], FeaturePair(u"Copies", u"12"));
  EXPECT_EQ(pairs[1], FeaturePair(u"Document name", u"On"));
}

TEST(GenericPjlJob, HeaderCarriesCopiesAndTheDocumentNameOnlyWhenAsked) {
  EXPECT_EQ(MakeGenericPjlHeader({2, true}, u"a.pdf"),
            "\x1B%-12345X@PJL\r\n@PJL JOB NAME=\"a.pdf\"\r\n@PJL SET COPIES=2\r\n");
  // The name line appears only when the flag is on and the name is not empty.
  EXPECT_EQ(MakeGenericPjlHeader({1, false}, u"a.pdf"),
            "\x1B%-12345X@PJL\r\n@PJL JOB\r\n@PJL SET COPIES=1\r\n");
  EXPECT_EQ(MakeGenericPjlHeader({1, true}, u""), "\x1B%-12345X@PJL\r\n@PJL JOB\r\n@PJL SET COPIES=1\r\n");
  EXPECT_EQ(MakeGenericPjlFooter(), "\x1B%-12345X@PJL EOJ\r\n\x1B%-12345X");
}

// A document name must not end the quoted name or the command line early.
TEST(GenericPjlJob, JobNameIsPrintableAsciiAndBounded) {
  struct Case {
    const char* what;
    std::u16string name;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", u"Report 1.pdf", "Report 1.pdf"},
      {"quote", u"say \"hi\".ps", "say 'hi'.ps"},
      {"line break and escape", u"a\r\n@PJL\x1B.txt", "a__@PJL_.txt"},
      {"non-ASCII", u"Größe.pdf", "Gr__e.pdf"},
      {"non-BMP is one character", u"\U0001D11E.pdf", "_.pdf"},
      {"long", std::u16string(200, u'x'), std::string(kGenericPjlMaxJobName, 'x')},
  };
  // A surrogate pair becomes a single underscore, and a 200-character name is cut to
  // kGenericPjlMaxJobName.
  for (const Case& c : cases) EXPECT_EQ(MakeGenericPjlJobName(c.name), c.expected) << c.what;
}

TEST(GenericPjlModels, EncodedListReadsBackWhole) {
  const std::vector<std::uint8_t> bytes = EncodeGenericPjlModelNames();
  // Parsing the encoded buffer gives back the same three names in the same order.
  EXPECT_EQ(ParseModelNameBuffer(bytes.data(), bytes.size()), GenericPjlModelNames());
  EXPECT_EQ(GenericPjlModelNames().size(), 3u);
}

}  // namespace corvada
