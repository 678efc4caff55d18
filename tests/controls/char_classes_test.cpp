/*
 * Checks the character classes that restrict text fields. For each class number, a row of k, f and
 * . marks each of 24 sample characters as kept, folded to ASCII or removed, both when pasted
 * through Filter and when typed through AcceptTyped. Further tests pin the folding table of
 * NormalizeInputCharacter, by sampled entries and by a full scan of code points, along with the
 * building of include lists. They also check that the shared validators filter like the class
 * table and keep their kind when cloned or copied.
 */
#include "controls/char_classes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/text_validator.h"

namespace corvada {

using namespace std::string_view_literals;

namespace {

// One sample of each kind of input a field meets.
// clang-format off
const char32_t kSamples[] = {
    U'a', U'Z', U'5', U' ',                                  // letters, digit, space
    U'"', U'\'', U'\\', U'/', U':', U'|', U'*', U'#', U'~',  // ASCII punctuation, path separators
    U'\u00E9', U'\u00A0',                                    // Latin-1
    U'\uFF11', U'\uFF21',                                    // full-width 1 and A
    U'\u6F22', U'\u4E09',                                    // CJK ideograph, CJK numeral 3
    U'\U0001F600',                                           // emoji
    U'\t', U'\r', U'\n', U'\0',                              // control characters
};
// clang-format on
constexpr std::size_t kSampleCount = std::size(kSamples);

// What each class leaves of each sample, in the order of kSamples:
// k kept, f folded to ASCII, . removed.
struct ClassRow {
  // The class number passed to ForClass and GetCharClassValidator; the -1 row expects every sample
  // kept.
  int number;
  // One letter per entry of kSamples, in the same order.
  const char* expected;
};

// clang-format off
const ClassRow kClassRows[] = {
    //    a Z 5 sp " ' \ / : | * # ~ é nbsp １ Ａ 漢 三 emoji tab cr lf nul
    {0, "kkkk.kkkkkkkkkkkkkkkk..k"},
    {1, "kkkk.......kkkkkkkkkk..k"},
    {2, "kkkk.kkk...kkkkkkkkkk..k"},
    {3, "kkkk.......k.kkkkkk....k"},
    {4, "kkkk.kkkkkkkkkkkkkk.k..k"},
    {5, "kkkk.kkkk..kkkkkkkkkk..."},
    {6, "kkk............ff.f....."},
    {7, "kkkk...........ff.f....."},
    {8, "..kk...........f..f....."},
    {9, "kkkkkkkkkkkkk..ff.f....."},
    {10, "kkkk.kkkkkkkk..ff.f....."},
    {11, "kkk.kkkkkkkkk..ff.f....."},
    {12, "kkk..kkkkkkkk..ff.f....."},
    {13, "..k............f..f....."},
    {14, "..k............f..f....."},
    {15, "kkk....kkkk.k..ff.f....."},
    {16, "kkk.kk.kkkkkk..ff.f....."},
    {17, "kkkkkkkkkkkkkkkff.f....."},
    {18, "kkk.kkkkkkkkkkkff.f....."},
    {19, "kkkk.kkkkkkkkkkff.f....."},
    {20, "kkkkkkkkkkkkkkkkkkkkkkkk"},
    {21, "kkkkkkkkkkkkkkkkkkkkkkkk"},
    {-1, "kkkkkkkkkkkkkkkkkkkkkkkk"},
};
// clang-format on

class CharClassTable : public ::testing::TestWithParam<ClassRow> {};

TEST_P(CharClassTable, PastedAndTypedCharacters) {
  const ClassRow& row = GetParam();
  // Guards the loop below, which would otherwise read past the end of a short row.
  ASSERT_EQ(std::char_traits<char>::length(row.expected), kSampleCount);
  const CharClassRule rule = CharClassRule::ForClass(row.number);
  for (std::size_t i = 0; i < kSampleCount; ++i) {
    const char32_t c = kSamples[i];
    // Each character goes through both paths: Filter on a one-character string, as for a paste,
    // and AcceptTyped, as for a keystroke, which returns the accepted and possibly folded
    // character or none.
    const std::u32string filtered = rule.Filter(std::u32string(1, c));
    const std::optional<char32_t> typed = rule.AcceptTyped(c);
    SCOPED_TRACE(testing::Message() << "sample " << i << " U+" << std::hex << static_cast<unsigned>(c));
    switch (row.expected[i]) {
      case 'k':
        EXPECT_EQ(filtered, std::u32string(1, c));
        EXPECT_EQ(typed, c);
        break;
      // A folded character must become a single ASCII character different from the original, and
      // typing it must give that same character.
      case 'f':
        ASSERT_EQ(filtered.size(), 1u);
        EXPECT_LT(filtered[0], 0x80u);
        EXPECT_NE(filtered[0], c);
        EXPECT_EQ(typed, filtered[0]);
        break;
      default:
        EXPECT_TRUE(filtered.empty());
        // Typed control characters are editing keys and are never checked.
        if (IsEditingKey(c)) {
          EXPECT_EQ(typed, c);
        } else {
          EXPECT_FALSE(typed.has_value());
        }
    }
  }
}

// A minus sign is not allowed in a test name, so the -1 row is named Negative.
INSTANTIATE_TEST_SUITE_P(Classes, CharClassTable, ::testing::ValuesIn(kClassRows), [](const auto& info) {
  return info.param.number < 0 ? std::string("Negative") : "Class" + std::to_string(info.param.number);
});

TEST(CharClasses, FilterKeepsOrderAndDropsOnlyRefused) {
  // Full-width 1, Arabic-Indic 2 and the CJK nine fold to digits, x is dropped, and the rest keep
  // their order.
  EXPECT_EQ(CharClassRule::ForClass(14).Filter(U"\uFF11,\u0662x\u4E5D-."), U"1,29-.");
  // The sv literal keeps the embedded NUL in the string, where a plain pointer literal would end.
  // Class 5 then removes the NUL along with the quotes and the bar.
  EXPECT_EQ(CharClassRule::ForClass(5).Filter(U"/home/u\0ser/\"a|b\"/x"sv), U"/home/user/ab/x");
  EXPECT_EQ(CharClassRule::ForClass(3).Filter(U"na\U0001F600me~"), U"name");
  EXPECT_EQ(CharClassRule::ForClass(13).Filter(U""), U"");
}

struct FoldCase {
  char32_t from;
  char32_t to;
};

// Both ends of every run and a sample of the single entries; unchanged
// characters next to the runs show where each run stops.
const FoldCase kFoldCases[] = {
    {0xFF01, '!'},      {0xFF5E, '~'},    {0xFF21, 'A'},    {0xFF41, 'a'},
    {0xFF02, 0xFF02},   {0xFF07, 0xFF07}, {0xFF00, 0xFF00}, {0xFF5F, 0xFF5F},
    {0x201D, '"'},      {0x2019, '\''},   {0x201C, 0x201C}, {0x3000, ' '},
    {0x0660, '0'},      {0x0669, '9'},    {0x06F0, '0'},    {0x06F9, '9'},
    {0x0966, '0'},      {0x096F, '9'},    {0x09E6, '0'},    {0x0A66, '0'},
    {0x0AE6, '0'},      {0x0B66, '0'},    {0x0BE6, '0'},    {0x0BEF, '9'},
    {0x0C66, '0'},      {0x0CE6, '0'},    {0x0D66, '0'},    {0x0E50, '0'},
    {0x0ED0, '0'},      {0x0F20, '0'},    {0x0F29, '9'},    {0x1040, '0'},
    {0x17E0, '0'},      {0x1810, '0'},    {0x1946, '0'},    {0x19D0, '0'},
    {0x19D9, '9'},      {0x19DA, 0x19DA}, {0xFF10, '0'},    {0xFF19, '9'},
    {'7', '7'},         {0x3007, '0'},    {0x4E00, '1'},    {0x4E8C, '2'},
    {0x4E09, '3'},      {0x56DB, '4'},    {0x4E94, '5'},    {0x516D, '6'},
    {0x4E03, '7'},      {0x516B, '8'},    {0x4E5D, '9'},    {0x5341, 0x5341} /* ten */,
    {0x58F1, '1'},      {0x5F10, '2'},    {0x53C2, '3'},    {0x2160, '1'},
    {0x2168, '9'},      {0x2169, 0x2169}, {0x2170, '1'},    {0x2178, '9'},
    {0x2460, '1'},      {0x2468, '9'},    {0x2469, 0x2469}, {0x245F, 0x245F},
    {0xFF0B, '+'},      {0x30FC, '-'},    {0xFF70, '-'},    {0x2010, '-'},
    {0x2015, '-'},      {0x2011, 0x2011}, {0x3001, ','},    {0xFF64, ','},
    {0x3002, '.'},      {0xFF61, '.'},    {0xFF1B, ';'},    {0x6F22, 0x6F22},
    {0x1F600, 0x1F600},
};

TEST(NormalizeInputCharacters, FoldsEachTableEntry) {
  for (const FoldCase& c : kFoldCases) {
    EXPECT_EQ(static_cast<unsigned>(NormalizeInputCharacter(c.from)), static_cast<unsigned>(c.to))
        << "U+" << std::hex << static_cast<unsigned>(c.from);
  }
}

// The two tables hold 95 and 268 pairs; less the identities and the entries
// of the second that the first already covers, 333 characters change, and
// each into printable ASCII. A stray or missing entry changes the count.
TEST(NormalizeInputCharacters, FoldsExactlyTheTabledCharacters) {
  int changed = 0;
  // char32_t holds far more than 0x10FFFF, so the loop ends after the last code point instead of
  // wrapping; surrogates are scanned too.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const char32_t folded = NormalizeInputCharacter(c);
    if (folded == c) continue;
    ++changed;
    EXPECT_TRUE(folded >= 0x20 && folded < 0x7F) << std::hex << static_cast<unsigned>(c);
  }
  EXPECT_EQ(changed, 333);
}

TEST(CharClasses, IncludeListFromSetsReadsLatin1AsCodePoints) {
  // Null set pointers are skipped. The sets come first, in order, and then each byte of the last
  // argument becomes the code point of the same value.
  const char* const sets[5] = {"ab", nullptr, "c", nullptr, nullptr};
  EXPECT_EQ(IncludeListFromSets(sets, "\xA0\xE9\xFF"), U"abc\u00A0\u00E9\u00FF");
  const char* const none[5] = {};
  EXPECT_EQ(IncludeListFromSets(none, nullptr), U"");
}

// The shared validators hand out the same restriction as the class table.
TEST(CharClassValidators, AgreeWithTheClassTable) {
  std::u32string all(std::begin(kSamples), std::end(kSamples));
  for (const ClassRow& row : kClassRows) {
    const QvExtendedTextValidator* validator = GetCharClassValidator(row.number);
    ASSERT_NE(validator, nullptr);
    const CharClassRule rule = CharClassRule::ForClass(row.number);
    // The validator works on wxString and the rule on code points, so the validator's result is
    // converted before the two are compared.
    EXPECT_EQ(ToCodePoints(validator->FilterText(FromCodePoints(all))), rule.Filter(all)) << row.number;
    // Include rules must give include-style validators, and every other kind must give
    // exclude-style ones.
    EXPECT_EQ(validator->GetStyle(), rule.kind == CharClassKind::Include
                                         ? QvExtendedTextValidator::kStyleInclude
                                         : QvExtendedTextValidator::kStyleExclude);
  }
  // Validators are shared: the same class returns the same object, and out-of-range numbers, high
  // or negative, return the validator of class 21.
  EXPECT_EQ(GetCharClassValidator(13), GetCharClassValidator(13));
  EXPECT_NE(GetCharClassValidator(20), GetCharClassValidator(21));
  EXPECT_EQ(GetCharClassValidator(21), GetCharClassValidator(500));
  EXPECT_EQ(GetCharClassValidator(21), GetCharClassValidator(-3));
}

// The include check folds first, so full-width digits count as digits, and an empty string passes.
// The exclude check compares unfolded characters, so a full-width solidus passes where an ASCII
// slash does not.
TEST(CharClassValidators, IncludeCheckFoldsExcludeCheckDoesNot) {
  const QvExtendedTextValidator* digits = GetCharClassValidator(14);
  EXPECT_TRUE(digits->IsAllIncluded(wxString::FromUTF8("\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93")));  // １２３
  EXPECT_TRUE(digits->IsAllIncluded(""));
  EXPECT_FALSE(digits->IsAllIncluded("1a"));
  const QvExtendedTextValidator* names = GetCharClassValidator(1);
  EXPECT_TRUE(names->IsNoneExcluded("plain name"));
  EXPECT_FALSE(names->IsNoneExcluded("a/b"));
  EXPECT_TRUE(names->IsNoneExcluded(wxString::FromUTF8("\xEF\xBC\x8F")));  // full-width solidus
}

TEST(CharClassValidators, CopiesKeepStyleAndLists) {
  QvIncludeCharsValidator include("ab", nullptr, nullptr, nullptr, nullptr, "\xE9");
  // Clone keeps the concrete class, so the clone still filters: c is dropped and é is kept.
  std::unique_ptr<wxObject> clone(include.Clone());
  auto* cloned = dynamic_cast<QvIncludeCharsValidator*>(clone.get());
  ASSERT_NE(cloned, nullptr);
  EXPECT_EQ(cloned->FilterText(wxString::FromUTF8("abc\xC3\xA9")), wxString::FromUTF8("ab\xC3\xA9"));
  // Copy gives the base validator with the same style and include list.
  std::unique_ptr<QvExtendedTextValidator> plain(include.Copy());
  EXPECT_EQ(plain->GetStyle(), QvExtendedTextValidator::kStyleInclude);
  EXPECT_EQ(plain->GetIncludeList(), include.GetIncludeList());
  // The plain copy restricts typing but filters nothing.
  EXPECT_EQ(plain->FilterText("xyz"), "xyz");

  // The second argument makes the validator refuse supplementary characters, so the clone drops
  // the emoji along with x.
  QvExcludeCharsValidator exclude("x", true);
  std::unique_ptr<wxObject> excludeClone(exclude.Clone());
  auto* clonedExclude = dynamic_cast<QvExcludeCharsValidator*>(excludeClone.get());
  ASSERT_NE(clonedExclude, nullptr);
  EXPECT_TRUE(clonedExclude->RefusesSupplementary());
  EXPECT_EQ(clonedExclude->FilterText(wxString::FromUTF8("axb\xF0\x9F\x98\x80")), "ab");
}

}  // namespace

}  // namespace corvada
