/*
 * Tests the language-table parser and its helpers on tables built by the shared fixture. The
 * tokenizer and the code parser are checked on their own. The table tests cover which data columns
 * survive: accepted, valid, the last of duplicate code texts, and within the column limit. They
 * also cover how the first LBL_LANGUAGECODE line fixes those columns, how later lines replace, pad
 * or trim rows, and whether FormatLanguageTable output parses back to the same rows.
 */
#include "common/lng_table.h"

#include <gtest/gtest.h>

#include "tests/common/language_table_fixture.h"

namespace corvada {

namespace {

// Collects every piece the tokenizer yields until Next returns false.
std::vector<std::u16string> Pieces(std::u16string_view text, char16_t separator) {
  std::vector<std::u16string> pieces;
  LanguageTokenizer tokenizer(text, separator);
  std::u16string_view piece;
  while (tokenizer.Next(piece)) pieces.emplace_back(piece);
  return pieces;
}

TEST(LanguageTokenizer, SplitsAtEverySeparator) {
  using P = std::vector<std::u16string>;
  // Empty text still yields one empty piece, and leading, trailing or doubled separators give
  // empty pieces, so k separators give k + 1 pieces in these cases.
  EXPECT_EQ(Pieces(u"", u'\t'), P({u""}));
  EXPECT_EQ(Pieces(u"abc", u'\t'), P({u"abc"}));
  EXPECT_EQ(Pieces(u"\ta\t", u'\t'), P({u"", u"a", u""}));
  EXPECT_EQ(Pieces(u"a\t\tb", u'\t'), P({u"a", u"", u"b"}));
}

TEST(LanguageCode, ParsesHexWithOptionalPrefix) {
  struct Case {
    const char16_t* field;
    std::optional<std::uint16_t> value;
  };
  // Leading blanks and one 0x or 0X prefix are allowed, and extra digits keep only the low 16
  // bits, as 0x10419 reads 0x0419. Trailing blanks, signs, a blank after the prefix, a second
  // prefix or a bad digit give no code.
  const Case cases[] = {
      {u"0x0419", 0x0419},       {u"  0X0415", 0x0415},      {u"419", 0x0419},
      {u"0x10419", 0x0419},      {u"fFfF", 0xFFFF},          {u"", std::nullopt},
      {u"0x", std::nullopt},     {u"   ", std::nullopt},     {u"0x04G9", std::nullopt},
      {u"0x 419", std::nullopt}, {u"0x0x419", std::nullopt}, {u"-419", std::nullopt},
      {u"0419 ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseLanguageCode(c.field), c.value) << WideToUtf8(c.field);
}

TEST(LanguageCode, AcceptsOnlyLanguagesNotBuiltIn) {
  for (std::uint16_t id : {0x0419, 0x0415, 0x0816, 0x0413, 0x041F, 0x041C, 0x0422, 0x081A})
    EXPECT_TRUE(IsAcceptedFileLanguage(id)) << std::hex << id;
  // Built in, eng, tha, ind, chk, vie, none and unknown.
  for (std::uint16_t id :
       {0x0409, 0x0407, 0x0411, 0x7C04, 0x0004, 0x0809, 0x041E, 0x0421, 0x0C04, 0x042A, 0x0000, 0x1234})
    EXPECT_FALSE(IsAcceptedFileLanguage(id)) << std::hex << id;
}

TEST(LanguageTable, SkipsRefusedAndInvalidColumnsOnEveryLine) {
  // 0x0409 is refused and "bad" is not a code, so only data columns 0 and 3 remain, in file order.
  const std::vector<std::u16string> codes = {u"0x0419", u"0x0409", u"bad", u"0x0415"};
  const auto table = ParseLanguageTable(MakeLanguageTable(codes));
  ASSERT_TRUE(table);
  EXPECT_EQ(table->columnCount, 2);
  EXPECT_EQ(table->rows, ExpectedRows(codes, {0, 3}));
}

TEST(LanguageTable, KeepsTheLastOfColumnsWithTheSameCodeText) {
  {
    // Columns 0 and 2 share the text 0x0419, so column 0 goes and the survivors are 1 then 2, not
    // 0 then 1.
    const std::vector<std::u16string> codes = {u"0x0419", u"0x0415", u"0x0419"};
    const auto table = ParseLanguageTable(MakeLanguageTable(codes));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->columnCount, 2);
    EXPECT_EQ(table->rows, ExpectedRows(codes, {1, 2}));
  }
  {
    // The same language written differently is not a duplicate.
    const std::vector<std::u16string> codes = {u"0x0419", u"0x00419"};
    const auto table = ParseLanguageTable(MakeLanguageTable(codes));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->rows, ExpectedRows(codes, {0, 1}));
  }
}

TEST(LanguageTable, RefusesTablesWithoutUsableLanguageOrRow) {
  EXPECT_FALSE(ParseLanguageTable(u""));
  EXPECT_FALSE(ParseLanguageTable(MakeLanguageTable({u"0x0409", u"0x0407"})));  // only built-in languages
  // Leaving out either the last text id (206) or row 0 refuses the table, so every row must be
  // present.
  EXPECT_FALSE(ParseLanguageTable(MakeLanguageTable({u"0x0419"}, 206)));
  EXPECT_FALSE(ParseLanguageTable(MakeLanguageTable({u"0x0419"}, 0)));
  // No code line at all.
  std::u16string noCodes = MakeLanguageTable({u"0x0419"});
  // Overwrites the 16 characters of the key, so the code line no longer matches it exactly.
  noCodes.replace(0, 16, u"LBL_LANGUAGECODX");
  EXPECT_FALSE(ParseLanguageTable(noCodes));
}

TEST(LanguageTable, CodeLineIsTheLineWithThatKey) {
  const std::vector<std::u16string> codes = {u"0x0415"};
  // An earlier line that merely mentions the key must not be taken for it.
  const std::u16string text = u"LBL_LANGUAGE_VERSION\tLBL_LANGUAGECODE\t0x0419\n" + MakeLanguageTable(codes);
  const auto table = ParseLanguageTable(text);
  ASSERT_TRUE(table);
  // The early LBL_LANGUAGE_VERSION line is later replaced by the fixture's own line, so only the
  // fixture's texts remain.
  EXPECT_EQ(table->rows, ExpectedRows(codes, {0}));
}

// The first code line decides the columns and is row 1; a second one can
// neither change the codes the columns were accepted for nor the duplicates.
TEST(LanguageTable, SecondCodeLineIsIgnored) {
  const std::vector<std::u16string> codes = {u"0x0419", u"0x0415", u"0x0419"};
  for (const char16_t* second :
       {u"LBL_LANGUAGECODE\t0x0409\t0x0415\t0x041F\n", u"LBL_LANGUAGECODE\tzz\n", u"LBL_LANGUAGECODE\r\n"}) {
    SCOPED_TRACE(WideToUtf8(second));
    const auto table = ParseLanguageTable(MakeLanguageTable(codes) + second);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->columnCount, 2);
    EXPECT_EQ(table->rows, ExpectedRows(codes, {1, 2}));
  }
}

// A text never ends in CR: all of them go, as they would when the builder's
// file is read again.
TEST(LanguageTable, TrailingCarriageReturnsAllGo) {
  const std::vector<std::u16string> codes = {u"0x0419"};
  const auto table =
      ParseLanguageTable(MakeLanguageTable(codes) + u"MAIN_BTN_PRINT\tp\r\r\r\nMAIN_BTN_ADD\ta\r\tb\r\r");
  ASSERT_TRUE(table);
  EXPECT_EQ(table->rows[static_cast<int>(TextId::MAIN_BTN_PRINT)], std::vector<std::u16string>{u"p"});
  EXPECT_EQ(table->rows[static_cast<int>(TextId::MAIN_BTN_ADD)], std::vector<std::u16string>{u"a\r"});
}

TEST(LanguageTable, LaterLineReplacesTheRowAndOtherKeysAreIgnored) {
  const std::vector<std::u16string> codes = {u"0x0419", u"0x0409", u"0x0415"};
  // The leading line has an empty key and is skipped like any unknown key.
  std::u16string text = u"\t12345 2024/1/2 3:4:5.6 1.0.173.0\n" + MakeLanguageTable(codes);
  text += u"MAIN_BTN_PRINT\tnew\n";                       // later line, one field only
  text += u"MAIN_BTN_ADD\ta\tskipped\tb\textra\tmore\n";  // fields beyond the last column
  text += u"OPT_LANGUAGE_KEYS\tx\ty\tz\nOPT_LANGUAGE_ID\tx\ty\tz\nNO_SUCH_KEY\tx\n\tx\ty\tz\n";
  const auto table = ParseLanguageTable(text);
  ASSERT_TRUE(table);
  auto expected = ExpectedRows(codes, {0, 2});
  // A later line with fewer fields than columns leaves the missing ones empty rather than keeping
  // the older text.
  expected[static_cast<int>(TextId::MAIN_BTN_PRINT)] = {u"new", u""};
  // Field 1 belongs to the refused 0x0409 column and is dropped; fields past the last column are
  // ignored.
  expected[static_cast<int>(TextId::MAIN_BTN_ADD)] = {u"a", u"b"};
  EXPECT_EQ(table->rows, expected);
}

TEST(LanguageTable, CrLfLineEndsKeepTheLastColumn) {
  const std::vector<std::u16string> codes = {u"0x0419", u"0x0415"};
  const auto lf = ParseLanguageTable(MakeLanguageTable(codes));
  const auto crlf = ParseLanguageTable(MakeLanguageTable(codes, std::nullopt, u"\r\n"));
  ASSERT_TRUE(lf && crlf);
  // With CRLF the CR must be stripped from the last column, which gives the same rows as LF.
  EXPECT_EQ(crlf->rows, lf->rows);
  EXPECT_EQ(crlf->rows, ExpectedRows(codes, {0, 1}));
}

TEST(LanguageTable, RefusesMoreColumnsThanTheLimit) {
  // The limit counts the columns on the code line before duplicates merge, so copies of one code
  // still exceed it.
  std::vector<std::u16string> codes(kMaxLanguageFileColumns + 1, u"0x0419");
  EXPECT_FALSE(ParseLanguageTable(MakeLanguageTable(codes)));
  codes.pop_back();
  const auto table = ParseLanguageTable(MakeLanguageTable(codes));
  ASSERT_TRUE(table);
  EXPECT_EQ(table->columnCount, 1);  // all the same code: only the last remains
}

TEST(LanguageTable, FormattedTableParsesBack) {
  const std::vector<std::u16string> codes = {u"0x0419", u"0x0415"};
  const auto table = ParseLanguageTable(MakeLanguageTable(codes));
  ASSERT_TRUE(table);
  // The header is written first, verbatim, and the rows follow, starting with
  // LBL_LANGUAGE_VERSION.
  const std::u16string text = FormatLanguageTable(*table, u"\theader\n");
  EXPECT_EQ(text.rfind(u"\theader\nLBL_LANGUAGE_VERSION\t", 0), 0u);
  const auto again = ParseLanguageTable(text);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->columnCount, 2);
  EXPECT_EQ(again->rows, table->rows);
}

}  // namespace

}  // namespace corvada
