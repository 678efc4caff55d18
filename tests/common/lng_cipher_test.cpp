/*
 * Checks the language-file cipher against fixed reference values and against its own decryption
 * path. The key and IV test and the reference ciphertext pin the format. The padding test
 * round-trips sample inputs through EncipherLanguageFile, AesCbcDecryptBlocks and
 * DecryptLanguageData. The refusal test checks that null pointers or wrong sizes return false
 * without writing any output.
 */
#include "common/lng_cipher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"

namespace corvada {

namespace {

// Lowercase hex, high nibble first, two characters per byte: the byte 0xAB gives "ab".
std::string Hex(const std::uint8_t* data, std::size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

std::vector<std::uint8_t> Bytes(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  // A repeatable pattern that is not constant, truncated to a byte: i = 7 gives 270, stored as 14.
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return bytes;
}

// Every language file ever written depends on these values: a change here
// means existing files can no longer be read.
TEST(LanguageCipher, KeyAndIvAreTheFormatsConstants) {
  LanguageKey key;
  LanguageIv iv;
  ASSERT_TRUE(BuildLanguageFileKey(key, iv));
  EXPECT_EQ(Hex(key.data(), key.size()), "18bab5c54c7fdfb0d985acfbbc29cf5a65d43c3b125cbf66c71ce0575a2bf391");
  EXPECT_EQ(Hex(iv.data(), iv.size()), "1beaeeaf6b918f25c0a5448760f455e8");
}

// Reference output of an independent AES-256-CBC implementation for the
// UTF-16LE text "LNG test" with its NUL (18 bytes) and 14 padding bytes of 13.
TEST(LanguageCipher, EnciphersAsTheFormatDefines) {
  const std::u16string text = u"LNG test";
  std::vector<std::uint8_t> plain;
  // UTF-16LE by hand, low byte then high byte of each unit, so 'L' gives 4C 00.
  for (char16_t c : text) {
    plain.push_back(static_cast<std::uint8_t>(c));
    plain.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  plain.insert(plain.end(), {0, 0});
  // 18 bytes round up to two 16-byte blocks.
  std::vector<std::uint8_t> out(CipherSizeFor(plain.size()));
  ASSERT_EQ(out.size(), 32u);
  ASSERT_TRUE(EncipherLanguageFile(plain.data(), plain.size(), out.data(), out.size()));
  EXPECT_EQ(Hex(out.data(), out.size()), "b7d902e0c477f7f72ebabb970127a9b981c965213c53cf521614e4a79becad86");
}

TEST(LanguageCipher, PadsWithPBytesOfValuePMinusOne) {
  LanguageKey key;
  LanguageIv iv;
  ASSERT_TRUE(BuildLanguageFileKey(key, iv));
  for (std::size_t n : {1u, 2u, 15u, 16u, 17u, 31u, 32u, 1000u}) {
    const auto in = Bytes(n);
    // Traced: n = 17 gives m = 32 and p = 15, so bytes 17 to 31 must each read 14; n = 16 gives a
    // whole extra block, p = 16, with bytes of 15.
    const std::size_t m = CipherSizeFor(n);
    std::vector<std::uint8_t> cipher(m), plain(m);
    ASSERT_TRUE(EncipherLanguageFile(in.data(), n, cipher.data(), m)) << n;
    ASSERT_TRUE(AesCbcDecryptBlocks(cipher.data(), m, plain.data(), key, iv));
    const std::size_t p = m - n;
    EXPECT_GE(p, 1u);
    EXPECT_LE(p, 16u);
    if (n % 16 == 0) {
      EXPECT_EQ(p, 16u) << n;
    }
    EXPECT_TRUE(std::equal(in.begin(), in.end(), plain.begin())) << n;
    for (std::size_t i = n; i < m; ++i) EXPECT_EQ(plain[i], p - 1) << n << " at " << i;

    // The reader's path gives the same text back.
    std::vector<std::uint8_t> read(CipherSizeFor(m));
    // m is a multiple of 16, so this read buffer is one block larger than m, and
    // DecryptLanguageData must accept the spare room.
    ASSERT_TRUE(DecryptLanguageData(cipher.data(), m, read.data(), read.size()));
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), read.begin())) << n;
  }
}

TEST(LanguageCipher, RefusesBadArgumentsAndLeavesOutputAlone) {
  const auto in = Bytes(20);
  struct Case {
    const std::uint8_t* in;
    std::size_t n;
    bool out;
    std::size_t m;
  };
  // Null input, empty input, null output, an output of 20 or 48 bytes where 20 input bytes need
  // 32, and 16 bytes in with only 16 out: both calls must refuse each case.
  const Case cases[] = {
      {nullptr, 20, true, 32},   {in.data(), 0, true, 16},  {in.data(), 20, false, 32},
      {in.data(), 20, true, 20}, {in.data(), 20, true, 48}, {in.data(), 16, true, 16},
  };
  for (const auto& c : cases) {
    // Pre-filled so that any partial write before a refusal shows up in the comparison below.
    std::vector<std::uint8_t> out(64, 0xAB);
    std::uint8_t* target = c.out ? out.data() : nullptr;
    EXPECT_FALSE(EncipherLanguageFile(c.in, c.n, target, c.m)) << c.n << "/" << c.m;
    EXPECT_FALSE(DecryptLanguageData(c.in, c.n, target, c.m)) << c.n << "/" << c.m;
    EXPECT_EQ(out, std::vector<std::uint8_t>(64, 0xAB));
  }
  LanguageKey key{};
  LanguageIv iv{};
  std::vector<std::uint8_t> out(32);
  // 17 bytes are not a whole number of 16-byte blocks.
  EXPECT_FALSE(AesCbcDecryptBlocks(in.data(), 17, out.data(), key, iv));
}

}  // namespace

}  // namespace corvada
