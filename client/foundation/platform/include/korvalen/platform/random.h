// Randomness for keys, nonces and ids, injected so tests can make it repeatable where that
// shows a fault. Production always uses the operating system's cryptographic source.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace korvalen::platform {

class Random {
 public:
  virtual ~Random() = default;
  // Fills `out` with cryptographically strong random bytes. Thread-safe. Aborts the process if
  // the source fails: continuing with weak keys or repeated nonces would be worse.
  virtual void Fill(std::span<uint8_t> out) = 0;
};

class SystemRandom final : public Random {
 public:
  void Fill(std::span<uint8_t> out) override;
};

// A random version 4 UUID in its usual lower-case text form.
std::string NewUuid(Random& random);

}  // namespace korvalen::platform
