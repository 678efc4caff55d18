// The cipher of language files, shared by the reader and the builder.
//
// A language file is AES-256-CBC ciphertext with no header and no stored IV.
// The plain text is padded by hand (never by OpenSSL): P bytes of value P - 1,
// 1 <= P <= 16, so that a text of n bytes always grows to CipherSizeFor(n).
//
// The key and IV are not a secret: they are constants of the file format that
// every reader and the builder must share (the file is obfuscated, not
// protected). They are derived at run time from the constants below; changing
// any of them makes every existing language file unreadable.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvada {

// ---- The file ----

// The program's file name; its language file is this name with kLanguageFileExtension.
inline constexpr std::u16string_view kProgramFileName = u"Corvada Hot Folder";
inline constexpr std::u16string_view kLanguageFileExtension = u".lng";

// A file is used only when its size is at least the minimum and below the
// limit (100 MiB); the builder writes nothing the readers would not use.
inline constexpr std::int64_t kMinLanguageFileSize = 2;
inline constexpr std::int64_t kLanguageFileSizeLimit = 104857600;

// ---- The cipher ----

inline constexpr std::size_t kLanguageKeySize = 32;
inline constexpr std::size_t kLanguageIvSize = 16;
inline constexpr std::size_t kLanguageBlockSize = 16;

// The key derivation: a 16-bit seed starts a run of 42 bytes (each value
// little-endian), which value = value * multiplier + increment (mod 2^16)
// extends two bytes per step. The key is SHA-256 of one window of the run, the
// IV the first half of SHA-256 of another.
struct LanguageKeyConstants {
  static constexpr std::uint16_t kSeed = 0x5A3C;
  static constexpr std::uint16_t kMultiplier = 0x6255;
  static constexpr std::uint16_t kIncrement = 0x3619;
  static constexpr std::size_t kRunLength = 42;
  static constexpr std::size_t kKeyWindowOffset = 3;
  static constexpr std::size_t kKeyWindowLength = 32;
  static constexpr std::size_t kIvWindowOffset = 9;
  static constexpr std::size_t kIvWindowLength = 33;
};

using LanguageKey = std::array<std::uint8_t, kLanguageKeySize>;
using LanguageIv = std::array<std::uint8_t, kLanguageIvSize>;

// Builds the key and IV of the language-file format. False only when the
// digest cannot be computed (the outputs are zeroed then).
[[nodiscard]] bool BuildLanguageFileKey(LanguageKey& key, LanguageIv& iv);

// The size of the enciphered form of n plain bytes: n rounded down to a
// multiple of 16, plus 16. Always larger than n.
[[nodiscard]] constexpr std::size_t CipherSizeFor(std::size_t n) {
  return n / kLanguageBlockSize * kLanguageBlockSize + kLanguageBlockSize;
}

// The largest input the padding functions take; above it the 32-bit size of
// the format no longer holds.
inline constexpr std::size_t kMaxLanguageCipherInput = 0xFFFFFFEF;

// AES-256-CBC over whole blocks, without padding. length must be a multiple of
// 16; in and out may be the same buffer. False for a length that is not, or
// when OpenSSL refuses.
[[nodiscard]] bool AesCbcEncryptBlocks(const std::uint8_t* in, std::size_t length, std::uint8_t* out,
                                       const LanguageKey& key, const LanguageIv& iv);
[[nodiscard]] bool AesCbcDecryptBlocks(const std::uint8_t* in, std::size_t length, std::uint8_t* out,
                                       const LanguageKey& key, const LanguageIv& iv);

// Pads n plain bytes to m = CipherSizeFor(n) bytes and enciphers them into out
// (m bytes) with the format's key. False, with out untouched, unless in and
// out are set, 0 < n <= kMaxLanguageCipherInput and m == CipherSizeFor(n).
[[nodiscard]] bool EncipherLanguageFile(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                                        std::size_t m);

// The reader's counterpart: the n input bytes are taken as ciphertext, filled
// up to m = CipherSizeFor(n) bytes with the padding bytes (a whole file of a
// multiple of 16 bytes then deciphers block for block), and the
// ceil(n / 16) blocks that hold input are deciphered into out; out's other
// bytes are zero. The padding of the plain text is not removed: the text ends
// at its NUL. False under the same conditions as EncipherLanguageFile.
[[nodiscard]] bool DecryptLanguageData(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                                       std::size_t m);

}  // namespace corvada
