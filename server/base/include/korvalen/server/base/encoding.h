// Byte encodings and digests the server needs for tokens, secrets and stored hashes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvalen::server {

std::string HexEncode(std::string_view bytes);

// Unpadded base64url (RFC 4648 §5), as JWTs and tokens in links use it.
std::string Base64UrlEncode(std::string_view bytes);
// Accepts unpadded base64url; nullopt on any other character.
std::optional<std::string> Base64UrlDecode(std::string_view text);

// RFC 4648 base32 without padding (upper case), as authenticator apps read TOTP secrets.
std::string Base32Encode(std::string_view bytes);
std::optional<std::string> Base32Decode(std::string_view text);

// Digests (OpenSSL).
std::string Sha256(std::string_view data);
std::string Sha256Hex(std::string_view data);
std::string HmacSha256(std::string_view key, std::string_view data);
std::string HmacSha1(std::string_view key, std::string_view data);

// Compares two byte strings in time independent of where they differ.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace korvalen::server
