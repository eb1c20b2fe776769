// The occurrence engine of repeating tasks: which dated occurrences a task's repeat rule gives,
// which of them are missed and which comes next, and what closing some of them settles.
//
// A task is its `details` object as the Backend summarises it (`status`, `due_date`, `due_at`,
// `timezone`, `rrule`, `settled_until`, `occurrences`, ...). A timed series repeats on the wall
// clock of its own zone (an unknown zone repeats in UTC); a date-only series repeats by days
// that begin at the device's local midnight. The caller passes "now" and the device zone.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "korvalen/time/instant.h"
#include "korvalen/time/zone.h"

namespace korvalen::time {

// One dated occurrence (computed, never stored).
struct Occurrence {
  std::string date;    // "YYYY-MM-DD": the day the rule put it on, its identity
  Millis due = 0;      // the moved moment if moved, else the planned one
  std::string status;  // the override's status, else "todo"
  bool moved = false;  // the override has a moved day or moment

  friend bool operator==(const Occurrence&, const Occurrence&) = default;
};

inline constexpr std::size_t kDefaultOccurrenceCap = 5000;

// "todo", "in_progress" and a missing status are open; "done" and "cancelled" are closed.
bool IsOpenStatus(std::string_view status);
// The four statuses a task or an occurrence may take.
bool IsTaskStatus(std::string_view status);
// A task is timed exactly when its `timezone` is non-empty.
bool IsTimedTask(const nlohmann::json& task);

// The occurrences of the task's rule whose days lie in [from_day, to_day], in rule order, at
// most `cap`, with overrides applied. Empty without a rule, without a due, for invalid days and
// for a rule that cannot be parsed.
std::vector<Occurrence> ExpandOccurrences(const nlohmann::json& task, std::string_view from_day,
                                          std::string_view to_day, const Zone& device,
                                          std::size_t cap = kDefaultOccurrenceCap);

// The day from which the engine looks for open occurrences: the due day, moved forward to
// `settled_until` when that is later. nullopt without a due.
std::optional<std::string> SettledAnchor(const nlohmann::json& task, const Zone& device);

// Whether a due is overdue at `now`: a timed due once it has passed; a date-only due (the local
// midnight of its day) once its day is over in the device zone. False without a due.
bool IsOverdue(std::optional<Millis> due, bool timed, Millis now, const Zone& device);

// The open, overdue occurrences from the anchor to today, plus future occurrences moved into
// the past, ascending by due. Empty unless the task repeats, its series is open and it has a due.
std::vector<Occurrence> MissedOccurrences(const nlohmann::json& task, Millis now,
                                          const Zone& device);

// The first open occurrence that is not overdue, within 400 days from today.
std::optional<Occurrence> NextOccurrence(const nlohmann::json& task, Millis now,
                                         const Zone& device);

// The `settled_until` to send when `days` get `status`: the first later day that stays open, or
// the day after the last occurrence within 400 days when none stays open. nullopt unless the
// status closes occurrences and the settled day would move forward.
std::optional<std::string> SettledUntilAfter(const nlohmann::json& task,
                                             const std::set<std::string>& days,
                                             std::string_view status, Millis now,
                                             const Zone& device);

// True when giving `days` the closing `status` closes every remaining occurrence of a finite
// rule (one with UNTIL or COUNT), so the whole series is done.
bool SeriesCompletedBy(const nlohmann::json& task, const std::set<std::string>& days,
                       std::string_view status, const Zone& device);

}  // namespace korvalen::time
