/*
 * Tests the text helpers: conversion between UTF-8 and UTF-16, UTF-8 checks and truncated copies,
 * number parsing that ignores the C locale, hex and Base64 coding, trimming, comparing and
 * replacing, POSIX path splitting, and a stopwatch. Most tests are tables of cases run in a loop,
 * with each case's label or text streamed into the failure message so a failing row can be named.
 * The number-parsing test changes the process-wide numeric locale. It first needs a private
 * comma-decimal locale built by PrivateLocales, and it restores the earlier locale at the end.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "tests/support/private_locales.h"

namespace corvada {

namespace {

// One row shared by both conversion tables: a UTF-8 byte text and its UTF-16 form. Utf8ToWide
// reads the pair left to right and WideToUtf8 reads it right to left.
struct Utf8Case {
  const char* label;
  std::string utf8;
  std::u16string wide;
};

// The malformed rows show that each byte that cannot start or finish a valid sequence becomes its
// own U+FFFD. So the four-byte text beyond the range gives four replacement characters, not one,
// and the truncated two-byte text gives two.
TEST(Utf8ToWide, TableOfTexts) {
  const Utf8Case cases[] = {
      {"empty", "", u""},
      {"ascii", "abc", u"abc"},
      {"two-byte", "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
      {"three-byte", "\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},
      {"non-BMP", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"lone continuation",
       "a\x80"
       "b",
       u"a\uFFFD"
       "b"},
      {"truncated sequence", "\xE6\x97", u"\uFFFD\uFFFD"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"invalid lead", "\xFF", u"\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << c.label;
}

// Each unpaired surrogate becomes one U+FFFD, written as three UTF-8 bytes. This holds whether the
// surrogate is a lone high one, a lone low one, a high one at the very end, or a pair in reversed
// order.
TEST(WideToUtf8, TableOfTexts) {
  const Utf8Case cases[] = {
      {"empty", "", u""},
      {"ascii", "abc", u"abc"},
      {"non-BMP pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"lone high surrogate",
       "a\xEF\xBF\xBD"
       "b",
       std::u16string{u'a', char16_t(0xD83D), u'b'}},
      {"lone low surrogate", "\xEF\xBF\xBD", std::u16string{char16_t(0xDE00)}},
      {"high at end", "x\xEF\xBF\xBD", std::u16string{u'x', char16_t(0xD800)}},
      {"swapped pair", "\xEF\xBF\xBD\xEF\xBF\xBD", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}},
  };
  for (const auto& c : cases) EXPECT_EQ(WideToUtf8(c.wide), c.utf8) << c.label;
}

// The round trip is only expected to hold for well-formed input, since replacement characters lose
// the bytes they stand for.
TEST(Utf8ToWide, RoundTripOfWellFormedText) {
  const std::string text = "Grüße, 日本語, 한국어, \xF0\x9F\x96\xA8 and a:b.pdf";
  EXPECT_EQ(WideToUtf8(Utf8ToWide(text)), text);
}

// The pointer forms return the number of units written including the terminator, or 0 on failure.
// A null buffer with size 0 is a size query. Any other mix of null buffer, null source or zero
// size fails.
TEST(Utf8ToWide, FixedBufferForms) {
  char16_t buf[8];
  EXPECT_EQ(Utf8ToWide(nullptr, "abc", 0), 4);  // size query counts the terminator
  EXPECT_EQ(Utf8ToWide(buf, "abc", 0), 0);
  EXPECT_EQ(Utf8ToWide(nullptr, "abc", 5), 0);
  EXPECT_EQ(Utf8ToWide(buf, nullptr, 8), 0);
  // "abc" needs four units with its terminator, so a size of 3 fails rather than truncating.
  EXPECT_EQ(Utf8ToWide(buf, "abc", 3), 0);  // does not fit
  ASSERT_EQ(Utf8ToWide(buf, "abc", 8), 4);
  EXPECT_EQ(std::u16string(buf), u"abc");

  char out[8];
  // The size query counts the two UTF-8 bytes of the character plus the terminator, giving 3.
  EXPECT_EQ(WideToUtf8(nullptr, u"\u00E9", 0), 3);
  ASSERT_EQ(WideToUtf8(out, u"\u00E9", sizeof out), 3);
  EXPECT_STREQ(out, "\xC3\xA9");
}

// Setting either form updates the other, and Clear empties both.
TEST(Utf8WideText, HoldsBothForms) {
  Utf8WideText t(std::string_view("\xC3\xA9"));
  EXPECT_EQ(t.wide(), u"\u00E9");
  t.SetWide(u"x\U0001F600");
  EXPECT_EQ(t.utf8(), "x\xF0\x9F\x98\x80");
  t.Clear();
  EXPECT_TRUE(t.utf8().empty());
  EXPECT_TRUE(t.wide().empty());
}

TEST(IsValidUtf8, Cases) {
  // A null pointer counts as invalid, while the empty string below counts as valid.
  EXPECT_FALSE(IsValidUtf8(static_cast<const char*>(nullptr)));
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain.pdf", true},
      {"\xC3\xA9", true},            // U+00E9
      {"\xE6\x97\xA5", true},        // U+65E5
      {"\xE0\xA0\x80", true},        // U+0800, the smallest three-byte form
      {"\xED\x9F\xBF", true},        // U+D7FF, just below the surrogates
      {"\xEE\x80\x80", true},        // U+E000, just above them
      {"\xF0\x90\x80\x80", true},    // U+10000
      {"\xF4\x8F\xBF\xBF", true},    // U+10FFFF
      {"\xED\xA0\x80", false},       // U+D800 encoded
      {"\xED\xBF\xBF", false},       // U+DFFF encoded
      {"a\xED\xB0\x80.pdf", false},  // a lone low surrogate inside a name
      {"\xE0\x80\xAF", false},       // '/' overlong in three bytes
      {"\xE0\x9F\xBF", false},       // U+07FF overlong
      {"\xF0\x8F\xBF\xBF", false},   // U+FFFF overlong in four bytes
      {"\xF4\x90\x80\x80", false},   // U+110000
      {"\xC0\xAF", false},
      {"\xC1\xBF", false},
      {"\x80", false},
      {"\xE6\x97", false},
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
  };
  // PrintToString shows the bytes escaped, so a failing row can be told apart from the others.
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << ::testing::PrintToString(c.text);
}

// With 4 bytes of room only 3 bytes of text fit before the terminator. The two-byte sequence at
// offset 2 would take bytes 2 and 3, so it is dropped whole. The rest of dest is zero-filled,
// overwriting the 'x' bytes.
TEST(CopyUtf8Truncated, NeverCutsACharacter) {
  char dest[4];
  std::memset(dest, 'x', sizeof dest);
  CopyUtf8Truncated(dest, "ab\xC3\xA9", sizeof dest);  // the third byte starts a two-byte sequence
  EXPECT_EQ(std::string(dest, 4), std::string("ab\0\0", 4));

  // An invalid byte is copied as '?', and the copy still stops at three bytes, giving "a?b".
  CopyUtf8Truncated(dest,
                    "a\xFF"
                    "bcd",
                    sizeof dest);
  EXPECT_EQ(std::string(dest, 4), std::string("a?b\0", 4));

  // A null source leaves dest all zeros, and a null dest makes the call return nullptr.
  CopyUtf8Truncated(dest, nullptr, sizeof dest);
  EXPECT_EQ(std::string(dest, 4), std::string(4, '\0'));
  EXPECT_EQ(CopyUtf8Truncated(nullptr, "abc", 4), nullptr);
}

// Leading spaces are accepted but trailing ones are not, because the whole text must be consumed.
// The empty text parses as 0, while a text of only spaces fails. "1,5" fails even though the
// active locale writes decimals with a comma.
TEST(ParseDouble, WholeTextAndLocaleIndependent) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"", true, 0},        {"1.5", true, 1.5}, {" 2.25", true, 2.25}, {"2.25 ", false, 0}, {"+3", true, 3},
      {"-0.5e1", true, -5}, {"1,5", false, 0},  {"abc", false, 0},     {"  ", false, 0},
  };
  // GTK programs may run with a numeric locale whose decimal point is a comma;
  // it is built here, as the machine need not have it.
  PrivateLocales locales({"de_DE.UTF-8"});
  if (!locales.ok()) GTEST_SKIP() << "localedef cannot build locales here";
  // The name is copied into a std::string because a later setlocale call may overwrite the buffer
  // its pointer refers to.
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
  // This checks that the locale really uses a comma, otherwise the cases would not show that
  // parsing ignores the locale.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  for (const auto& c : cases) {
    double v = -1;
    EXPECT_EQ(ParseDouble(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
  // Restoring the locale keeps later tests from running under the comma locale.
  std::setlocale(LC_NUMERIC, previous.c_str());
}

// HexDigitValue reports a non-hex character through the valid flag.
TEST(Hex, DigitsPairsAndValues) {
  bool valid = true;
  EXPECT_EQ(HexDigitValue('b', &valid), 11);
  EXPECT_TRUE(valid);
  (void)HexDigitValue('g', &valid);
  EXPECT_FALSE(valid);

  std::uint8_t one[1] = {0};
  // The result is 2 even though the buffer holds one byte, so the count is of the byte pairs in
  // the text, not of bytes written. The ':' separator is skipped, and the lone trailing digit is
  // not counted.
  EXPECT_EQ(HexToBytes("0A:1B:2", one, 1), 2u);
  EXPECT_EQ(one[0], 0x0A);
  EXPECT_EQ(HexToBytes("", nullptr, 0), 0u);
  // A null buffer of size 0 only counts the pairs; the '-' separators are skipped.
  EXPECT_EQ(HexToBytes("00-11-22-aa-bb-cc", nullptr, 0), 6u);

  // The bad digit is skipped but flagged, so "1g2" still gives 0x12 with valid set to false. An
  // empty text gives 0 and is also invalid.
  EXPECT_EQ(HexToUInt64("1g2", &valid), 0x12u);
  EXPECT_FALSE(valid);
  EXPECT_EQ(HexToUInt64("", &valid), 0u);
  EXPECT_FALSE(valid);
  // Each digit shifts the value left by four bits. With 17 digits the first one falls off the top,
  // and this does not count as invalid.
  EXPECT_EQ(HexToUInt64("ffffffffffffffff1", &valid), 0xfffffffffffffff1u);  // oldest digits pushed out
  EXPECT_TRUE(valid);
}

TEST(Numbers, PowerAndByteSwap) {
  EXPECT_EQ(PowerU64(10, 0), 1u);
  EXPECT_EQ(PowerU64(10, 3), 1000u);
  EXPECT_EQ(PowerU64(256, 6), 0x1000000000000u);
  // The product is taken modulo 2^64, so 2^64 comes out as 0.
  EXPECT_EQ(PowerU64(2, 64), 0u);  // wraps
  EXPECT_EQ(ByteSwap64(0x0102030405060708u), 0x0807060504030201u);
}

// Each group of up to three bytes becomes four characters. One leftover byte gives two characters
// plus "==", two give three plus "=", and "foob" is one full group plus one leftover byte.
TEST(Base64, EncodeLengthsAndPadding) {
  EXPECT_EQ(Base64Encode(std::string_view("")), "");
  EXPECT_EQ(Base64Encode(std::string_view("f")), "Zg==");
  EXPECT_EQ(Base64Encode(std::string_view("fo")), "Zm8=");
  EXPECT_EQ(Base64Encode(std::string_view("foo")), "Zm9v");
  EXPECT_EQ(Base64Encode(std::string_view("foob")), "Zm9vYg==");
  const std::uint8_t bytes[] = {0xFB, 0xFF, 0x00};
  // The byte overload uses the standard alphabet, in which '+' and '/' stand for the last two
  // values.
  EXPECT_EQ(Base64Encode(bytes), "+/8A");
}

// Padding is required, so "Zg" and "Zm9vYg" fail. CR and LF are skipped. Any character after the
// padding, a third '=', or a text of padding alone is rejected.
TEST(Base64, DecodeTable) {
  struct Case {
    const char* label;
    const char* text;
    std::optional<std::string> result;
  } cases[] = {
      {"empty", "", std::string()},
      {"two padding", "Zg==", std::string("f")},
      {"one padding", "Zm8=", std::string("fo")},
      {"no padding", "Zm9v", std::string("foo")},
      {"line breaks ignored", "Zm9v\r\nYg==\n", std::string("foob")},
      {"two characters", "Zg", std::nullopt},
      {"one character", "Z", std::nullopt},
      {"missing padding", "Zm9vYg", std::nullopt},
      {"garbage inside", "Zm9v!Yg==", std::nullopt},
      {"trailing garbage", "Zm9vYg==\x01", std::nullopt},
      {"symbols after padding", "Zg==Zm9v", std::nullopt},
      {"three padding", "Z===", std::nullopt},
      {"padding only", "====", std::nullopt},
  };
  for (const auto& c : cases) {
    auto bytes = Base64Decode(c.text);
    // ASSERT stops at the first mismatch, so *c.result is never dereferenced when it is empty.
    ASSERT_EQ(bytes.has_value(), c.result.has_value()) << c.label;
    if (bytes) {
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *c.result) << c.label;
    }
  }
}

// Before the first call count is set to 99, so the check that it becomes 0 shows the empty text
// really writes it.
TEST(Base64, DecodeIntoBufferIsWholeOrNothing) {
  std::size_t count = 99;
  std::uint8_t buf[8] = {};
  EXPECT_TRUE(Base64Decode("", buf, sizeof buf, &count));
  EXPECT_EQ(count, 0u);

  EXPECT_TRUE(Base64Decode("Zm9vYg==", nullptr, 0, &count));  // size query
  EXPECT_EQ(count, 4u);

  // A buffer too small for the whole result is a failure, not a shorter text.
  std::memset(buf, 0xAA, sizeof buf);
  // A buffer of 3 is too small for the 4 result bytes. The call fails with count set to 0, and the
  // 0xAA fill shows that no byte was written.
  EXPECT_FALSE(Base64Decode("Zm9vYg==", buf, 3, &count));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(buf[0], 0xAA);

  // A text that fails after some groups writes nothing.
  EXPECT_FALSE(Base64Decode("Zm9vYg", buf, sizeof buf, &count));
  EXPECT_EQ(buf[0], 0xAA);

  // Exactly 4 bytes is enough because no terminator is added.
  EXPECT_TRUE(Base64Decode("Zm9vYg==", buf, 4, &count));
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "foob");
}

TEST(Base64, RoundTripOfAllByteValues) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  // The lengths are 0, 37, 74, 111, 148, 185 and 222, and 259 stops the loop. Since 0, 37 and 74
  // leave remainders 0, 1 and 2 when divided by 3, every padding case is covered.
  for (std::size_t n = 0; n <= all.size(); n += 37) {
    std::span<const std::uint8_t> part(all.data(), n);
    auto back = Base64Decode(Base64Encode(part));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, std::vector<std::uint8_t>(part.begin(), part.end()));
  }
}

TEST(Texts, TrimCompareReplace) {
  std::string n = " \t a b \r\n";
  TrimNarrow(n);
  EXPECT_EQ(n, "a b");
  std::u16string w = u"\u3000 x \u00A0";
  // TrimWide also removes the ideographic space U+3000 and the no-break space U+00A0.
  TrimWide(w);
  EXPECT_EQ(w, u"x");
  std::string blank = "   ";
  TrimNarrow(blank);
  EXPECT_EQ(blank, "");

  EXPECT_EQ(CompareNoCase("ABC", "abc"), 0);
  EXPECT_LT(CompareNoCase("", "a"), 0);
  EXPECT_LT(CompareNoCase("abc", "abd"), 0);
  // When one text is a prefix of the other, the shorter one compares as less, regardless of case.
  EXPECT_GT(CompareNoCase("abcd", "ABC"), 0);

  // Scanning resumes after each inserted replacement, so a replacement that contains the pattern
  // does not loop. Matches do not overlap, which is why "aaa" gives "ba". An empty pattern leaves
  // the text unchanged.
  EXPECT_EQ(ReplaceAllWide(u"a-b-c", u"-", u"--"), u"a--b--c");  // replacement contains the pattern
  EXPECT_EQ(ReplaceAllWide(u"aaa", u"aa", u"b"), u"ba");
  EXPECT_EQ(ReplaceAllWide(u"abc", u"", u"x"), u"abc");
}

// The folder keeps its trailing slash and the extension keeps its dot. "." and ".." are treated as
// folders. A leading-dot name such as .bashrc is all extension. Only '/' separates path parts, so
// '\\' and ':' are plain characters.
TEST(SplitPath, PosixRules) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
    const char* ext;
  } cases[] = {
      {"..", "..", "", ""},
      {".", ".", "", ""},
      {"a:b.pdf", "", "a:b", ".pdf"},  // ':' is an ordinary character
      {"/srv/hot/a.b.pdf", "/srv/hot/", "a.b", ".pdf"},
      {"/srv/hot/", "/srv/hot/", "", ""},
      {"/srv/hot/README", "/srv/hot/", "README", ""},
      {"/home/u/.bashrc", "/home/u/", "", ".bashrc"},
      {"dir.d/file", "dir.d/", "file", ""},
      {"back\\slash.txt", "", "back\\slash", ".txt"},
  };
  for (const auto& c : cases) {
    std::string folder, name, ext;
    SplitPath(c.path, &folder, &name, &ext);
    EXPECT_EQ(folder, c.folder) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(ext, c.ext) << c.path;
  }
  // Passing null for every output must not crash.
  SplitPath("/a/b.c", nullptr, nullptr, nullptr);  // outputs are optional
}

// A default-constructed stopwatch is not running and reports 0. Passing true starts it at
// construction.
TEST(Stopwatch, NeverStartedReportsZeroAndStartedCountsUp) {
  Stopwatch idle;
  EXPECT_EQ(idle.ElapsedMs(), 0);
  EXPECT_EQ(idle.LastIntervalMs(), 0);
  Stopwatch sw(true);
  EXPECT_TRUE(sw.running());
  EXPECT_GE(sw.ElapsedMs(), 0);
  EXPECT_GE(sw.Update(), 0);
}

}  // namespace

}  // namespace corvada
