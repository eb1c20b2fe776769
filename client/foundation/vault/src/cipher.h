// AES-256-GCM with a 12-byte nonce and the 16-byte tag appended to the ciphertext.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "korvalen/model/status.h"
#include "korvalen/vault/vault_key.h"

namespace korvalen::vault {

inline constexpr size_t kIvBytes = 12;
inline constexpr size_t kTagBytes = 16;

class Cipher {
 public:
  explicit Cipher(const VaultKey& key) : key_(key) {}

  // Ciphertext followed by the tag. REQUIRES: iv.size() == kIvBytes.
  std::vector<uint8_t> Seal(std::span<const uint8_t> iv, std::span<const uint8_t> plain,
                            std::span<const uint8_t> aad = {}) const;
  // The plaintext; "DECRYPT_FAILED" when the tag does not verify (wrong key, nonce, additional
  // data or damaged bytes).
  Result<std::vector<uint8_t>> Open(std::span<const uint8_t> iv, std::span<const uint8_t> sealed,
                                    std::span<const uint8_t> aad = {}) const;

 private:
  VaultKey key_;
};

}  // namespace korvalen::vault
