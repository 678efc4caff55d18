/*
 * Holds the tables behind the text table and the process-wide language state: the extra-language
 * provider, the current language, the locale applier and the preferred languages. A text is looked
 * up by row and language column, and falls back to the US English column when the language or an
 * extra cell is missing. The current language is set on its first read from the preferred
 * languages, which come from the environment and are read once. Each piece of shared state has its
 * own lock. SelectLanguage takes its locks one after another and calls the locale applier with
 * none of them held.
 */
#include "common/text_table.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <clocale>
#include <cstdlib>
#include <utility>

#include "common/locks.h"
#include "common/text_table_data.h"

namespace corvada {

namespace {

// Ties the generated key and text arrays to the enum, so a table regenerated with a different row
// count fails to build instead of indexing out of range.
static_assert(kTextIdCount == static_cast<int>(TextId::TABLE_END));
// The text array has one more row than there are keys: the keyless TABLE_END row.
static_assert(kTextTableRows == kTextIdCount + 1);

// Lookups scan this table for the index field or the LCID field. Its order does not change their
// results as long as both fields stay unique, which they are in these 52 rows.
constexpr LanguageTableEntry kLanguageTable[kNoLanguageIndex] = {
    {0, 0x0409, "enu"},  {1, 0x0809, "eng"},  {2, 0x0411, "jpn"},  {3, 0x0407, "deu"},  {4, 0x040C, "fra"},
    {5, 0x0410, "ita"},  {6, 0x040A, "esp"},  {13, 0x0004, "chs"}, {12, 0x7C04, "cht"}, {14, 0x0412, "kor"},
    {15, 0x041E, "tha"}, {16, 0x041C, "sqi"}, {17, 0x0423, "bel"}, {18, 0x201A, "bsc"}, {19, 0x0402, "bgr"},
    {20, 0x0403, "cat"}, {21, 0x101A, "hrb"}, {22, 0x0405, "csy"}, {23, 0x0406, "dan"}, {24, 0x0813, "nlb"},
    {9, 0x0413, "nld"},  {25, 0x0425, "eti"}, {26, 0x040B, "fin"}, {27, 0x0408, "ell"}, {28, 0x040E, "hun"},
    {29, 0x040F, "isl"}, {30, 0x083C, "ire"}, {31, 0x0426, "lvi"}, {32, 0x0427, "lth"}, {33, 0x046E, "lbx"},
    {34, 0x042F, "mki"}, {35, 0x043A, "mlt"}, {36, 0x0414, "nor"}, {37, 0x0814, "non"}, {11, 0x0415, "plk"},
    {7, 0x0816, "ptg"},  {38, 0x0418, "rom"}, {39, 0x0417, "rmc"}, {8, 0x0419, "rus"},  {40, 0x1C1A, "srn"},
    {41, 0x181A, "srs"}, {42, 0x0C1A, "srb"}, {43, 0x081A, "srl"}, {44, 0x041B, "sky"}, {45, 0x0424, "slv"},
    {46, 0x081D, "svf"}, {47, 0x041D, "sve"}, {10, 0x041F, "trk"}, {48, 0x0422, "ukr"}, {49, 0x0421, "ind"},
    {50, 0x0C04, "chk"}, {51, 0x042A, "vie"},
};

// DefaultLanguageFor searches these rows in order. The alternates let a second language-table row
// choose a built-in column: index 1 (eng) appears in the US English row, so British English gives
// column 0.
constexpr BuiltInLanguageEntry kBuiltInLanguages[kBuiltInLanguageCount] = {
    {kLanguageUsEnglish, 0, {1, kNoLanguageIndex}},
    {kLanguageJapanese, 2, {kNoLanguageIndex, kNoLanguageIndex}},
    {kLanguageGerman, 3, {kNoLanguageIndex, kNoLanguageIndex}},
    {kLanguageFrench, 4, {kNoLanguageIndex, kNoLanguageIndex}},
    {kLanguageItalian, 5, {kNoLanguageIndex, kNoLanguageIndex}},
    {kLanguageSpanish, 6, {kNoLanguageIndex, kNoLanguageIndex}},
    {kLanguageChinesePrc, 13, {kNoLanguageIndex, kNoLanguageIndex}},
    {kLanguageChineseTaiwan, 12, {kNoLanguageIndex, kNoLanguageIndex}},
    {kLanguageKorean, 14, {kNoLanguageIndex, kNoLanguageIndex}},
};

// Rows in index order except that the Chinese rows go PRC, Hong Kong, Taiwan:
// a Chinese LANGID whose sub-language no list names ends on Taiwan.
constexpr LangIdMatchEntry kLangIdMatch[kNoLanguageIndex] = {
    {0, 0x09, 3, {0x01, 0x04, 0x09}},
    {1, 0x09, 0, {}},
    {2, 0x11, 0, {}},
    {3, 0x07, 0, {}},
    {4, 0x0C, 0, {}},
    {5, 0x10, 0, {}},
    {6, 0x0A, 0, {}},
    {7, 0x16, 0, {}},
    {8, 0x19, 0, {}},
    {9, 0x13, 0, {}},
    {10, 0x1F, 0, {}},
    {11, 0x15, 0, {}},
    {13, 0x04, 2, {0x02, 0x04}},
    {50, 0x04, 1, {0x03}},
    {12, 0x04, 0, {}},
    {14, 0x12, 0, {}},
    {15, 0x1E, 0, {}},
    {16, 0x1C, 0, {}},
    {17, 0x23, 0, {}},
    {18, 0x1A, 0, {}},
    {19, 0x02, 0, {}},
    {20, 0x03, 0, {}},
    {21, 0x1A, 0, {}},
    {22, 0x05, 0, {}},
    {23, 0x06, 0, {}},
    {24, 0x13, 1, {0x02}},
    {25, 0x25, 0, {}},
    {26, 0x0B, 0, {}},
    {27, 0x08, 0, {}},
    {28, 0x0E, 0, {}},
    {29, 0x0F, 0, {}},
    {30, 0x3C, 0, {}},
    {31, 0x26, 0, {}},
    {32, 0x27, 0, {}},
    {33, 0x6E, 0, {}},
    {34, 0x2F, 0, {}},
    {35, 0x3A, 0, {}},
    {36, 0x14, 1, {0x01}},
    {37, 0x14, 1, {0x02}},
    {38, 0x18, 0, {}},
    {39, 0x17, 0, {}},
    {40, 0x1A, 1, {0x07}},
    {41, 0x1A, 1, {0x06}},
    {42, 0x1A, 1, {0x0A}},
    {43, 0x1A, 1, {0x09}},
    {44, 0x1B, 0, {}},
    {45, 0x24, 0, {}},
    {46, 0x1D, 1, {0x02}},
    {47, 0x1D, 1, {0x01}},
    {48, 0x22, 0, {}},
    {49, 0x21, 0, {}},
    {51, 0x2A, 0, {}},
};

// The project's own map from POSIX locale names to Windows LANGIDs. A name
// is looked up as "ll_CC@mod", "ll@mod", "ll_CC", then "ll"; territories are
// listed only where they lead to a different language-table row.
struct LocaleLangId {
  // The key as LangIdFromLocaleName builds it: a lowercase language, an uppercase territory and a
  // lowercase modifier, compared exactly and case-sensitively.
  const char* name;
  std::uint16_t langId;
};

// FindLocaleLangId scans this list linearly and takes the first exact match, so each name must
// appear once and in the case form above.
constexpr LocaleLangId kLocaleLangIds[] = {
    {"en", 0x0409},    {"en_US", 0x0409},    {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009},
    {"en_NZ", 0x1409}, {"en_IE", 0x1809},    {"en_ZA", 0x1C09}, {"en_JM", 0x2009}, {"en_BZ", 0x2809},
    {"en_TT", 0x2C09}, {"en_ZW", 0x3009},    {"en_PH", 0x3409}, {"en_IN", 0x4009}, {"en_MY", 0x4409},
    {"en_SG", 0x4809}, {"ja", 0x0411},       {"de", 0x0407},    {"fr", 0x040C},    {"it", 0x0410},
    {"es", 0x040A},    {"zh", 0x0804},       {"zh_CN", 0x0804}, {"zh_TW", 0x0404}, {"zh_HK", 0x0C04},
    {"zh_SG", 0x1004}, {"zh_MO", 0x1404},    {"ko", 0x0412},    {"th", 0x041E},    {"sq", 0x041C},
    {"be", 0x0423},    {"bs", 0x141A},       {"bg", 0x0402},    {"ca", 0x0403},    {"hr", 0x041A},
    {"hr_BA", 0x101A}, {"cs", 0x0405},       {"da", 0x0406},    {"nl", 0x0413},    {"nl_BE", 0x0813},
    {"et", 0x0425},    {"fi", 0x040B},       {"el", 0x0408},    {"hu", 0x040E},    {"is", 0x040F},
    {"ga", 0x083C},    {"lv", 0x0426},       {"lt", 0x0427},    {"lb", 0x046E},    {"mk", 0x042F},
    {"mt", 0x043A},    {"nb", 0x0414},       {"no", 0x0414},    {"nn", 0x0814},    {"pl", 0x0415},
    {"pt", 0x0816},    {"pt_BR", 0x0416},    {"ro", 0x0418},    {"rm", 0x0417},    {"ru", 0x0419},
    {"sr", 0x281A},    {"sr@latin", 0x241A}, {"sk", 0x041B},    {"sl", 0x0424},    {"sv", 0x041D},
    {"sv_FI", 0x081D}, {"tr", 0x041F},       {"uk", 0x0422},    {"id", 0x0421},    {"vi", 0x042A},
};

// The POSIX locale of each language-table index (by index, not table order):
// where the C library's locale follows the user-interface language. Windows
// languages without a locale of their own take the nearest one.
constexpr const char* kPosixLocales[kNoLanguageIndex] = {
    "en_US.UTF-8",        // 0 enu
    "en_GB.UTF-8",        // 1 eng
    "ja_JP.UTF-8",        // 2 jpn
    "de_DE.UTF-8",        // 3 deu
    "fr_FR.UTF-8",        // 4 fra
    "it_IT.UTF-8",        // 5 ita
    "es_ES.UTF-8",        // 6 esp
    "pt_PT.UTF-8",        // 7 ptg
    "ru_RU.UTF-8",        // 8 rus
    "nl_NL.UTF-8",        // 9 nld
    "tr_TR.UTF-8",        // 10 trk
    "pl_PL.UTF-8",        // 11 plk
    "zh_TW.UTF-8",        // 12 cht
    "zh_CN.UTF-8",        // 13 chs
    "ko_KR.UTF-8",        // 14 kor
    "th_TH.UTF-8",        // 15 tha
    "sq_AL.UTF-8",        // 16 sqi
    "be_BY.UTF-8",        // 17 bel
    "bs_BA.UTF-8",        // 18 bsc
    "bg_BG.UTF-8",        // 19 bgr
    "ca_ES.UTF-8",        // 20 cat
    "hr_HR.UTF-8",        // 21 hrb
    "cs_CZ.UTF-8",        // 22 csy
    "da_DK.UTF-8",        // 23 dan
    "nl_BE.UTF-8",        // 24 nlb
    "et_EE.UTF-8",        // 25 eti
    "fi_FI.UTF-8",        // 26 fin
    "el_GR.UTF-8",        // 27 ell
    "hu_HU.UTF-8",        // 28 hun
    "is_IS.UTF-8",        // 29 isl
    "ga_IE.UTF-8",        // 30 ire
    "lv_LV.UTF-8",        // 31 lvi
    "lt_LT.UTF-8",        // 32 lth
    "lb_LU.UTF-8",        // 33 lbx
    "mk_MK.UTF-8",        // 34 mki
    "mt_MT.UTF-8",        // 35 mlt
    "nb_NO.UTF-8",        // 36 nor
    "nn_NO.UTF-8",        // 37 non
    "ro_RO.UTF-8",        // 38 rom
    "rm_CH.UTF-8",        // 39 rmc
    "sr_RS.UTF-8",        // 40 srn (Cyrillic)
    "sr_RS.UTF-8@latin",  // 41 srs
    "sr_RS.UTF-8",        // 42 srb (Cyrillic)
    "sr_RS.UTF-8@latin",  // 43 srl
    "sk_SK.UTF-8",        // 44 sky
    "sl_SI.UTF-8",        // 45 slv
    "sv_FI.UTF-8",        // 46 svf
    "sv_SE.UTF-8",        // 47 sve
    "uk_UA.UTF-8",        // 48 ukr
    "id_ID.UTF-8",        // 49 ind
    "zh_HK.UTF-8",        // 50 chk
    "vi_VN.UTF-8",        // 51 vie
};

// ---- Extra languages ----

OnceLock g_extraLock;

// Never destroyed: detached workers may still look texts up while the
// process runs its static destructors.
std::shared_ptr<const ExtraLanguageColumns>& ExtraSlot() {
  // The slot is created on the first call. A function-local static is initialised only once, even
  // when threads race to it.
  static auto* slot = new std::shared_ptr<const ExtraLanguageColumns>();
  return *slot;
}

// Returns a copy of the pointer, so the caller keeps the provider alive even if
// SetExtraLanguageColumns replaces it while the caller is still using it.
std::shared_ptr<const ExtraLanguageColumns> Extra() {
  ScopedLock lock(g_extraLock);
  return ExtraSlot();
}

// A null provider counts 0, and so does a negative ColumnCount, so callers can always add the
// result to 9.
int ExtraCount(const ExtraLanguageColumns* extra) { return extra ? std::max(0, extra->ColumnCount()) : 0; }

// ---- Current language ----

OnceLock g_languageLock;

// Only under g_languageLock.
int& CurrentLanguage() {
  // Initialised on the first call, which runs GetDefaultLanguage and therefore reads the
  // environment while g_languageLock is held.
  static int current = GetDefaultLanguage();
  return current;
}

OnceLock g_localeLock;

// Never destroyed, like the other process-wide slots. Under g_localeLock.
LocaleApplier& LocaleApplierSlot() {
  static auto* slot = new LocaleApplier();
  return *slot;
}

// ---- Preferred languages ----

OnceLock g_preferredLock;
// Set with release order only after g_preferred is assigned. A reader that sees true with acquire
// order can then read the vector without taking the lock.
std::atomic<bool> g_preferredDone{false};
std::vector<int>* g_preferred = nullptr;  // set once, never freed

// Inserts arguments[k] for the k-th "%s" (nothing once they run out) and
// turns "%%" into "%"; any other "%" stays as it is. The arguments themselves
// are never scanned.
template <typename Char>
std::basic_string<Char> SubstituteEach(std::basic_string_view<Char> text,
                                       std::span<const std::basic_string<Char>> arguments) {
  std::basic_string<Char> out;
  out.reserve(text.size());
  std::size_t next = 0;
  // Walks the text only and never the output, so an inserted argument that holds "%s" or "%%"
  // stays as it is. Example: "%s of %s%%" with the single argument "a" gives "a of %".
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "%" as the last character fails the bounds test and is copied unchanged.
    if (text[i] == Char('%') && i + 1 < text.size()) {
      if (text[i + 1] == Char('s')) {
        // A "%s" beyond the last argument is consumed and produces nothing.
        if (next < arguments.size()) out += arguments[next++];
        ++i;
        continue;
      }
      if (text[i + 1] == Char('%')) {
        out += Char('%');
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Linear scan with exact, case-sensitive comparison; returns the first match.
std::optional<std::uint16_t> FindLocaleLangId(const std::string& name) {
  for (const auto& e : kLocaleLangIds)
    if (name == e.name) return e.langId;
  return std::nullopt;
}

}  // namespace

// ---- Keys ----

std::string_view TextKey(TextId id) {
  const int row = static_cast<int>(id);
  // Rejects NO_TEXT (-1), TABLE_END (278) and any cast value, so the key array is only ever
  // indexed from 0 to 277.
  if (row < 0 || row >= kTextIdCount) return {};
  return kTextTableKeys[row];
}

std::optional<TextId> TextIdFromKey(std::string_view key) {
  if (key.empty()) return std::nullopt;
  // Linear scan over every key; the first equal key gives its row number as the TextId.
  for (int row = 0; row < kTextIdCount; ++row)
    if (key == kTextTableKeys[row]) return static_cast<TextId>(row);
  return std::nullopt;
}

TextRef TextRef::Literal(std::u16string text) {
  // A literal carries NO_TEXT as its id, so code that reads id() without checking IsLiteral gets
  // the empty text.
  TextRef ref(TextId::NO_TEXT);
  ref.m_isLiteral = true;
  ref.m_literal = std::move(text);
  return ref;
}

// ---- Extra languages ----

void SetExtraLanguageColumns(std::shared_ptr<const ExtraLanguageColumns> provider) {
  ScopedLock lock(g_extraLock);
  // If the slot held the last reference to the old provider, that provider is destroyed here,
  // while g_extraLock is held.
  ExtraSlot() = std::move(provider);
}

// Takes g_extraLock briefly, so the count can change between two calls if the provider is replaced
// in between.
int LanguageCount() { return kBuiltInLanguageCount + ExtraCount(Extra().get()); }

// ---- Texts ----

std::u16string TranslateText(int language, TextId id) {
  const int row = static_cast<int>(id);
  if (row < 0 || row >= kTextIdCount) return {};
  // Extra columns start at 9. Example: language 10 is extra column 1. With a provider of 2 columns
  // that column exists. Language 11 would be column 2, which is not below 2, so it falls to
  // English.
  if (language >= kBuiltInLanguageCount) {
    const auto extra = Extra();
    const int column = language - kBuiltInLanguageCount;
    if (column < ExtraCount(extra.get())) {
      // extra cannot be null here: a null provider counts 0 columns, and the column is at least 0,
      // so the test above has already failed.
      if (auto text = extra->ColumnText(column, id)) return std::move(*text);
    }
    language = kLanguageUsEnglish;
  }
  // After these two steps language lies between 0 and 8, a built-in column of the text array.
  if (language < 0) language = kLanguageUsEnglish;
  return kTextTableTexts[row][language];
}

// Reads the current language under g_languageLock, then releases it before the lookup takes
// g_extraLock.
std::u16string GetText(TextId id) { return TranslateText(SelectLanguage(), id); }

std::u16string GetText(const TextRef& text) { return text.IsLiteral() ? text.literal() : GetText(text.id()); }

int CountFormatSpecifiers(std::u16string_view text) {
  int count = 0;
  // Example: "100%% of %s" counts 1. In "%%s" the pair "%%" is skipped, so its "s" is not counted
  // and the result is 0.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'%') continue;
    if (text[i + 1] == u's') ++count;
    if (text[i + 1] == u's' || text[i + 1] == u'%') ++i;
  }
  return count;
}

std::u16string FormatText(const TextRef& text, std::u16string_view argument) {
  // Wraps the single argument in an array of one, so it goes through the same count check with 1
  // argument wanted.
  const std::u16string arguments[] = {std::u16string(argument)};
  return FormatText(text, arguments);
}

std::u16string FormatText(const TextRef& text, std::span<const std::u16string> arguments) {
  const int wanted = static_cast<int>(arguments.size());
  std::u16string shown = GetText(text);
  // The count is taken on the text in the current language, because that is the text a translation
  // may have changed.
  const int count = CountFormatSpecifiers(shown);
  if (count == wanted) return SubstituteEach<char16_t>(shown, arguments);
  // A translation that lost or multiplied a placeholder gives way to English.
  const std::u16string english =
      text.IsLiteral() ? text.literal() : TranslateText(kLanguageUsEnglish, text.id());
  if (CountFormatSpecifiers(english) == wanted) return SubstituteEach<char16_t>(english, arguments);
  // Reached only when neither text's count matches. A text with no "%s" is shown as it is and the
  // arguments are dropped; example: a German text without "%s" while the English text has two.
  if (count == 0) return shown;
  return {};
}

std::string SubstituteArguments(std::string_view text, std::span<const std::string> arguments) {
  // No count check and no translation: every "%s" takes the next argument or nothing.
  return SubstituteEach<char>(text, arguments);
}

// ---- Current language ----

int SelectLanguage() {
  // The first call here, or in SelectLanguage(int), decides the default language.
  ScopedLock lock(g_languageLock);
  return CurrentLanguage();
}

int SelectLanguage(int language) {
  // Counted outside the lock: the first count may load the language file.
  const int count = LanguageCount();
  int selected;
  {
    ScopedLock lock(g_languageLock);
    int& current = CurrentLanguage();
    // An out-of-range request leaves the current language as it is, but the locale step below
    // still runs.
    if (language >= 0 && language < count) current = language;
    selected = current;
  }
  // The applier is copied out under g_localeLock and called after the lock is released. A
  // concurrent SetLocaleApplier therefore does not affect this call, and no lock is held while the
  // applier runs.
  LocaleApplier applier;
  {
    ScopedLock lock(g_localeLock);
    applier = LocaleApplierSlot();
  }
  // Also when the language stays: the locale is set again.
  if (applier) {
    const std::string locale = LanguageLocaleName(selected);
    // An empty name means the language has no language-table row, so the applier is not called.
    if (!locale.empty()) applier(locale);
  }
  return selected;
}

std::string LanguageLocaleName(int language) {
  int index = kNoLanguageIndex;
  // Example: column 6 (Chinese, Taiwan) finds the built-in row with languageIndex 12, which gives
  // "zh_TW.UTF-8".
  if (language >= 0 && language < kBuiltInLanguageCount) {
    for (const auto& row : kBuiltInLanguages)
      if (row.column == language) index = row.languageIndex;
  } else if (language >= kBuiltInLanguageCount && language < LanguageCount()) {
    // Example: an extra language whose LBL_LANGUAGECODE text is "0x0415" gives LCID 0x0415, which
    // is index 11, which gives "pl_PL.UTF-8". An unparsable code gives 0, which matches no row and
    // leads to the empty name.
    index = LanguageIndexFromLangId(GetLanguageLcid(language));
  }
  if (index < 0 || index >= kNoLanguageIndex) return {};
  return kPosixLocales[index];
}

LocaleApplier SetLocaleApplier(LocaleApplier applier) {
  ScopedLock lock(g_localeLock);
  // The swap happens under the lock, so two concurrent installers each get back the one they
  // replaced.
  return std::exchange(LocaleApplierSlot(), std::move(applier));
}

bool ApplyCLocale(const std::string& localeName) {
  // setlocale changes nothing when the locale is not installed.
  return !localeName.empty() && std::setlocale(LC_ALL, localeName.c_str()) != nullptr;
}

int SelectStartupLanguage(int defaultLanguage, std::optional<std::uint32_t> stored) {
  // The comparison is unsigned, so values above INT_MAX are rejected instead of wrapping. Example:
  // a stored 12 with 9 + 2 languages falls back to defaultLanguage.
  if (stored && *stored < static_cast<std::uint32_t>(LanguageCount()))
    return SelectLanguage(static_cast<int>(*stored));
  // An invalid defaultLanguage keeps whatever language is already current.
  return SelectLanguage(defaultLanguage);
}

std::uint16_t GetLanguageLcid(int language) {
  // Reads the code in that language's own column, so an extra language without a code cell gets
  // the English code text.
  return ParseLanguageCode(TranslateText(language, TextId::LBL_LANGUAGECODE)).value_or(0);
}

std::uint16_t GetCurrentLanguageLcid() { return GetLanguageLcid(SelectLanguage()); }

// ---- Language table ----

std::span<const LanguageTableEntry> LanguageTable() { return kLanguageTable; }

const LanguageTableEntry* GetLanguageEntry(int index) {
  // Searches by the index field because table order is not index order.
  for (const auto& e : kLanguageTable)
    if (e.index == index) return &e;
  return nullptr;
}

int LanguageIndexFromLangId(std::uint32_t id) {
  // Only an exact 16-bit match counts. A LANGID with a different sub-language finds no row here;
  // MatchLangId handles those cases.
  const auto low = static_cast<std::uint16_t>(id & 0xFFFF);
  for (const auto& e : kLanguageTable)
    if (e.lcid == low) return e.index;
  return kNoLanguageIndex;  // the terminating row {52, 0} and every unknown id
}

std::span<const BuiltInLanguageEntry> BuiltInLanguages() { return kBuiltInLanguages; }

std::span<const LangIdMatchEntry> LangIdMatch() { return kLangIdMatch; }

int MatchLangId(std::uint16_t langId) {
  // A LANGID holds the primary language in its low 10 bits and the sub-language in its top 6 bits.
  // For 0x0C04 this gives primary 0x04 and sub 3.
  const int primary = langId & 0x3FF;
  const int sub = langId >> 10;
  const std::span<const LangIdMatchEntry> rows = kLangIdMatch;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    if (row.primary != primary) continue;
    // A row with an empty sub-language list matches any sub-language. Example: 0x0809 (primary 9,
    // sub 2) fails row 0's list {1, 4, 9}, then matches row 1, giving index 1.
    if (row.subCount == 0 || std::find(row.subs, row.subs + row.subCount, sub) != row.subs + row.subCount)
      return row.index;
    // A row whose list does not match still catches the LANGID when no later row shares its
    // primary language. Example: 0x0C04 fails the PRC list {2, 4} and then matches the list {3},
    // giving index 50.
    const bool laterRow = std::any_of(rows.begin() + static_cast<std::ptrdiff_t>(i) + 1, rows.end(),
                                      [&](const LangIdMatchEntry& r) { return r.primary == primary; });
    if (!laterRow) return row.index;
  }
  return kNoLanguageIndex;
}

// ---- Preferred languages ----

std::optional<std::uint16_t> LangIdFromLocaleName(std::string_view name) {
  // ll[_CC][.codeset][@modifier]
  const std::size_t at = name.find('@');
  // Splits "sr_RS.UTF-8@latin" into the modifier "latin", the language "sr" and the territory
  // "RS". The codeset is dropped.
  std::string modifier = at == std::string_view::npos ? "" : std::string(name.substr(at + 1));
  std::string_view base = name.substr(0, at);
  base = base.substr(0, base.find('.'));
  const std::size_t underscore = base.find('_');
  std::string language(base.substr(0, underscore));
  std::string territory =
      underscore == std::string_view::npos ? "" : std::string(base.substr(underscore + 1));
  // Only 2 or 3 letters are accepted as a language, so "C" and "POSIX" give none.
  if (language.size() < 2 || language.size() > 3) return std::nullopt;
  for (char& c : language) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return std::nullopt;
    // Setting bit 0x20 lowercases an ASCII letter; the loop has already confirmed the character is
    // a letter.
    c = static_cast<char>(c | 0x20);
  }
  for (char& c : territory)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  for (char& c : modifier)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);

