// The per-user, per-device key of the vault: 256 random bits kept in the credential store under
// "offline.key." + user id as standard base64 (44 characters). In memory the bytes are reachable
// only by the vault's cipher.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "korvalen/model/status.h"
#include "korvalen/platform/random.h"
#include "korvalen/platform/secret_store.h"

namespace korvalen::vault {

class Cipher;

class VaultKey {
 public:
  VaultKey(const VaultKey&) = default;
  VaultKey& operator=(const VaultKey&) = default;
  ~VaultKey();

  // Parses the stored text. Fails with "BAD_KEY" unless it is the padded base64 of 32 bytes.
  static Result<VaultKey> FromBase64(std::string_view text);
  // A new random key in its stored form.
  static std::string NewBase64(platform::Random& random);

 private:
  VaultKey() = default;
  friend class Cipher;
  std::array<uint8_t, 32> bytes_{};
};

// The name under which a user's key lives in the credential store. Fails with "BAD_ARG:user_id"
// unless the id consists of hexadecimal digits and dashes (it also names the database file).
Result<std::string> VaultKeyName(std::string_view user_id);

// Reads the user's key from `secrets`, creating and storing a new one when none (or an empty
// one) is stored. Fails with the store's failure ("UNAVAILABLE", ...) or "BAD_KEY". Blocking.
Result<VaultKey> LoadVaultKey(platform::SecretStore& secrets, platform::Random& random,
                              std::string_view user_id);

}  // namespace korvalen::vault
