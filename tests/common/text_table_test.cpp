/*
 * Tests the translation table and everything built on it: lookup of built-in texts by TextId and
 * language column, key round-trips, "%s" counting and substitution, language selection with extra
 * columns from an ExtraLanguageColumns provider, applying the C locale, LANGID and locale-name
 * mapping, choosing the startup language from the environment and a stored setting, and the
 * generator that turns the TSV data into code. Selection, the extra columns and the locale applier
 * are process-wide state. Tests that change any of it use TextTableTest, whose TearDown puts it
 * back. Plain TEST cases only read that state.
 */
#include "common/text_table.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "tests/support/private_locales.h"

namespace corvada {

namespace {

// Extra languages as the language file would supply them: one map per column.
class FakeColumns : public ExtraLanguageColumns {
 public:
  // The reported count may differ from the number of maps, so a test can make the provider claim a
  // column count it does not back, such as a negative one.
  FakeColumns(std::vector<std::map<TextId, std::u16string>> columns, int count)
      : m_columns(std::move(columns)), m_count(count) {}
  // The parameter is passed on as a copy, not moved, so columns.size() reads the intact vector
  // whatever order the arguments are evaluated in.
  explicit FakeColumns(std::vector<std::map<TextId, std::u16string>> columns)
      : FakeColumns(columns, static_cast<int>(columns.size())) {}

  int ColumnCount() const override { return m_count; }
  // A missing column or a missing id both give nullopt, which the table treats as an empty cell
  // and answers from English (see the "Add" lookup below).
  std::optional<std::u16string> ColumnText(int column, TextId id) const override {
    if (column < 0 || column >= static_cast<int>(m_columns.size())) return std::nullopt;
    auto it = m_columns[column].find(id);
    if (it == m_columns[column].end()) return std::nullopt;
    return it->second;
  }

