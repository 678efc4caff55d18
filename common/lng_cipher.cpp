#include "common/lng_cipher.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

bool Sha256(const std::uint8_t* data, std::size_t length, std::uint8_t (&digest)[32]) {
  unsigned int size = 0;
  return EVP_Digest(data, length, digest, &size, EVP_sha256(), nullptr) == 1 && size == sizeof digest;
}

// One pass of AES-256-CBC with OpenSSL's padding off, fed in slices that fit
// its int lengths.
bool RunCbc(bool encrypt, const std::uint8_t* in, std::size_t length, std::uint8_t* out,
            const LanguageKey& key, const LanguageIv& iv) {
  if (length % kLanguageBlockSize != 0 || (length && (!in || !out))) return false;
  if (length == 0) return true;
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return false;
  if (EVP_CipherInit_ex2(ctx.get(), EVP_aes_256_cbc(), key.data(), iv.data(), encrypt ? 1 : 0, nullptr) != 1)
    return false;
  if (EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) return false;
  constexpr std::size_t kSlice = std::size_t{1} << 30;  // a multiple of the block size
  std::size_t done = 0;
  while (done < length) {
    const std::size_t slice = std::min(kSlice, length - done);
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), out + done, &written, in + done, static_cast<int>(slice)) != 1)
      return false;
    if (static_cast<std::size_t>(written) != slice) return false;
    done += slice;
  }
  int tail = 0;
  std::uint8_t rest[kLanguageBlockSize];
  return EVP_CipherFinal_ex(ctx.get(), rest, &tail) == 1 && tail == 0;
}

bool ValidPaddingArguments(const std::uint8_t* in, std::size_t n, const std::uint8_t* out, std::size_t m) {
  return in && out && n > 0 && n <= kMaxLanguageCipherInput && m == CipherSizeFor(n);
}

// The n bytes followed by the format's padding up to m bytes.
std::vector<std::uint8_t> Padded(const std::uint8_t* in, std::size_t n, std::size_t m) {
  std::vector<std::uint8_t> work(m);
  std::memcpy(work.data(), in, n);
  std::memset(work.data() + n, static_cast<int>(m - n - 1), m - n);
  return work;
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
  return RunCbc(true, in, length, out, key, iv);
}

bool AesCbcDecryptBlocks(const std::uint8_t* in, std::size_t length, std::uint8_t* out,
                         const LanguageKey& key, const LanguageIv& iv) {
  return RunCbc(false, in, length, out, key, iv);
}

bool EncipherLanguageFile(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t m) {
  if (!ValidPaddingArguments(in, n, out, m)) return false;
  LanguageKey key;
  LanguageIv iv;
  if (!BuildLanguageFileKey(key, iv)) return false;
  const std::vector<std::uint8_t> work = Padded(in, n, m);
  std::vector<std::uint8_t> cipher(m);
  if (!AesCbcEncryptBlocks(work.data(), m, cipher.data(), key, iv)) return false;
  std::memcpy(out, cipher.data(), m);
  return true;
}

bool DecryptLanguageData(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t m) {
  if (!ValidPaddingArguments(in, n, out, m)) return false;
  LanguageKey key;
  LanguageIv iv;
  if (!BuildLanguageFileKey(key, iv)) return false;
  const std::vector<std::uint8_t> work = Padded(in, n, m);
  const std::size_t blocks = (n + kLanguageBlockSize - 1) / kLanguageBlockSize * kLanguageBlockSize;
  std::vector<std::uint8_t> plain(m);  // zero beyond the deciphered blocks
  if (!AesCbcDecryptBlocks(work.data(), blocks, plain.data(), key, iv)) return false;
  std::memcpy(out, plain.data(), m);
  return true;
}
