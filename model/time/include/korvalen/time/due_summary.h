// What lists, sorts and badges show of a task's due: one summary per task, cached per task state
// and minute because every row, the sort and the badge ask for it.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json_fwd.hpp>

#include "korvalen/time/instant.h"
#include "korvalen/time/zone.h"

namespace korvalen::time {

struct DueSummary {
  std::optional<Millis> due_at;  // the first missed occurrence, else the next, else none
  bool timed = false;
  bool recurring = false;
  int missed = 0;  // missed occurrences; 0 for a task that does not repeat

  friend bool operator==(const DueSummary&, const DueSummary&) = default;
};

// The summary of one task at `now`, computed afresh.
DueSummary SummarizeDue(const nlohmann::json& task, Millis now, const Zone& device);

// The wire form: {"due_at": instant or null, "timed", "recurring", "missed"}.
nlohmann::json DueSummaryToJson(const DueSummary& summary);

// Summaries of repeating tasks, kept under the task's scheduling state, the device zone and the
// current minute. When more than `capacity` entries would be held the cache starts over.
// Tasks that do not repeat are cheap and never cached. Thread-safe.
class DueSummaryCache {
 public:
  static constexpr std::size_t kDefaultCapacity = 2000;

  explicit DueSummaryCache(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  DueSummary Summarize(const nlohmann::json& task, Millis now, const Zone& device);

  std::size_t size() const;

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, DueSummary> entries_;
};

// Whether a task row counts toward the overdue badge: its status is open and it has missed
// occurrences or, not repeating, an overdue due.
bool CountsAsOverdue(const nlohmann::json& task, const DueSummary& summary, Millis now,
                     const Zone& device);

// The overdue badge over item rows ({id, type, details}): the task rows that count as overdue,
// leaving out hidden items and the user's own profile item.
int CountOverdueTasks(const nlohmann::json& rows, const std::set<std::string>& hidden_ids,
                      std::string_view profile_item_id, Millis now, const Zone& device,
                      DueSummaryCache& cache);

}  // namespace korvalen::time