  const std::string withTerritory = territory.empty() ? "" : language + "_" + territory;
  if (!modifier.empty()) {
    // Keys are tried from most to least specific. For "sr_RS.UTF-8@latin", "sr_RS@latin" is not
    // listed, so "sr@latin" gives 0x241A. For "de_DE.UTF-8" the lookup falls through to "de",
    // which gives 0x0407.
    if (!withTerritory.empty())
      if (auto id = FindLocaleLangId(withTerritory + "@" + modifier)) return id;
    if (auto id = FindLocaleLangId(language + "@" + modifier)) return id;
  }
  if (!withTerritory.empty())
    if (auto id = FindLocaleLangId(withTerritory)) return id;
  return FindLocaleLangId(language);
}

std::vector<int> PreferredUiLanguagesFromEnvironment(const EnvironmentLookup& getEnv) {
  const auto get = [&](const char* variable) -> std::string_view {
    // A missing lookup function and an unset variable both read as the empty text.
    const char* value = getEnv ? getEnv(variable) : nullptr;
    return value ? value : "";
  };
  std::string_view locale = get("LC_ALL");
  if (locale.empty()) locale = get("LC_MESSAGES");
  if (locale.empty()) locale = get("LANG");

  // Like gettext, LANGUAGE counts only when a locale other than C is set.
  std::vector<std::string_view> names;
  const std::string_view list = get("LANGUAGE");
  if (!list.empty() && !locale.empty() && locale != "C" && locale != "POSIX") {
    // Splits on ':' and skips empty entries, so "fr::de:" gives "fr" and "de". When no colon is
    // left, start moves past the end and the loop stops.
    for (std::size_t start = 0; start <= list.size();) {
      const std::size_t colon = std::min(list.find(':', start), list.size());
      if (colon > start) names.push_back(list.substr(start, colon - start));
      start = colon + 1;
    }
  } else if (!locale.empty()) {
    // When LANGUAGE does not count, the locale alone is used. When LANGUAGE does count, the locale
    // is not added, even if no entry of the list is usable.
    names.push_back(locale);
  }

  std::vector<int> preferred;
  for (std::string_view name : names) {
    const auto langId = LangIdFromLocaleName(name);
    if (!langId) continue;
    const int index = MatchLangId(*langId);
    // Duplicates are kept in order; only names without a language-table row are dropped.
    if (index != kNoLanguageIndex) preferred.push_back(index);
  }
  return preferred;
}

