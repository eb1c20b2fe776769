/*
 * Turns a base32 secret and a time into a six-digit code by way of an HMAC, and cuts the secret
 * out of a URI for that purpose.
 */
#include "totp.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cctype>
#include <cstdio>
#include <vector>

namespace korvalen::testing {

std::string TotpCode(std::string_view base32_secret, int64_t unix_seconds) {
  std::vector<uint8_t> key;
  uint32_t buffer = 0;
  int bits = 0;
  for (char raw : base32_secret) {
    if (raw == '=' || raw == ' ') continue;
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(raw)));
    int value;
    if (c >= 'A' && c <= 'Z') {
      value = c - 'A';
    } else if (c >= '2' && c <= '7') {
      value = c - '2' + 26;
    } else {
      return "";
    }
    buffer = (buffer << 5) | static_cast<uint32_t>(value);
    bits += 5;
    if (bits >= 8) {
      // Takes the oldest 8 bits: "GE" is 00110 00100, which yields 00110001 (0x31) and leaves 2
      // bits waiting.
      key.push_back(static_cast<uint8_t>(buffer >> (bits - 8)));
      bits -= 8;
    }
  }
  uint64_t step = static_cast<uint64_t>(unix_seconds / 30);
  uint8_t counter[8];
  // Big-endian: second 59 is step 1, so only the last byte is set.
  for (int i = 7; i >= 0; --i, step >>= 8) counter[i] = static_cast<uint8_t>(step);
  uint8_t mac[20];
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), counter, sizeof counter, mac, &length);
  // At most 15, so offset + 3 stays within the 20 bytes.
  const int offset = mac[19] & 0x0f;
  const uint32_t binary = ((mac[offset] & 0x7fu) << 24) | (mac[offset + 1] << 16) |
                          (mac[offset + 2] << 8) | mac[offset + 3];
  char code[7];
  // Zero padding keeps codes such as "005924" six digits long.
  std::snprintf(code, sizeof code, "%06u", binary % 1'000'000);
  return code;
}

std::string OtpauthSecret(std::string_view uri) {
  const size_t start = uri.find("secret=");
  if (start == std::string_view::npos) return "";
  const std::string_view rest = uri.substr(start + 7);
  return std::string(rest.substr(0, rest.find('&')));
}

}  // namespace korvalen::testing
