#include "common/lng_cipher.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>

namespace corvada {

namespace {

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

bool Sha256(const std::uint8_t* data, std::size_t length, std::uint8_t (&digest)[32]) {
  unsigned int size = 0;
  return EVP_Digest(data, length, digest, &size, EVP_sha256(), nullptr) == 1 && size == sizeof digest;
}

// A run of bytes fed to the cipher; its length is a multiple of the block size.
struct Segment {
  const std::uint8_t* data;
  std::size_t length;
};

// One pass of AES-256-CBC with OpenSSL's padding off over the segments in
// turn, written to out one after another. Fed in slices that fit OpenSSL's
// int lengths.
bool RunCbc(bool encrypt, std::initializer_list<Segment> segments, std::uint8_t* out, const LanguageKey& key,
            const LanguageIv& iv) {
  for (const auto& segment : segments)
    if (segment.length % kLanguageBlockSize != 0 || (segment.length && (!segment.data || !out))) return false;
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return false;
  if (EVP_CipherInit_ex2(ctx.get(), EVP_aes_256_cbc(), key.data(), iv.data(), encrypt ? 1 : 0, nullptr) != 1)
    return false;
  if (EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) return false;
  constexpr std::size_t kSlice = std::size_t{1} << 30;  // a multiple of the block size
  for (const auto& segment : segments) {
    for (std::size_t done = 0; done < segment.length;) {
      const std::size_t slice = std::min(kSlice, segment.length - done);
      int written = 0;
      if (EVP_CipherUpdate(ctx.get(), out, &written, segment.data + done, static_cast<int>(slice)) != 1 ||
          static_cast<std::size_t>(written) != slice)
        return false;
      done += slice;
      out += slice;
    }
  }
  int tail = 0;
  std::uint8_t rest[kLanguageBlockSize];
  return EVP_CipherFinal_ex(ctx.get(), rest, &tail) == 1 && tail == 0;
}

bool ValidPaddingArguments(const std::uint8_t* in, std::size_t n, const std::uint8_t* out, std::size_t m) {
  return in && out && n > 0 && n <= kMaxLanguageCipherInput && m == CipherSizeFor(n);
}

// The last block of n bytes padded to m: the bytes after the last whole block
// of the input, then padding bytes of value m - n - 1. The whole blocks before
// it go to the cipher straight from the input, so no copy of it is made.
struct PaddedTail {
  std::uint8_t block[kLanguageBlockSize];
  std::size_t wholeLength;  // bytes of in before the tail block
};

PaddedTail PadTail(const std::uint8_t* in, std::size_t n, std::size_t m) {
  PaddedTail tail{};
  tail.wholeLength = m - kLanguageBlockSize;
  const std::size_t kept = n - tail.wholeLength;  // 0 to 15
  std::memcpy(tail.block, in + tail.wholeLength, kept);
  std::memset(tail.block + kept, static_cast<int>(m - n - 1), kLanguageBlockSize - kept);
  return tail;
}

}  // namespace

bool BuildLanguageFileKey(LanguageKey& key, LanguageIv& iv) {
  using C = LanguageKeyConstants;
  static_assert(C::kRunLength == 2 + 20 * 2);
  static_assert(C::kKeyWindowOffset + C::kKeyWindowLength <= C::kRunLength);
  static_assert(C::kIvWindowOffset + C::kIvWindowLength <= C::kRunLength);
  std::uint8_t run[C::kRunLength];
  std::uint16_t value = C::kSeed;
  for (std::size_t i = 0; i < C::kRunLength; i += 2) {
    if (i) value = static_cast<std::uint16_t>(value * C::kMultiplier + C::kIncrement);
    run[i] = static_cast<std::uint8_t>(value & 0xFF);
    run[i + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  std::uint8_t keyDigest[32];
  std::uint8_t ivDigest[32];
  if (!Sha256(run + C::kKeyWindowOffset, C::kKeyWindowLength, keyDigest) ||
      !Sha256(run + C::kIvWindowOffset, C::kIvWindowLength, ivDigest)) {
    key.fill(0);
    iv.fill(0);
    return false;
  }
  std::memcpy(key.data(), keyDigest, key.size());
  std::memcpy(iv.data(), ivDigest, iv.size());
  return true;
}

bool AesCbcEncryptBlocks(const std::uint8_t* in, std::size_t length, std::uint8_t* out,
                         const LanguageKey& key, const LanguageIv& iv) {
  return RunCbc(true, {{in, length}}, out, key, iv);
}

bool AesCbcDecryptBlocks(const std::uint8_t* in, std::size_t length, std::uint8_t* out,
                         const LanguageKey& key, const LanguageIv& iv) {
  return RunCbc(false, {{in, length}}, out, key, iv);
}

bool EncipherLanguageFile(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t m) {
  if (!ValidPaddingArguments(in, n, out, m)) return false;
  LanguageKey key;
  LanguageIv iv;
  if (!BuildLanguageFileKey(key, iv)) return false;
  const PaddedTail tail = PadTail(in, n, m);
  return RunCbc(true, {{in, tail.wholeLength}, {tail.block, kLanguageBlockSize}}, out, key, iv);
}

bool DecryptLanguageData(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t m) {
  if (!ValidPaddingArguments(in, n, out, m)) return false;
  LanguageKey key;
  LanguageIv iv;
  if (!BuildLanguageFileKey(key, iv)) return false;
  const PaddedTail tail = PadTail(in, n, m);
  // Input of whole blocks leaves the padding block out: it holds no input.
  const bool tailHoldsInput = n > tail.wholeLength;
  const std::size_t deciphered = tailHoldsInput ? m : tail.wholeLength;
  if (!RunCbc(false, {{in, tail.wholeLength}, {tail.block, tailHoldsInput ? kLanguageBlockSize : 0}}, out,
              key, iv))
    return false;
  std::memset(out + deciphered, 0, m - deciphered);
  return true;
}

}  // namespace corvada
