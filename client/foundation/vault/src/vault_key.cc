/*
 * Creates, names and parses a user's vault key. LoadVaultKey ties the steps together: it checks
 * the id, asks the credential store, and when nothing is there stores a fresh key, which then goes
 * through the same parsing as a stored one.
 */
#include "korvalen/vault/vault_key.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <algorithm>

#include "korvalen/platform/secret_name.h"

namespace korvalen::vault {

VaultKey::~VaultKey() {
  // OPENSSL_cleanse, because the compiler may drop a plain memset on memory about to die. Each
  // copy of a key wipes its own bytes.
  OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

Result<VaultKey> VaultKey::FromBase64(std::string_view text) {
  // 32 bytes encode to 43 significant characters and one '='.
  if (text.size() != 44 || text[43] != '=' || text[42] == '=') return Status("BAD_KEY");
  // EVP_DecodeBlock counts the padding as a zero byte, so 44 characters give 44 / 4 * 3 = 33
  // bytes, of which the first 32 are the key.
  std::array<uint8_t, 33> decoded;
  const int n = EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n != 33) return Status("BAD_KEY");
  VaultKey key;
  std::copy_n(decoded.begin(), 32, key.bytes_.begin());
  OPENSSL_cleanse(decoded.data(), decoded.size());
  return key;
}

std::string VaultKey::NewBase64(platform::Random& random) {
  std::array<uint8_t, 32> bytes;
  random.Fill(bytes);
  std::array<unsigned char, 45> text;  // 44 characters and the terminator
  EVP_EncodeBlock(text.data(), bytes.data(), static_cast<int>(bytes.size()));
  OPENSSL_cleanse(bytes.data(), bytes.size());
  std::string result(reinterpret_cast<const char*>(text.data()), 44);
  OPENSSL_cleanse(text.data(), text.size());
  return result;
}

Result<std::string> VaultKeyName(std::string_view user_id) {
  std::string name = std::string(platform::kSecretNamePrefix) + std::string(user_id);
  if (user_id.empty() || !platform::IsValidSecretName(name)) return Status("BAD_ARG", "user_id");
  return name;
}

Result<VaultKey> LoadVaultKey(platform::SecretStore& secrets, platform::Random& random,
                              std::string_view user_id) {
  Result<std::string> name = VaultKeyName(user_id);
  if (!name.ok()) return name.status();
  Result<std::optional<std::string>> stored = secrets.Get(*name);
  if (!stored.ok()) return stored.status();
  std::string text = stored->value_or("");
  if (text.empty()) {
    text = VaultKey::NewBase64(random);
    // Stored before use: data encrypted under a key that was never saved could not be read again
    // after a restart.
    if (Status status = secrets.Set(*name, text); !status.ok()) return status;
  }
  Result<VaultKey> key = VaultKey::FromBase64(text);
  OPENSSL_cleanse(text.data(), text.size());
  return key;
}

}  // namespace korvalen::vault
