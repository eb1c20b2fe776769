// Computes authenticator-app codes (RFC 6238: HMAC-SHA1, 30 s steps, 6 digits) so tests can
// pass the second factor like a user with a phone would.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvalen::testing {

// The code for `base32_secret` (as in an otpauth URI) at `unix_seconds`; empty when the secret
// is not base32.
std::string TotpCode(std::string_view base32_secret, int64_t unix_seconds);

// The "secret" parameter of an otpauth URI.
std::string OtpauthSecret(std::string_view uri);

}  // namespace korvalen::testing
