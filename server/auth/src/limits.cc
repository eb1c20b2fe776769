/*
 * Limits repeated attempts in two ways. RateLimiter counts calls per key in memory under a mutex,
 * so its counts end with the process. The other functions keep failures and locks per user and
 * purpose in the database, within the caller's transaction: check the lock first, then record a
 * failure or clear the row on success.
 */
#include "korvalen/server/auth/limits.h"

namespace korvalen::server {

bool RateLimiter::Allow(const std::string& key, int limit, std::chrono::seconds window) {
  const TimePoint now = clock_.Now();
  std::lock_guard lock(mu_);
  if (now - last_prune_ > std::chrono::minutes(10)) {
    // Drops only buckets whose window is over, so pruning gives nobody extra tries.
    std::erase_if(buckets_,
                  [&](const auto& kv) { return now - kv.second.start >= kv.second.window; });
    last_prune_ = now;
  }
  Bucket& b = buckets_[key];
  // The window is fixed from its first call; refused calls still count but do not prolong it.
  if (b.count == 0 || now - b.start >= b.window) b = Bucket{now, window, 0};
  return ++b.count <= limit;
}

Status CheckAttemptLock(Tx& tx, const std::string& user_id, std::string_view purpose,
                        TimePoint now) {
  const auto row =
      tx.QueryOne("SELECT locked_until FROM attempt_locks WHERE user_id = ? AND purpose = ?",
                  {user_id, purpose});
  // Comparing as text relies on FormatTime giving strings that sort by time. At exactly
  // locked_until the lock is over.
  if (row && !row->IsNull(0) && row->Text(0) > FormatTime(now)) return Status("TOO_MANY");
  return Status::Ok();
}

void RecordFailedAttempt(Tx& tx, const std::string& user_id, std::string_view purpose,
                         TimePoint now) {
  const auto row = tx.QueryOne(
      "SELECT failures, window_start FROM attempt_locks WHERE user_id = ? AND purpose = ?",
      {user_id, purpose});
  int64_t failures = 1;
  std::string window_start = FormatTime(now);
  if (row && row->Text(1) > FormatTime(now - kLockDuration)) {
    failures = row->Int(0) + 1;
    window_start = row->Text(1);
  }
  std::optional<std::string> locked_until;
  // The count restarts with the lock, so a full set of tries is available once it ends.
  if (failures >= kAttemptsBeforeLock) {
    locked_until = FormatTime(now + kLockDuration);
    failures = 0;
    window_start = FormatTime(now);
  }
  tx.Exec(
      "INSERT INTO attempt_locks (user_id, purpose, failures, window_start, locked_until) "
      "VALUES (?, ?, ?, ?, ?) ON CONFLICT (user_id, purpose) DO UPDATE SET "
      "failures = excluded.failures, window_start = excluded.window_start, "
      "locked_until = excluded.locked_until",
      {user_id, purpose, failures, window_start, locked_until});
}

void ClearFailedAttempts(Tx& tx, const std::string& user_id, std::string_view purpose) {
  tx.Exec("DELETE FROM attempt_locks WHERE user_id = ? AND purpose = ?", {user_id, purpose});
}

}  // namespace korvalen::server
