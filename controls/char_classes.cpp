/*
 * Builds the table of numbered character classes and turns each one into a CharClassRule that
 * checks typed characters and filters inserted text. GetCharClassDefinition picks an entry of
 * kClasses, and CharClassRule::ForClass resolves it into one list of code points: include classes
 * decode their ASCII sets as UTF-8 and widen their Latin-1 bytes, while exclude classes copy their
 * forbidden list. Include rules fold each character with NormalizeInputCharacter before looking it
 * up, so a full-width form or a native digit passes as its ASCII form. Exclude rules compare
 * characters unfolded and may also drop anything outside the Basic Multilingual Plane.
 */
#include "controls/char_classes.h"

#include <algorithm>
#include <array>
#include <utility>

namespace corvada {

using namespace std::string_view_literals;

namespace {

constexpr const char* kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr const char* kDigits = "0123456789";
// Printable ASCII without letters, digits, space, double quote and backslash.
constexpr const char* kPunctuation = "!#$%&'()*+,-./:;<=>?@[]^_`{|}~";
constexpr const char* kPunctuationNoHashApostrophe = "!$%&()*+,-./:;<=>?@[]^_`{|}~";
constexpr char kLatin1[] =
    "\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9\xAA\xAB\xAC\xAD\xAE\xAF"
    "\xB0\xB1\xB2\xB3\xB4\xB5\xB6\xB7\xB8\xB9\xBA\xBB\xBC\xBD\xBE\xBF"
    "\xC0\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF"
    "\xD0\xD1\xD2\xD3\xD4\xD5\xD6\xD7\xD8\xD9\xDA\xDB\xDC\xDD\xDE\xDF"
    "\xE0\xE1\xE2\xE3\xE4\xE5\xE6\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF"
    "\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF";

// Fills d.sets from the front in the given order and leaves the remaining slots null, which
// IncludeListFromSets skips; at most five sets fit. Only the pointers are stored, so the strings
// must live as long as the table, which the static literals here do.
CharClassDefinition Include(std::initializer_list<const char*> sets, const char* latin1 = nullptr) {
  CharClassDefinition d;
  d.kind = CharClassKind::Include;
  std::copy(sets.begin(), sets.end(), d.sets);
  d.latin1 = latin1;
  return d;
}

// The definition keeps only a view of list, so the text must outlive the table; the U"..."sv
// literals used below are static and also keep an embedded NUL as part of the list.
CharClassDefinition Exclude(std::u32string_view list, bool refuseSupplementary = false) {
  CharClassDefinition d;
  d.kind = CharClassKind::Exclude;
  d.exclude = list;
  d.refuseSupplementary = refuseSupplementary;
  return d;
}

// Indexed by class number, so the order of the entries is the numbering. The last of the 21
// entries, at kFirstOpenCharClass, is the exclude class with an empty list.
const std::array<CharClassDefinition, kFirstOpenCharClass + 1> kClasses = {
    Exclude(U"\"\r\n"sv),
    Exclude(U"\"'\\|\r\n()/[]:+<>=;,*?"sv),
    Exclude(U"\"|\r\n:<>*?"sv),
    Exclude(U"\t\r\n\"'\\|*,/:;<>?~"sv, true),
    Exclude(U"\"\r\n"sv, true),
    // Folder paths: "/" separates the folders, so it must be typeable; NUL is
    // the one character a POSIX file name cannot hold.
    Exclude(U"\"|\r\n<>*?\0"sv),
    Include({kLetters, kDigits}),
    Include({kLetters, kDigits, " "}),
    Include({kDigits, " -;,"}),
    Include({kLetters, kDigits, kPunctuation, " \"\\"}),
    Include({kLetters, kDigits, kPunctuation, " \\"}),
    Include({kLetters, kDigits, kPunctuation, "\"\\"}),
    Include({kLetters, kDigits, kPunctuation, "\\"}),
    Include({kDigits}),
    Include({kDigits, "-.,"}),
    Include({kLetters, kDigits, kPunctuationNoHashApostrophe}),
    Include({kLetters, kDigits, kPunctuation, "\""}),
    Include({kLetters, kDigits, kPunctuation, "\"\\ "}, kLatin1),
    Include({kLetters, kDigits, kPunctuation, "\"\\"}, kLatin1),
    Include({kLetters, kDigits, kPunctuation, "\\ "}, kLatin1),
    Exclude(U""sv),
};

// Appends the code points of UTF-8 text; a malformed sequence adds nothing.
void AppendUtf8(std::u32string& out, const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    const unsigned char lead = *p;
    // The lead byte fixes how many continuation bytes follow and keeps its own payload bits; each
    // continuation byte must match 10xxxxxx and adds six more bits. Example: 0xC3 0xA9 gives extra
    // 1 and c = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    char32_t c = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
    ++p;
    // A continuation byte in lead position (extra -1) or a lead byte of 0xF5 or above makes the
    // sequence malformed.
    bool ok = extra >= 0 && lead < 0xF5;
    for (int i = 0; ok && i < extra; ++i, ++p) {
      if ((*p & 0xC0) != 0x80)
        ok = false;
      else
        c = (c << 6) | (*p & 0x3F);
    }
    if (ok) out.push_back(c);
  }
}

// Zeros of the decimal digit runs that fold to ASCII digits: Arabic-Indic,
// Extended Arabic-Indic, Devanagari, Bengali, Gurmukhi, Gujarati, Oriya,
// Tamil, Telugu, Kannada, Malayalam, Thai, Lao, Tibetan, Myanmar, Khmer,
// Mongolian, Limbu, New Tai Lue, full-width.
constexpr char32_t kDigitZeros[] = {0x0660, 0x06F0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66,
                                    0x0BE6, 0x0C66, 0x0CE6, 0x0D66, 0x0E50, 0x0ED0, 0x0F20,
                                    0x1040, 0x17E0, 0x1810, 0x1946, 0x19D0, 0xFF10};

// Single numerals and signs of the second folding table.
constexpr std::pair<char32_t, char32_t> kNumeralsAndSigns[] = {
    {0x3007, '0'}, {0x4E00, '1'}, {0x4E8C, '2'}, {0x4E09, '3'}, {0x56DB, '4'}, {0x4E94, '5'}, {0x516D, '6'},
    {0x4E03, '7'}, {0x516B, '8'}, {0x4E5D, '9'}, {0x58F1, '1'}, {0x5F10, '2'}, {0x53C2, '3'}, {0xFF0B, '+'},
    {0x30FC, '-'}, {0xFF0D, '-'}, {0xFF70, '-'}, {0x2010, '-'}, {0x2015, '-'}, {0x3001, ','}, {0xFF0C, ','},
    {0xFF64, ','}, {0x3002, '.'}, {0xFF0E, '.'}, {0xFF61, '.'}, {0xFF1B, ';'},
};

// Runs of nine numerals one to nine: Roman, small Roman, circled.
constexpr char32_t kOneToNineRuns[] = {0x2160, 0x2170, 0x2460};

// Linear search, so checking or filtering a text costs its length times the list's length.
bool Contains(std::u32string_view list, char32_t c) { return list.find(c) != std::u32string_view::npos; }

}  // namespace

