// The cryptography of sign-in: the server's key file, signed access tokens (JWT HS256),
// password hashes (Argon2id), sealed secrets at rest and time-based codes (RFC 6238).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvalen/model/status.h"
#include "korvalen/server/base/clock.h"
#include "korvalen/server/base/random.h"

namespace korvalen::server {

// Keys derived from the one secret of a server installation.
struct ServerKeys {
  std::string token_key;   // signs access tokens
  std::string secret_key;  // seals second-factor secrets in the store
};

// Reads <dir>/server.key, creating it with 32 random bytes and mode 0600 on first start. Fails
// with "KEY_FILE:<reason>" when the file cannot be made, is unreadable, has the wrong size, or
// can be read by others than its owner.
Result<ServerKeys> LoadOrCreateServerKeys(const std::filesystem::path& dir, Random& random);

// A compact JWT signed with HMAC-SHA256.
std::string SignJwt(const nlohmann::json& claims, std::string_view key);
// The claims of a token whose HS256 signature matches and whose "exp" lies after now.
// Fails with "BAD_JWT" or "JWT_EXPIRED".
Result<nlohmann::json> VerifyJwt(std::string_view token, std::string_view key, TimePoint now);

// Argon2id (libsodium, interactive limits) in the self-describing "$argon2id$..." form.
std::string HashPassword(std::string_view password);
bool VerifyPassword(const std::string& hash, std::string_view password);

// The password rules: at least 8 characters, a lower- and an upper-case Latin letter, a digit and
// an ASCII punctuation symbol. Returns the broken rules as the reasons "length", "lower",
// "upper", "digit", "symbol"; empty when the password passes.
std::vector<std::string> PasswordProblems(std::string_view password);

// Secret-key encryption of small values at rest (XSalsa20-Poly1305 with a fresh nonce).
std::string SealSecret(std::string_view key, std::string_view plain, Random& random);
std::optional<std::string> OpenSecret(std::string_view key, std::string_view sealed);

// The 6-digit code of a TOTP secret for a 30-second step (RFC 6238, HMAC-SHA1).
std::string TotpCode(std::string_view secret, int64_t step);
int64_t TotpStep(TimePoint t);
// The step matched by code within one step either side of now, skipping steps at or below
// last_used_step so a code works once. nullopt when nothing matches.
std::optional<int64_t> MatchTotp(std::string_view secret, std::string_view code, TimePoint now,
                                 int64_t last_used_step);

}  // namespace korvalen::server
