// Word wrapping without a display: a fixed-advance measurer stands in for the DC.
#include "controls/text_wrap.h"

#include <gtest/gtest.h>

#include "common/text.h"

namespace corvada {

namespace {

// Each row wraps text at width pixels with flags, with every character measured as advance pixels.
// The expected result joins the lines with "\n", so width 10 at advance 1 allows ten characters
// per line.
struct WrapCase {
  const char* name;
  std::u16string text;
  int advance;
  int width;
  unsigned flags;
  std::u16string expected;
};

// Gives gtest the case name to print, in place of the raw bytes of the struct.
void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

class WrapTextTable : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapTextTable, Wraps) {
  const WrapCase& c = GetParam();
  FixedAdvanceMeasurer measurer(c.advance);
  // Both sides pass through WideToUtf8, so a failing case is reported as UTF-8 text.
  EXPECT_EQ(WideToUtf8(WrapText(&measurer, c.text, c.width, c.flags)), WideToUtf8(c.expected));
}

// When a long word is cut at a zero-width space, a hyphen is added and counts toward the width:
// "abcdefgh-" uses 9 of 10 pixels. A word already ending in "-" gets no second hyphen.
const WrapCase kWrapCases[] = {
    {"Empty", u"", 1, 10, 0, u""},
    {"OnlySeparators", u" \t\n\r\n ", 1, 10, 0, u""},
    {"Fits", u"hello world", 1, 20, 0, u"hello world"},
    {"ExactFit", u"abc def", 1, 7, 0, u"abc def"},
    {"OnePixelShort", u"abc def", 1, 6, 0, u"abc\ndef"},
    {"ByWords", u"the quick brown fox", 1, 10, 0, u"the quick\nbrown fox"},
    {"SeparatorRunsCollapse", u"a \t  b", 1, 10, 0, u"a b"},
    {"LongWordCutWithoutHyphens", u"abcdefghijklmnopqrstuvwxyz0123456789ABCD", 1, 10, 0,
     u"abcdefghij\nklmnopqrst\nuvwxyz0123\n456789ABCD"},
    {"PreferredBreakAfterZeroWidthSpace", u"abcdefgh\u200Bijklmnopqrstuvwxyz0123456789ABCD", 1, 10, 0,
     u"abcdefgh-\nijklmnopqr\nstuvwxyz01\n23456789AB\nCD"},
    {"NoSecondHyphen", u"abcdefg-\u200Bhijklmn", 1, 10, 0, u"abcdefg-\nhijklmn"},
    {"LongWordStartsOwnLine", u"ab abcdefghijkl", 1, 10, 0, u"ab\nabcdefghij\nkl"},
    {"BreakWordsFillsLine", u"ab abcdefghijkl", 1, 10, kWrapBreakWords, u"ab abcdefg\nhijkl"},
    {"BreakWordsCutsFittingWord", u"abc defgh", 1, 6, kWrapBreakWords, u"abc de\nfgh"},
    {"ExplicitBreak", u"one\ntwo", 1, 20, 0, u"one\ntwo"},
    {"CarriageReturns", u"one\r\ntwo\rthree", 1, 20, 0, u"one\ntwo\nthree"},
    {"BlankLinesVanish", u"one\n\ntwo", 1, 20, 0, u"one\ntwo"},
    {"LeadingAndTrailingBreaks", u"\n\none\n", 1, 20, 0, u"one"},
    {"BreakAfterSpace", u"a \n b", 1, 20, 0, u"a\nb"},
    {"CjkWithoutSpaces", u"日本語のテキストです", 1, 4, 0, u"日本語の\nテキスト\nです"},
    {"SurrogatePairsStayWhole", u"\U0001F600\U0001F600\U0001F600", 1, 2, 0,
     u"\U0001F600\U0001F600\n\U0001F600"},
    {"ZeroWidthWordDropped", u"a \u200B b", 1, 10, 0, u"a b"},
    // Narrower than one character: one character per line, and the wrap ends.
    {"WidthZero", u"abc", 8, 0, 0, u"a\nb\nc"},
    {"WidthOne", u"ab cd", 8, 1, 0, u"a\nb\nc\nd"},
    {"WidthOneBreakWords", u"ab cd", 8, 1, kWrapBreakWords, u"a\nb\nc\nd"},
    {"NegativeWidth", u"ab", 8, -5, 0, u"a\nb"},
    {"WidthOneWithPreferredBreak", u"a\u200Bb", 8, 1, 0, u"a\nb"},
};

// Each instantiation is named after its row's name, so the names must be unique and usable as
// gtest test names.
INSTANTIATE_TEST_SUITE_P(Cases, WrapTextTable, ::testing::ValuesIn(kWrapCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WrapText, WithoutMeasurerReturnsTextUnchanged) {
  // Without a measurer the text comes back as given, even at width 0: the CRLF and the double
  // space are kept.
  EXPECT_EQ(WrapText(nullptr, u"a\r\nb  c", 1, 0), u"a\r\nb  c");
  EXPECT_EQ(WrapTextForDc(nullptr, u"a\r\nb"), u"a\r\nb");
}

// Tips are 550 pixels wide: with a 10-pixel advance 55 characters make a line.
TEST(WrapTextForDc, ShortTextWrapsByWords) {
  FixedAdvanceMeasurer measurer(10);
  EXPECT_EQ(WrapTextForDc(&measurer, u"key value"), u"key value");
  EXPECT_EQ(WrapTextForDc(&measurer, u""), u"");
}

TEST(WrapTextForDc, BreaksWordsWhenWordWrapNeedsMoreThanFourLines) {
  FixedAdvanceMeasurer measurer(10);
  std::u16string text;
  // Builds six 30-letter words, a to f, joined by single spaces: 6 × 30 + 5 = 185 characters.
  for (char16_t c = u'a'; c <= u'f'; ++c) text += (text.empty() ? u"" : u" ") + std::u16string(30, c);
  // By words each 30-character word takes a line (six lines); filled, 185 characters take four.
  const std::u16string wrapped = WrapTextForDc(&measurer, text);
  // Three line breaks mean four lines, the limit past which words are broken.
  EXPECT_EQ(CountOccurrences(wrapped, u"\n"), 3);
  // The first filled line holds 55 characters: 30 a's, a space and 24 b's. With its "\n" that
  // makes the 56-character prefix.
  EXPECT_EQ(wrapped.substr(0, 56), std::u16string(30, u'a') + u" " + std::u16string(24, u'b') + u"\n");
}

TEST(WrapTextForDc, CutsAfterFourthLineWithEllipsis) {
  FixedAdvanceMeasurer measurer(10);
  const std::u16string wrapped = WrapTextForDc(&measurer, std::u16string(300, u'x'));
  const std::u16string line(55, u'x');
  // Three full lines take 165 x's. On the fourth line the ellipsis fills the 55th place, so 54 x's
  // remain before it.
  EXPECT_EQ(wrapped, line + u"\n" + line + u"\n" + line + u"\n" + std::u16string(54, u'x') + u"\u2026");
}

TEST(CountOccurrences, CountsOverlappingAndRejectsEmptyPart) {
  // The matches at offsets 0 and 1 overlap, and both are counted.
  EXPECT_EQ(CountOccurrences(u"aaa", u"aa"), 2);
  EXPECT_EQ(CountOccurrences(u"a\nb\nc", u"\n"), 2);
  EXPECT_EQ(CountOccurrences(u"", u"a"), 0);
  // Matching is case-sensitive, so "A" does not count.
  EXPECT_EQ(CountOccurrences(u"Aa", u"a"), 1);
  // An empty part gives -1 rather than a count.
  EXPECT_EQ(CountOccurrences(u"abc", u""), -1);
}

}  // namespace

}  // namespace corvada
