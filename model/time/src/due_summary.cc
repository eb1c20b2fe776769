/*
 * Works out when a task is due, how many of its occurrences were missed and how many rows of a
 * list are overdue. SummarizeDue does the calculation, and DueSummaryCache puts a lookup in front
 * of it for repeating tasks, keyed by text built from the task, the minute and the device zone.
 * CountOverdueTasks sends the details of the rows it does not skip through that cache and lets
 * CountsAsOverdue judge each summary.
 */
#include "korvalen/time/due_summary.h"

#include <nlohmann/json.hpp>

#include "json_fields.h"
#include "korvalen/time/task_occurrences.h"

namespace korvalen::time {
namespace {

using internal::Text;
using nlohmann::json;

// Every field the summary of a repeating task depends on, plus the minute and the device zone
// (date-only dues begin at the device's midnight).
std::string CacheKey(const json& task, Millis now, const Zone& device) {
  std::string key;
  key.reserve(160);
  for (const char* field : {"rrule", "due_date", "due_at", "timezone", "settled_until", "status"}) {
    key += Text(task, field);
    // The separator follows empty fields too, so the same text in two different fields gives two
    // different keys.
    key += '\x1f';
  }
  if (const json* overrides = internal::Array(task, "occurrences");
      overrides && !overrides->empty()) {
    key += overrides->dump();
  }
  key += '\x1f';
  // Rounds down on both sides of zero: now = -1 gives -1, where plain division would give 0 and
  // share a key with the first minute after the epoch.
  key += std::to_string(now >= 0 ? now / kMinute : (now - kMinute + 1) / kMinute);
  key += '\x1f';
  key += device.name();
  return key;
}

bool Repeats(const json& task) {
  return !Text(task, "rrule").empty();
}

}  // namespace

DueSummary SummarizeDue(const json& task, Millis now, const Zone& device) {
  DueSummary summary;
  summary.timed = IsTimedTask(task);
  if (!Repeats(task)) {
    // A readable due_date wins over due_at.
    if (const auto day = internal::DayPrefix(Text(task, "due_date"))) {
      summary.due_at = LocalMidnight(*day, device);
    } else {
      summary.due_at = internal::InstantField(task, "due_at");
    }
    return summary;
  }
  summary.recurring = true;
  const std::vector<Occurrence> missed = MissedOccurrences(task, now, device);
  summary.missed = static_cast<int>(missed.size());
  if (!missed.empty()) {
    // A missed occurrence takes precedence over the upcoming one; with neither, due_at stays
    // empty.
    summary.due_at = missed.front().due;
  } else if (const auto next = NextOccurrence(task, now, device)) {
    summary.due_at = next->due;
  }
  return summary;
}

json DueSummaryToJson(const DueSummary& summary) {
  return json{{"due_at", summary.due_at ? json(FormatInstant(*summary.due_at)) : json(nullptr)},
              {"timed", summary.timed},
              {"recurring", summary.recurring},
              {"missed", summary.missed}};
}

DueSummary DueSummaryCache::Summarize(const json& task, Millis now, const Zone& device) {
  if (!Repeats(task)) return SummarizeDue(task, now, device);
  std::string key = CacheKey(task, now, device);
  {
    std::lock_guard lock(mutex_);
    if (const auto it = entries_.find(key); it != entries_.end()) return it->second;
  }
  // The lock is not held during the calculation, so two threads may work out the same key; emplace
  // then keeps the entry that came first.
  const DueSummary summary = SummarizeDue(task, now, device);
  std::lock_guard lock(mutex_);
  // A full map is emptied as a whole, which costs recalculation but changes no result.
  if (entries_.size() >= capacity_) entries_.clear();
  entries_.emplace(std::move(key), summary);
  return summary;
}

std::size_t DueSummaryCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

bool CountsAsOverdue(const json& task, const DueSummary& summary, Millis now, const Zone& device) {
  if (!IsOpenStatus(Text(task, "status"))) return false;
  // The due_at of a series may be an upcoming date, so the missed count decides here.
  if (summary.recurring) return summary.missed > 0;
  return IsOverdue(summary.due_at, summary.timed, now, device);
}

int CountOverdueTasks(const json& rows, const std::set<std::string>& hidden_ids,
                      std::string_view profile_item_id, Millis now, const Zone& device,
                      DueSummaryCache& cache) {
  if (!rows.is_array()) return 0;
  int count = 0;
  for (const json& row : rows) {
    if (Text(row, "type") != "task") continue;
    const std::string_view id = Text(row, "id");
    if (id == profile_item_id || hidden_ids.contains(std::string(id))) continue;
    const auto details = row.find("details");
    if (details == row.end()) continue;
    if (CountsAsOverdue(*details, cache.Summarize(*details, now, device), now, device)) ++count;
  }
  return count;
}

}  // namespace korvalen::time