 private:
  // One map per extra column; index 0 is the first language after the built-in ones.
  std::vector<std::map<TextId, std::u16string>> m_columns;
  // What ColumnCount reports, independent of m_columns.size().
  int m_count;
};

// Every test leaves the process-wide language state as it found it.
class TextTableTest : public ::testing::Test {
 protected:
  // The applier is cleared first so that switching back to English here leaves the C library's
  // locale untouched. The columns are dropped before selecting, so no test starts with a stale
  // language-file language.
  void TearDown() override {
    SetLocaleApplier({});
    SetExtraLanguageColumns(nullptr);
    SelectLanguage(kLanguageUsEnglish);
  }
};

// Counts spaces from the front; u"  ab " gives 2, and an all-blank string gives its full length.
std::size_t LeadingBlanks(std::u16string_view t) {
  std::size_t n = 0;
  while (n < t.size() && t[n] == u' ') ++n;
  return n;
}
// Counts spaces from the back; u"  ab " gives 1.
std::size_t TrailingBlanks(std::u16string_view t) {
  std::size_t n = 0;
  while (n < t.size() && t[t.size() - 1 - n] == u' ') ++n;
  return n;
}

TEST(TextTable, EveryRowHasNineConsistentColumnsAndAUniqueKey) {
  std::set<std::string_view> keys;
  // Walks ids 0 to kTextIdCount-1, so it relies on TextId values being dense from zero.
  for (int row = 0; row < kTextIdCount; ++row) {
    const auto id = static_cast<TextId>(row);
    const std::string_view key = TextKey(id);
    SCOPED_TRACE(std::string(key));
    ASSERT_FALSE(key.empty()) << row;
    EXPECT_TRUE(keys.insert(key).second) << "duplicate key";
    // Keys must round-trip: the key of each id looks up that same id.
    EXPECT_EQ(TextIdFromKey(key), id);

    const std::u16string english = TranslateText(kLanguageUsEnglish, id);
    ASSERT_FALSE(english.empty());
    for (int language = 0; language < kBuiltInLanguageCount; ++language) {
      const std::u16string text = TranslateText(language, id);
      SCOPED_TRACE(WideToUtf8(text));
      EXPECT_FALSE(text.empty()) << "language " << language;
      // Only "%s" is counted. A translation with a different count would not be used by
      // FormatText, which answers from English instead.
      EXPECT_EQ(CountFormatSpecifiers(text), CountFormatSpecifiers(english)) << "language " << language;
      EXPECT_EQ(LeadingBlanks(text), LeadingBlanks(english)) << "language " << language;
      EXPECT_EQ(TrailingBlanks(text), TrailingBlanks(english)) << "language " << language;
      // The pattern part of a file-dialog wildcard is not translatable.
      if (const auto bar = english.find(u'|'); bar != std::u16string::npos) {
        const auto textBar = text.find(u'|');
        ASSERT_NE(textBar, std::u16string::npos) << "language " << language;
        EXPECT_EQ(text.substr(textBar), english.substr(bar)) << "language " << language;
      }
      if (english.find(u'…') != std::u16string::npos) {
        EXPECT_NE(text.find(u'…'), std::u16string::npos) << "language " << language;
      }
    }
  }
  // Together with the insert check above, proves that no two rows share a key.
  EXPECT_EQ(keys.size(), static_cast<std::size_t>(kTextIdCount));
}

// Some rows hold the same text in every column, and the end marker is empty everywhere.
TEST(TextTable, FixedRowsAndLanguageCodes) {
  for (int language = 0; language < kBuiltInLanguageCount; ++language) {
    SCOPED_TRACE(language);
    EXPECT_EQ(TranslateText(language, TextId::OPT_LANGUAGE_ID), u"ID");
    EXPECT_EQ(TranslateText(language, TextId::OPT_LANGUAGE_KEYS), u"Key");
    for (TextId id : {TextId::FILE_LBL_WILDCARD_CREATELINK, TextId::ABOUT_LBL_PRODUCTNAME})
      EXPECT_NE(TranslateText(language, id).find(u"Corvada Hot Folder"), std::u16string::npos);
    EXPECT_EQ(TranslateText(language, TextId::TABLE_END), u"");
  }
  // Each column's own code must be the LCID of the language-table row that
  // stands for that column, or plug-ins and the language file disagree.
  for (const auto& row : BuiltInLanguages()) {
    const LanguageTableEntry* entry = GetLanguageEntry(row.languageIndex);
    ASSERT_NE(entry, nullptr);
    // row.column is a built-in column and row.languageIndex its row in the language table; both
    // must give the same LCID.
    EXPECT_EQ(GetLanguageLcid(row.column), entry->lcid) << row.column;
  }
  EXPECT_EQ(TranslateText(kLanguageGerman, TextId::LBL_LANGUAGE_VERSION), u"DE - 152");
  EXPECT_EQ(TranslateText(kLanguageChineseTaiwan, TextId::LBL_LANGUAGECODE), u"0x7C04");
  EXPECT_EQ(TranslateText(kLanguageKorean, TextId::LANGUAGE_NATIVE), u"한국어");
}

TEST(TextTable, IdsOutsideTheTableAndLiteralTexts) {
  // Covers the sentinels, the first index past the table, and far-out positive and negative
  // values; each must give empty text and an empty key, never an out-of-range read.
  for (TextId id : {TextId::NO_TEXT, TextId::TABLE_END, static_cast<TextId>(kTextTableRows),
                    static_cast<TextId>(0x7FFF0000), static_cast<TextId>(-42)}) {
    EXPECT_EQ(TranslateText(kLanguageUsEnglish, id), u"") << static_cast<int>(id);
    EXPECT_EQ(GetText(id), u"");
    EXPECT_EQ(TextKey(id), "");
  }
  EXPECT_EQ(TextIdFromKey(""), std::nullopt);
  // Key lookup is case-sensitive: only the upper-case form matches.
  EXPECT_EQ(TextIdFromKey("main_btn_print"), std::nullopt);
  EXPECT_EQ(TextIdFromKey("MAIN_BTN_PRINT"), TextId::MAIN_BTN_PRINT);

  // A literal bypasses the table and comes back as written, "%s" included.
  EXPECT_EQ(GetText(TextRef::Literal(u"ready %s text")), u"ready %s text");
  EXPECT_EQ(FormatText(TextRef::Literal(u"ready %s text"), u"made"), u"ready made text");
  // Two placeholders but one argument: the result is empty rather than partly filled.
  EXPECT_EQ(FormatText(TextRef::Literal(u"%s and %s"), u"x"), u"");

  // Languages that do not exist show English.
  EXPECT_EQ(TranslateText(-1, TextId::MAIN_BTN_PRINT), u"Print");
  // With no extra columns, 9 is one past the built-in languages and falls back to English.
  EXPECT_EQ(TranslateText(9, TextId::MAIN_BTN_PRINT), u"Print");
}

// "%%" is consumed as an escaped percent, so "%%s" counts 0 and "%%%s" counts 1. A lone or
// trailing '%' counts 0. Other conversions, including "%S" and "%ls", are never counted.
TEST(TextTable, CountFormatSpecifiers) {
  const struct {
    std::u16string_view text;
    int count;
  } cases[] = {
      {u"", 0},  {u"%s", 1},     {u"a %s b %s", 2}, {u"100%%", 0}, {u"%%s", 0},    {u"%%%s", 1},
      {u"%", 0}, {u"ends %", 0}, {u"%d %n %x", 0},  {u"%d%s", 1},  {u"%S %ls", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CountFormatSpecifiers(c.text), c.count) << WideToUtf8(c.text);
}

// Extra column 0 becomes language 9. The argument replaces each "%s" as plain text and is not
// scanned again. Other '%' sequences are copied through. A translation whose "%s" count differs
// from English is dropped for English: "%s und %s" has two, English has one.
TEST_F(TextTableTest, FormatTextNeverInterpretsATranslation) {
  SetExtraLanguageColumns(std::make_shared<FakeColumns>(std::vector<std::map<TextId, std::u16string>>{{
      {TextId::MSG_LBL_FILENOTFOUND_LASTFILETEXT, u"%d Datei %n: %s %x"},
      {TextId::MSG_LBL_ERROR_CREATEFOLDER, u"%s und %s"},
      {TextId::MSG_LBL_CREATEFOLDERPATH2, u"ohne Platzhalter"},
      {TextId::EXIT_LBL_EXTENDED, u"100%% von %s"},
      {TextId::MAIN_BTN_PRINT, u"Druck %d %n"},
      {TextId::MAIN_BTN_ADD, u"50%%"},
  }}));
  // Nine built-in languages occupy 0 to 8, so 9 is the first provider column.
  ASSERT_EQ(SelectLanguage(9), 9);

  // GetText returns the cell raw; only FormatText substitutes.
  EXPECT_EQ(GetText(TextId::MSG_LBL_FILENOTFOUND_LASTFILETEXT), u"%d Datei %n: %s %x");
  const struct {
    TextId id;
    std::u16string_view argument;
    std::u16string_view expected;
  } cases[] = {
      {TextId::MSG_LBL_FILENOTFOUND_LASTFILETEXT, u"a.pdf", u"%d Datei %n: a.pdf %x"},
      {TextId::MSG_LBL_FILENOTFOUND_LASTFILETEXT, u"%s%n%%", u"%d Datei %n: %s%n%% %x"},
      {TextId::MSG_LBL_ERROR_CREATEFOLDER, u"/tmp/x", u"Failed to create /tmp/x."},
      {TextId::MSG_LBL_CREATEFOLDERPATH2, u"/tmp/y",
       u"The folder /tmp/y does not exist, do you want to create it?"},
      {TextId::EXIT_LBL_EXTENDED, u"P", u"100% von P"},
      {TextId::MAIN_BTN_PRINT, u"unused", u"Druck %d %n"},
      {TextId::MAIN_BTN_ADD, u"unused", u"50%%"},
      {TextId::MSG_LBL_ERROR_PRINTING_ERRORWITHPRINTER, u"Q", u"Error at printer \"Q\""},  // cell missing
  };
  // Traces: "100%% von %s" with "P" gives "100% von P", so "%%" collapses in a text that is
  // filled. "50%%" has no placeholder and is returned as stored.
  for (const auto& c : cases)
    EXPECT_EQ(FormatText(c.id, c.argument), c.expected) << TextKey(c.id) << " " << WideToUtf8(c.argument);
}

// Each "%s" takes the next argument in one pass; a translation with another
// count of "%s" gives way to English, and bytes pass as they are.
TEST_F(TextTableTest, FormatTextWithSeveralArgumentsFillsEachPlaceholderOnce) {
  // The three-placeholder translation loses to the two-placeholder English. The two-placeholder
  // one is filled.
  SetExtraLanguageColumns(std::make_shared<FakeColumns>(std::vector<std::map<TextId, std::u16string>>{{
      {TextId::MSG_LBL_UNPRINTED_SETTINGNOTKNOWN, u"Réglage %s / %s / %s"},
      {TextId::MSG_LBL_UNPRINTED_PRINTERNOTAVAILABLE, u"%s: 100%% %s"},
  }}));
  ASSERT_EQ(SelectLanguage(9), 9);
  const std::vector<std::u16string> hostile = {u"%s%s", u"x %% y"};
  // The first argument "%s%s" lands verbatim and is not filled by the second, because substitution
  // is a single left-to-right pass over the template.
  EXPECT_EQ(FormatText(TextId::MSG_LBL_UNPRINTED_PRINTERNOTAVAILABLE, hostile), u"%s%s: 100% x %% y");
  EXPECT_EQ(FormatText(TextId::MSG_LBL_UNPRINTED_SETTINGNOTKNOWN, hostile),
            u"The setting \"%s%s\" is not known for printer \"x %% y\".");
  const std::vector<std::u16string> one = {u"a"};
  // One argument for a text with two placeholders gives an empty string.
  EXPECT_EQ(FormatText(TextId::MSG_LBL_UNPRINTED_SETTINGNOTKNOWN, one), u"") << "no text has one";
  // English here has no "%s", so the surplus argument is ignored.
  EXPECT_EQ(FormatText(TextId::MSG_LBL_UNPRINTED_NOPRINTERCHOSEN, one), u"No printer was chosen.");

  SelectLanguage(kLanguageGerman);
  EXPECT_EQ(FormatText(TextId::MSG_LBL_UNPRINTED_SETTINGNOTKNOWN, hostile),
            u"Die Einstellung „%s%s“ ist für den Drucker „x %% y“ nicht bekannt.");

  const std::vector<std::string> bytes = {"caf\xE9 %s", "0775"};
  // The byte variant copies the 0xE9 byte untouched, even though it is not valid UTF-8.
  EXPECT_EQ(SubstituteArguments("its file %s (mode %s)", bytes), "its file caf\xE9 %s (mode 0775)");
  // Unlike FormatText, too few arguments leave the extra "%s" empty instead of emptying the whole
  // result.
  EXPECT_EQ(SubstituteArguments("%s, %s and %s", bytes), "caf\xE9 %s, 0775 and ");
}

TEST_F(TextTableTest, FormatTextFillsBuiltInTranslations) {
  SelectLanguage(kLanguageGerman);
  EXPECT_EQ(FormatText(TextId::MSG_LBL_ERROR_CREATEFOLDER, u"/srv/hot"),
            u"/srv/hot konnte nicht erstellt werden.");
  SelectLanguage(kLanguageJapanese);
  EXPECT_EQ(FormatText(TextId::MAIN_MENU_QUIT, u"Corvada Hot Folder"), u"Corvada Hot Folder を終了");
  SelectLanguage(kLanguageUsEnglish);
  // A text without placeholders ignores its argument.
  EXPECT_EQ(FormatText(TextId::MAIN_BTN_PRINT, u"x"), u"Print");
}

TEST_F(TextTableTest, SelectLanguageAcceptsOnlyExistingLanguages) {
  EXPECT_EQ(LanguageCount(), 9);
  EXPECT_EQ(SelectLanguage(kLanguageFrench), kLanguageFrench);
  EXPECT_EQ(GetText(TextId::MAIN_BTN_PRINT), u"Imprimer");
  EXPECT_EQ(GetCurrentLanguageLcid(), 0x040C);
  // Out-of-range indexes are refused, and the return value is the language still selected; called
  // without an argument, SelectLanguage only reports it.
  for (int invalid : {9, -1, 1000}) EXPECT_EQ(SelectLanguage(invalid), kLanguageFrench) << invalid;
  EXPECT_EQ(SelectLanguage(), kLanguageFrench);

  SetExtraLanguageColumns(std::make_shared<FakeColumns>(std::vector<std::map<TextId, std::u16string>>{
      {{TextId::LBL_LANGUAGECODE, u"zz"}},
      {{TextId::LBL_LANGUAGECODE, u" 0x10419"}, {TextId::MAIN_BTN_PRINT, u"Печать"}},
  }));
  // Two provider columns raise the count from 9 to 11.
  EXPECT_EQ(LanguageCount(), 11);
  EXPECT_EQ(SelectLanguage(10), 10);
  EXPECT_EQ(GetText(TextId::MAIN_BTN_PRINT), u"Печать");
  EXPECT_EQ(GetText(TextId::MAIN_BTN_ADD), u"Add");  // no such cell
  // The code " 0x10419" is read despite the leading space, and only 0x0419 is kept; bits above the
  // low 16 do not reach the LCID.
  EXPECT_EQ(GetCurrentLanguageLcid(), 0x0419);
  // "zz" does not parse, so column 9 has LCID 0.
  EXPECT_EQ(GetLanguageLcid(9), 0);  // code that does not parse
  // 11 is one past the last language and is refused.
  EXPECT_EQ(SelectLanguage(11), 10);

  // A provider that reports a negative count adds no language.
  SetExtraLanguageColumns(std::make_shared<FakeColumns>(std::vector<std::map<TextId, std::u16string>>{}, -3));
  EXPECT_EQ(LanguageCount(), 9);
  // A negative provider count adds nothing, so even an explicit language 9 answers in English.
  EXPECT_EQ(GetText(TextId::MAIN_BTN_PRINT, 9), u"Print");
}

// setlocale with a null name only queries. Its result is copied at once, because the library may
// overwrite the returned buffer.
std::string CurrentLocale() { return std::setlocale(LC_ALL, nullptr); }

// The C library's locale follows the language where it is installed, for
// built-in and language-file languages alike, and stays where it is not.
TEST_F(TextTableTest, SelectLanguageSetsTheLocaleWhereItIsInstalled) {
  struct Expected {
    int language;
    const char* locale;
  };
  // Languages 9 to 12 map to Polish, Serbian Latin, US English, and an unparsable code that has no
  // locale.
  SetExtraLanguageColumns(std::make_shared<FakeColumns>(std::vector<std::map<TextId, std::u16string>>{
      {{TextId::LBL_LANGUAGECODE, u"0x0415"}},
      {{TextId::LBL_LANGUAGECODE, u"0x181A"}},
      {{TextId::LBL_LANGUAGECODE, u"0x0409"}},
      {{TextId::LBL_LANGUAGECODE, u"zz"}},
  }));
  // Locale names follow each language's LCID. 12 has no LCID, and 13 and -1 are not languages, so
  // all three give "".
  for (const Expected& e : std::initializer_list<Expected>{{kLanguageUsEnglish, "en_US.UTF-8"},
                                                           {kLanguageGerman, "de_DE.UTF-8"},
                                                           {kLanguageChineseTaiwan, "zh_TW.UTF-8"},
                                                           {kLanguageChinesePrc, "zh_CN.UTF-8"},
                                                           {kLanguageKorean, "ko_KR.UTF-8"},
                                                           {9, "pl_PL.UTF-8"},
                                                           {10, "sr_RS.UTF-8@latin"},
                                                           {11, "en_US.UTF-8"},
                                                           {12, ""},
                                                           {13, ""},
                                                           {-1, ""}})
    EXPECT_EQ(LanguageLocaleName(e.language), e.locale) << e.language;

  PrivateLocales locales({"de_DE.UTF-8", "pl_PL.UTF-8"});
  // Only German and Polish are built, so Japanese below serves as a locale that is not installed.
  if (!locales.ok()) GTEST_SKIP() << "localedef cannot build locales here";
  const std::string before = CurrentLocale();
  std::vector<std::string> asked;
  // Records every requested name, then tries to apply it and ignores failure, so the test can tell
  // what was asked from what took effect.
  SetLocaleApplier([&](const std::string& locale) {
    asked.push_back(locale);
    (void)ApplyCLocale(locale);
  });
  EXPECT_EQ(SelectLanguage(kLanguageGerman), kLanguageGerman);
  EXPECT_EQ(CurrentLocale(), "de_DE.UTF-8");
  EXPECT_EQ(SelectLanguage(9), 9);
  EXPECT_EQ(CurrentLocale(), "pl_PL.UTF-8");
  // Japanese is not installed: the language changes, the locale stays, and
  // nothing is reported.
  EXPECT_EQ(SelectLanguage(kLanguageJapanese), kLanguageJapanese);
  EXPECT_EQ(CurrentLocale(), "pl_PL.UTF-8");
  // A refused language keeps the current one and sets its locale again.
  EXPECT_EQ(SelectLanguage(99), kLanguageJapanese);
  EXPECT_EQ(SelectLanguage(), kLanguageJapanese);
  EXPECT_EQ(asked, (std::vector<std::string>{"de_DE.UTF-8", "pl_PL.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8"}));
  // An empty or unknown name is rejected without changing the current locale.
  EXPECT_FALSE(ApplyCLocale(""));
  EXPECT_FALSE(ApplyCLocale("xx_YY.UTF-8"));
  EXPECT_EQ(CurrentLocale(), "pl_PL.UTF-8");

  // Without an applier (the file-manager extension) the locale is left alone.
  SetLocaleApplier({});
  SelectLanguage(kLanguageGerman);
  EXPECT_EQ(CurrentLocale(), "pl_PL.UTF-8");
  // Restores the locale the test found, since TearDown only resets the applier.
  std::setlocale(LC_ALL, before.c_str());
}

// MatchLangId falls back across sublanguages: Canadian English 0x1009 maps to row 0, and Hong Kong
// 0x0C04 has its own row 50. A primary language missing from the table, 0x040D, gives
// kNoLanguageIndex.
TEST(LanguageTables, LangIdMatchAndLookups) {
  const struct {
    std::uint16_t langId;
    int index;
  } matches[] = {
      {0x0409, 0},
      {0x0809, 1},
      {0x1009, 0},
      {0x0411, 2},
      {0x0804, 13},
      {0x1004, 13},
      {0x0C04, 50},
      {0x0404, 12},
      {0x1404, 12},
      {0x0416, 7},
      {0x0813, 9},
      {0x081D, 46},
      {0x041D, 47},
      {0x0414, 36},
      {0x0814, 37},
      {0x241A, 18},
      {0x040D, kNoLanguageIndex},
  };
  for (const auto& m : matches) EXPECT_EQ(MatchLangId(m.langId), m.index) << std::hex << m.langId;

  // Every match row must carry the primary language of its own index.
  std::set<int> indexes;
  for (const auto& row : LangIdMatch()) {
    const LanguageTableEntry* entry = GetLanguageEntry(row.index);
    ASSERT_NE(entry, nullptr) << row.index;
    // The primary language is the low 10 bits of the LCID; 0x0809 & 0x3FF is 0x009, English.
    EXPECT_EQ(row.primary, entry->lcid & 0x3FF) << row.index;
    indexes.insert(row.index);
  }
  // Every index must be valid (0 to 51, as the lookups below show), so 52 distinct indexes means
  // each table row is reachable from some match row.
  EXPECT_EQ(indexes.size(), 52u);

  EXPECT_EQ(LanguageIndexFromLangId(0), kNoLanguageIndex);
  EXPECT_EQ(LanguageIndexFromLangId(0x0419), 8);
  // The bits above the low 16 are ignored, so 0x00010419 finds Russian like 0x0419.
  EXPECT_EQ(LanguageIndexFromLangId(0x00010419), 8);
  EXPECT_EQ(LanguageIndexFromLangId(0x7C04), 12);
  // This lookup wants an exact LCID: 0x0404 matches only through MatchLangId, and here gives no
  // index.
  EXPECT_EQ(LanguageIndexFromLangId(0x0404), kNoLanguageIndex);
  ASSERT_NE(GetLanguageEntry(51), nullptr);
  EXPECT_STREQ(GetLanguageEntry(51)->code, "vie");
  EXPECT_EQ(GetLanguageEntry(52), nullptr);
  EXPECT_EQ(GetLanguageEntry(-1), nullptr);
}

struct EnvCase {
  const char* label;
  std::map<std::string, std::string> env;
  // A value read from settings; nullopt means none was stored.
  std::optional<std::uint32_t> stored;
  int expected;
};

// Each case runs the whole startup path: environment to preferred list, list to default column,
// then the stored value, which overrides only if it names an existing language.
TEST_F(TextTableTest, StartupLanguageFromEnvironmentAndStoredSetting) {
  const EnvCase cases[] = {
      {"LANGUAGE list first", {{"LANGUAGE", "de:fr"}, {"LANG", "en_US.UTF-8"}}, {}, kLanguageGerman},
      {"unknown and empty entries skipped",
       {{"LANGUAGE", "tlh::pt_BR:fr"}, {"LANG", "de_DE.UTF-8"}},
       {},
       kLanguageFrench},
      {"LANG Japanese", {{"LANG", "ja_JP.UTF-8"}}, {}, kLanguageJapanese},
      {"LANG Taiwan", {{"LANG", "zh_TW.UTF-8"}}, {}, kLanguageChineseTaiwan},
      {"LANG PRC", {{"LANG", "zh_CN.GB18030"}}, {}, kLanguageChinesePrc},
      {"Singapore is PRC", {{"LANG", "zh_SG.UTF-8"}}, {}, kLanguageChinesePrc},
      {"Hong Kong has no column", {{"LANG", "zh_HK.UTF-8"}}, {}, kLanguageUsEnglish},
      {"British English", {{"LANG", "en_GB.UTF-8"}}, {}, kLanguageUsEnglish},
      {"Brazilian Portuguese has no column", {{"LANG", "pt_BR.UTF-8"}}, {}, kLanguageUsEnglish},
      {"modifier", {{"LANG", "de_DE@euro"}}, {}, kLanguageGerman},
      {"C.UTF-8", {{"LANG", "C.UTF-8"}}, {}, kLanguageUsEnglish},
      {"LANGUAGE honoured under C.UTF-8", {{"LANGUAGE", "ko"}, {"LANG", "C.UTF-8"}}, {}, kLanguageKorean},
      {"LANGUAGE ignored under C",
       {{"LANGUAGE", "de"}, {"LC_ALL", "C"}, {"LANG", "fr_FR.UTF-8"}},
       {},
       kLanguageUsEnglish},
      {"LANGUAGE ignored without locale", {{"LANGUAGE", "de"}}, {}, kLanguageUsEnglish},
      {"unknown code", {{"LANG", "xx_YY.UTF-8"}}, {}, kLanguageUsEnglish},
      {"garbage", {{"LANG", "@_."}}, {}, kLanguageUsEnglish},
      {"nothing set", {}, {}, kLanguageUsEnglish},
      {"LC_ALL before LANG", {{"LC_ALL", "es_ES.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, {}, kLanguageSpanish},
      {"LC_MESSAGES before LANG",
       {{"LC_MESSAGES", "it_IT.UTF-8"}, {"LANG", "de_DE.UTF-8"}},
       {},
       kLanguageItalian},
      {"empty LC_ALL is unset", {{"LC_ALL", ""}, {"LANG", "fr_CA.UTF-8"}}, {}, kLanguageFrench},
      {"stored setting wins", {{"LANG", "ja_JP.UTF-8"}}, 2u, kLanguageGerman},
      {"stored English wins", {{"LANGUAGE", "de:fr"}, {"LANG", "de_DE.UTF-8"}}, 0u, kLanguageUsEnglish},
      {"stored file language without a file", {{"LANG", "ja_JP.UTF-8"}}, 9u, kLanguageJapanese},
      {"stored garbage", {{"LANG", "ko_KR.UTF-8"}}, 0xFFFFFFFFu, kLanguageKorean},
  };
  for (const auto& c : cases) {
    // Unset names give nullptr, as getenv does, so an empty string and an unset variable can
    // differ.
    const auto lookup = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    const int def = DefaultLanguageFor(PreferredUiLanguagesFromEnvironment(lookup));
    EXPECT_EQ(SelectStartupLanguage(def, c.stored), c.expected) << c.label;
  }
}

TEST(PreferredLanguages, ListKeepsOrderAndNonBuiltInLanguages) {
  const std::map<std::string, std::string> env = {{"LANGUAGE", "pt_BR:zh_HK:sv_FI:zh_SG:nn"},
                                                  {"LANG", "de_DE.UTF-8"}};
  const auto lookup = [&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  const std::vector<int> preferred = PreferredUiLanguagesFromEnvironment(lookup);
  // LANGUAGE entries keep their order and stay in the list even without a built-in column: pt_BR
  // 7, zh_HK 50, sv_FI 46, zh_SG 13, nn 37.
  EXPECT_EQ(preferred, (std::vector<int>{7, 50, 46, 13, 37}));
  // The first entry with a column wins: 7, 50 and 46 have none, and 13 maps to Chinese PRC.
  EXPECT_EQ(DefaultLanguageFor(preferred), kLanguageChinesePrc);
  EXPECT_EQ(DefaultLanguageFor(std::vector<int>{kNoLanguageIndex}), kLanguageUsEnglish);
  EXPECT_EQ(LangIdFromLocaleName("sr_RS@latin"), 0x241A);
  // Case does not matter: "EN_gb" still yields British English 0x0809.
  EXPECT_EQ(LangIdFromLocaleName("EN_gb"), 0x0809);
  EXPECT_EQ(LangIdFromLocaleName("POSIX"), std::nullopt);
}

// ---- The generator that turns the data file into code ----

class TextTableGeneratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the array holds the created path afterwards.
    char pattern[] = "/tmp/text_table_gen_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    // Loads the real data file, so each test mutates genuine rows rather than a hand-built table.
    std::ifstream in(CORVADA_SOURCE_DIR "/resources/text_table.tsv", std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    m_table = all.str();
    ASSERT_FALSE(m_table.empty());
  }
  void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

  // Runs the generator on data; returns its exit code and the generated code.
  int Generate(const std::string& data, std::string* code = nullptr) {
    const std::string input = m_dir + "/table.tsv", output = m_dir + "/out.cpp";
    std::ofstream(input, std::ios::binary) << data;
    const int status =
        std::system(("'" TEXT_TABLE_GEN "' '" + input + "' '" + output + "' 2>/dev/null").c_str());
    if (code) {
      std::ifstream in(output, std::ios::binary);
      std::ostringstream all;
      all << in.rdbuf();
      *code = all.str();
    }
    // A run killed by a signal gives -1, which never matches the 0 or 1 the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The data with the first occurrence of from replaced.
  std::string With(const std::string& from, const std::string& to) const {
    std::string data = m_table;
    const auto at = data.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return data.replace(at, from.size(), to);
  }

  std::string m_dir;
  std::string m_table;
};

TEST_F(TextTableGeneratorTest, EscapesAndRejectedData) {
  std::string code;
  // Escapes in the TSV (\t, \\, \" and \n) must reach the generated code as the same C++ escapes.
  ASSERT_EQ(Generate(With("\tPaste\t", "\tPa\\tste \\\\ \"q\\n\"\t"), &code), 0);
  EXPECT_NE(code.find(R"(u"Pa\tste \\ \"q\n\"")"), std::string::npos);
  EXPECT_NE(code.find(R"(u"\u65E5\u672C\u8A9E")"), std::string::npos);  // 日本語

  const struct {
    const char* label;
    std::string data;
  } bad[] = {
      {"missing field", With("\tPaste\t", "\t")},
      {"extra field", With("\tPaste\t", "\tPaste\tPaste\t")},
      {"duplicate key", With("MAIN_MENU_CUT\t", "MAIN_MENU_PASTE\t")},
      {"lower-case key", With("MAIN_MENU_CUT\t", "main_menu_cut\t")},
      {"unknown escape", With("\tPaste\t", "\tPa\\qste\t")},
      {"backslash at the end", With("\tPaste\t", "\tPaste\\\t")},
      {"carriage return", With("\tPaste\t", "\tPaste\r\t")},
      {"not UTF-8", With("\tPaste\t", "\tPa\xC3ste\t")},
      {"row missing", With("OPT_LANGUAGE_KEYS\t", "# OPT_LANGUAGE_KEYS\t")},
  };
  for (const auto& b : bad) EXPECT_EQ(Generate(b.data), 1) << b.label;
}

}  // namespace

}  // namespace corvada
