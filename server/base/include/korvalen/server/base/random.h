// The server's source of randomness for ids, tokens, secrets and codes, passed at construction
// so tests can make it repeatable.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>

namespace korvalen::server {

class Random {
 public:
  virtual ~Random() = default;
  // Fills out with random bytes. Thread-safe.
  virtual void Fill(std::span<uint8_t> out) = 0;

  std::string Bytes(size_t n);
  // A random version-4 UUID in lower-case text form.
  std::string Uuid();
  // n random bytes as unpadded base64url: for tokens sent in links and headers.
  std::string Token(size_t n = 32);
};

// Cryptographically secure randomness (libsodium).
class SystemRandom final : public Random {
 public:
  void Fill(std::span<uint8_t> out) override;
};

// A repeatable, NOT secure stream for tests (splitmix64 from a seed).
class SeededRandom final : public Random {
 public:
  explicit SeededRandom(uint64_t seed) : state_(seed) {}
  void Fill(std::span<uint8_t> out) override;

 private:
  std::mutex mu_;
  uint64_t state_;
};

}  // namespace korvalen::server
