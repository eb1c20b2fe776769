/*
 * Fills buffers from OpenSSL's random generator and formats 16 random bytes as a version 4 UUID.
 */
#include "korvalen/platform/random.h"

#include <openssl/rand.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace korvalen::platform {

void SystemRandom::Fill(std::span<uint8_t> out) {
  // RAND_bytes takes an int length; larger requests are served in slices.
  while (!out.empty()) {
    const size_t n = std::min<size_t>(out.size(), INT_MAX);
    // RAND_bytes returns 1 on success only. Fill has no way to report an error, so the process
    // stops before a caller can use unfilled bytes.
    if (RAND_bytes(out.data(), static_cast<int>(n)) != 1) {
      std::fputs("korvalen: the random source failed\n", stderr);
      std::abort();
    }
    out = out.subspan(n);
  }
}

std::string NewUuid(Random& random) {
  std::array<uint8_t, 16> bytes;
  random.Fill(bytes);
  // Keeps the low four bits: 0xAB becomes 0x4B.
  bytes[6] = (bytes[6] & 0x0f) | 0x40;  // version 4
  // Keeps the low six bits: 0xFF becomes 0xBF.
  bytes[8] = (bytes[8] & 0x3f) | 0x80;  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0f]);
  }
  return text;
}

}  // namespace korvalen::platform
