/*
 * Seals and opens byte strings with AES-256-GCM through OpenSSL's EVP interface. Seal feeds the
 * additional data and then the plaintext into a context and puts the tag behind the ciphertext;
 * Open splits that layout again and returns plaintext only once the tag has verified. A context
 * lives for one call and nothing is remembered between calls, so Open must get exactly the nonce
 * and additional data that Seal got.
 */
#include "cipher.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cassert>
#include <climits>
#include <memory>

namespace korvalen::vault {
namespace {

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// OpenSSL takes int lengths; chunks are 4 MiB, so this only guards against misuse.
int IntLength(size_t n) {
  assert(n <= INT_MAX);
  return static_cast<int>(n);
}

}  // namespace

std::vector<uint8_t> Cipher::Seal(std::span<const uint8_t> iv, std::span<const uint8_t> plain,
                                  std::span<const uint8_t> aad) const {
  assert(iv.size() == kIvBytes);
  CtxPtr ctx(EVP_CIPHER_CTX_new());
  // GCM ciphertext is as long as its plaintext, so 100 bytes in give 116 bytes out with the tag.
  std::vector<uint8_t> out(plain.size() + kTagBytes);
  int n = 0;
  // Failures here mean OpenSSL itself is broken (out of memory); there is no sound way on.
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key_.bytes_.data(), iv.data()) !=
          1 ||
      (!aad.empty() &&
       EVP_EncryptUpdate(ctx.get(), nullptr, &n, aad.data(), IntLength(aad.size())) != 1) ||
      EVP_EncryptUpdate(ctx.get(), out.data(), &n, plain.data(), IntLength(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + n, &n) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, out.data() + plain.size()) !=
          1) {
    std::abort();
  }
  return out;
}

Result<std::vector<uint8_t>> Cipher::Open(std::span<const uint8_t> iv,
                                          std::span<const uint8_t> sealed,
                                          std::span<const uint8_t> aad) const {
  // With fewer than 16 bytes the subtraction below would wrap around. Exactly 16 is valid and
  // opens to an empty plaintext.
  if (iv.size() != kIvBytes || sealed.size() < kTagBytes) return Status("DECRYPT_FAILED");
  const size_t length = sealed.size() - kTagBytes;
  CtxPtr ctx(EVP_CIPHER_CTX_new());
  std::vector<uint8_t> out(length);
  int n = 0;
  std::array<uint8_t, kTagBytes> tag;
  std::copy(sealed.begin() + static_cast<ptrdiff_t>(length), sealed.end(), tag.begin());
  // EVP_DecryptUpdate writes plaintext before anything is verified. EVP_DecryptFinal_ex compares
  // the tag, so the tag has to be set before it, and `out` must not be used when it fails.
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key_.bytes_.data(), iv.data()) !=
          1 ||
      (!aad.empty() &&
       EVP_DecryptUpdate(ctx.get(), nullptr, &n, aad.data(), IntLength(aad.size())) != 1) ||
      EVP_DecryptUpdate(ctx.get(), out.data(), &n, sealed.data(), IntLength(length)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out.data() + n, &n) != 1) {
    return Status("DECRYPT_FAILED");
  }
  return out;
}

}  // namespace korvalen::vault