const CharClassDefinition& GetCharClassDefinition(int number) {
  // Example: 25 and -1 both fall back to entry 20, the open class.
  if (number < 0 || number > kFirstOpenCharClass) number = kFirstOpenCharClass;
  return kClasses[static_cast<std::size_t>(number)];
}

std::u32string IncludeListFromSets(const char* const sets[5], const char* latin1) {
  std::u32string list;
  // All five slots are examined and null ones skipped, so the list keeps the order of the sets;
  // characters repeated across sets appear more than once, which Contains does not mind.
  for (int i = 0; i < 5; ++i) {
    if (sets[i]) AppendUtf8(list, sets[i]);
  }
  if (latin1) {
    for (const auto* p = reinterpret_cast<const unsigned char*>(latin1); *p; ++p) list.push_back(*p);
  }
  return list;
}

// The checks run in order and the first match wins. Example: U+FF21 gives 0xFF21 - 0xFF01 + 0x21 =
// 0x41, which is 'A'.
char32_t NormalizeInputCharacter(char32_t c) {
  // First table: the full-width forms (their quote and apostrophe excepted),
  // the right quotation marks and the ideographic space.
  if (c >= 0xFF01 && c <= 0xFF5E && c != 0xFF02 && c != 0xFF07) return c - 0xFF01 + 0x21;
  if (c == 0x201D) return U'"';
  if (c == 0x2019) return U'\'';
  if (c == 0x3000) return U' ';
  // Each run holds ten digits counted from its zero, so U+0967 gives '0' + (0x0967 - 0x0966) =
  // '1'.
  for (char32_t zero : kDigitZeros) {
    if (c >= zero && c < zero + 10) return U'0' + (c - zero);
  }
  // These runs start at one and hold nine numerals, so U+2162 gives '1' + 2 = '3'.
  for (char32_t one : kOneToNineRuns) {
    if (c >= one && c < one + 9) return U'1' + (c - one);
  }
  for (const auto& [from, to] : kNumeralsAndSigns) {
    if (c == from) return to;
  }
  return c;
}

