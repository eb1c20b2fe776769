/*
 * Builds byte strings, UUIDs and tokens on one virtual Fill, which draws either from libsodium or
 * from a repeatable generator.
 */
#include "korvalen/server/base/random.h"

#include <sodium.h>

#include "korvalen/server/base/encoding.h"

namespace korvalen::server {

std::string Random::Bytes(size_t n) {
  std::string out(n, '\0');
  Fill({reinterpret_cast<uint8_t*>(out.data()), n});
  return out;
}

std::string Random::Uuid() {
  std::string b = Bytes(16);
  // Sets version 4 and, in byte 8, the RFC variant: 0xff becomes 0x4f here and 0xbf there.
  b[6] = static_cast<char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<char>((b[8] & 0x3f) | 0x80);
  const std::string hex = HexEncode(b);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

// The length counts random bytes, not characters: 16 bytes give 22 characters.
std::string Random::Token(size_t n) {
  return Base64UrlEncode(Bytes(n));
}

void SystemRandom::Fill(std::span<uint8_t> out) {
  static const int ready = sodium_init();  // safe to call again; picks the best source once
  (void)ready;
  randombytes_buf(out.data(), out.size());
}

void SeededRandom::Fill(std::span<uint8_t> out) {
  std::lock_guard lock(mu_);
  for (auto& byte : out) {
    // Each byte takes one step of the state, so two fills of 2 bytes give the same bytes as one of
    // 4.
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    byte = static_cast<uint8_t>(z ^ (z >> 31));
  }
}

}  // namespace korvalen::server