std::vector<int> GetPreferredUiLanguages() {
  // The usual path takes no lock. Only the first callers lock, and the flag is checked again
  // inside the lock so the environment is read once.
  if (!g_preferredDone.load(std::memory_order_acquire)) {
    ScopedLock lock(g_preferredLock);
    if (!g_preferredDone.load(std::memory_order_relaxed)) {
      g_preferred = new std::vector<int>(
          PreferredUiLanguagesFromEnvironment([](const char* name) { return std::getenv(name); }));
      g_preferredDone.store(true, std::memory_order_release);
    }
  }
  // Returns a copy; changes to the environment after the first call are not seen.
  return *g_preferred;
}

int DefaultLanguageFor(std::span<const int> preferred) {
  for (int index : preferred) {
    // Example: LANGUAGE "zh_HK:ja" gives indexes 50 and 2. No built-in row names 50, so "ja" with
    // index 2 selects column 1, Japanese.
    if (index == kNoLanguageIndex) continue;  // would match the empty alternate slots
    for (const auto& row : kBuiltInLanguages) {
      if (row.languageIndex == index || row.alternates[0] == index || row.alternates[1] == index)
        return row.column;
    }
  }
  return kLanguageUsEnglish;
}

int GetDefaultLanguage() { return DefaultLanguageFor(GetPreferredUiLanguages()); }

std::optional<std::uint16_t> ParseLanguageCode(std::u16string_view field) {
  while (!field.empty() && field.front() == u' ') field.remove_prefix(1);
  if (field.size() >= 2 && field[0] == u'0' && (field[1] == u'x' || field[1] == u'X')) field.remove_prefix(2);
  if (field.empty()) return std::nullopt;
  std::uint16_t value = 0;
  for (char16_t c : field) {
    int digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      return std::nullopt;
    // Earlier digits are shifted out of the 16 bits. Example: "1F0409" passes through 0xF040 and
    // ends as 0x0409.
    value = static_cast<std::uint16_t>((value << 4) | digit);  // only the low 16 bits count
  }
  return value;
}

}  // namespace corvada