// Each code point maps to exactly one code point, so the result is as long as text.
std::u32string NormalizeInputCharacters(std::u32string_view text) {
  std::u32string out(text);
  for (char32_t& c : out) c = NormalizeInputCharacter(c);
  return out;
}

bool IsAllIncluded(std::u32string_view list, std::u32string_view text) {
  return std::all_of(text.begin(), text.end(), [&](char32_t c) { return Contains(list, c); });
}

// True for an empty text.
bool IsNoneExcluded(std::u32string_view list, std::u32string_view text) {
  return std::none_of(text.begin(), text.end(), [&](char32_t c) { return Contains(list, c); });
}

bool IsSupplementaryOrSurrogate(char32_t c) { return c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF); }

// Folding comes before the lookup, so the result holds folded characters. Characters outside the
// list are dropped one by one instead of refusing the whole text, and control characters are
// dropped as well unless the list holds them.
std::u32string FilterIncluded(std::u32string_view list, std::u32string_view text) {
  std::u32string out;
  for (char32_t c : text) {
    c = NormalizeInputCharacter(c);
    if (Contains(list, c)) out.push_back(c);
  }
  return out;
}

// No folding here, and control characters pass unless the list names them, as several classes do
// for carriage return and line feed.
std::u32string FilterExcluded(std::u32string_view list, bool refuseSupplementary, std::u32string_view text) {
  std::u32string out;
  for (char32_t c : text) {
    if (Contains(list, c) || (refuseSupplementary && IsSupplementaryOrSurrogate(c))) continue;
    out.push_back(c);
  }
  return out;
}

bool IsEditingKey(char32_t c) { return c < 32 || c == 127; }

// The rule owns its list: an include list is decoded from the sets and an exclude list is copied
// out of the table's view.
CharClassRule CharClassRule::ForClass(int number) {
  const CharClassDefinition& d = GetCharClassDefinition(number);
  CharClassRule rule;
  rule.kind = d.kind;
  rule.list =
      d.kind == CharClassKind::Include ? IncludeListFromSets(d.sets, d.latin1) : std::u32string(d.exclude);
  rule.refuseSupplementary = d.refuseSupplementary;
  return rule;
}

std::optional<char32_t> CharClassRule::AcceptTyped(char32_t c) const {
  // Editing keys return before any lookup, so Backspace or Enter works even in an include class
  // whose list lacks them.
  if (IsEditingKey(c)) return c;
  if (kind == CharClassKind::Include) {
    const char32_t folded = NormalizeInputCharacter(c);
    if (!Contains(list, folded)) return std::nullopt;
    return folded;
  }
  // Exclude classes check the character as typed, unfolded.
  if (Contains(list, c) || (refuseSupplementary && IsSupplementaryOrSurrogate(c))) return std::nullopt;
  return c;
}

// Unlike AcceptTyped, this does not exempt editing keys; they are treated like any other
// character.
std::u32string CharClassRule::Filter(std::u32string_view text) const {
  return kind == CharClassKind::Include ? FilterIncluded(list, text)
                                        : FilterExcluded(list, refuseSupplementary, text);
}

}  // namespace corvada
