// The server's source of time. Everything that expires (tokens, links, locks, rate windows) reads
// the time through a Clock passed at construction, so tests can move time instead of waiting.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace korvalen::server {

using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::milliseconds>;

class Clock {
 public:
  virtual ~Clock() = default;
  // The current wall-clock time. Thread-safe.
  virtual TimePoint Now() const = 0;
};

class SystemClock final : public Clock {
 public:
  TimePoint Now() const override;
};

// A clock that stands still until a test moves it. Thread-safe.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(TimePoint start) : ms_(start.time_since_epoch().count()) {}
  TimePoint Now() const override { return TimePoint(std::chrono::milliseconds(ms_.load())); }
  void Advance(std::chrono::milliseconds by) { ms_ += by.count(); }

 private:
  std::atomic<long long> ms_;
};

// "2026-12-16T05:41:17.123Z": fixed width, UTC, milliseconds, so text order is time order.
// (The model's wire form of instants, under the server's name.)
std::string FormatTime(TimePoint t);

// Parses an ISO 8601 instant with a date, a time with optional fraction and a "Z" or an offset
// within ±18:00, as model::ParseInstant. Returns nullopt for anything else.
std::optional<TimePoint> ParseTime(std::string_view text);

}  // namespace korvalen::server
