// Throttles for sign-in, sign-up and mail (in memory, per server process) and the 15-minute
// locks after repeated wrong codes (in the store, so every server over one database agrees).
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "korvalen/model/status.h"
#include "korvalen/server/base/clock.h"
#include "korvalen/server/store/database.h"

namespace korvalen::server {

// Counts events per key in fixed windows. Thread-safe.
class RateLimiter {
 public:
  explicit RateLimiter(Clock& clock) : clock_(clock) {}
  // Counts one event for key; false when this event is over limit within the window.
  bool Allow(const std::string& key, int limit, std::chrono::seconds window);

 private:
  struct Bucket {
    TimePoint start;
    std::chrono::seconds window;
    int count = 0;
  };
  Clock& clock_;
  std::mutex mu_;
  std::map<std::string, Bucket> buckets_;
  TimePoint last_prune_{};
};

// Wrong codes allowed within the window before a lock.
inline constexpr int kAttemptsBeforeLock = 5;
inline constexpr std::chrono::minutes kLockDuration{15};

// "TOO_MANY" while the user's purpose ("totp", "backup_code", "password") is locked, else OK.
Status CheckAttemptLock(Tx& tx, const std::string& user_id, std::string_view purpose,
                        TimePoint now);
// Counts a wrong attempt; the fifth within 15 minutes locks the purpose for 15 minutes.
void RecordFailedAttempt(Tx& tx, const std::string& user_id, std::string_view purpose,
                         TimePoint now);
void ClearFailedAttempts(Tx& tx, const std::string& user_id, std::string_view purpose);

}  // namespace korvalen::server
