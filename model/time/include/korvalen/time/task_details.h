// What create_task and update_task_details do to a task's `details`. The server stores exactly
// these details and the client's outbox shows them at once (see planning_effects.h), so both
// sides agree on every field, `completed_at` included.
//
// A task is never a mixture: a date-only task has days (`start_date`, `due_date`) and no
// moments or zone; a timed one has moments (`start_at`, `due_at`) in a zone (`timezone`).
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "korvalen/model/status.h"

namespace korvalen::time {

// Longest repeat rule stored, in bytes.
inline constexpr std::size_t kMaxTaskRuleBytes = 512;

// True for a rule a task may store: at most kMaxTaskRuleBytes, parsable, repeating daily,
// weekly, monthly or yearly (never more often), and not plainly impossible (days of the month
// that none of its BYMONTH months has, such as the 31st of February).
bool IsAcceptedTaskRule(std::string_view rrule);

// True for the statuses that close a task or an occurrence: done, cancelled.
bool IsClosedStatus(std::string_view status);

// The fields one call sets (nullopt: unchanged) or clears. REQUIRES: values are checked (status a
// task status, priority 1..3, days "YYYY-MM-DD", instants in wire form, a valid zone, an
// accepted rule) and no field is both set and cleared.
struct TaskDetailsChange {
  std::optional<std::string> status;
  std::optional<int> priority;
  std::optional<std::string> start_date, due_date;
  std::optional<std::string> start_at, due_at, timezone;
  std::optional<std::string> rrule;
  // Among priority, start_at, due_at, start_date, due_date, timezone, rrule.
  std::set<std::string> clear;
};

// The details of a new task: every task field, null where `change` leaves it unset (status
// "todo" by default), no overrides and no assignees. `at` is the action time (wire form).
// Fails like ApplyTaskDetailsChange.
Result<nlohmann::json> NewTaskDetails(const TaskDetailsChange& change, std::string_view at);

// `details` with `change` applied. Setting a day clears the moments and the zone; setting a
// moment or the zone clears the days. Fails with "BAD_ARG:dates" when the change sets days
// together with moments or a zone, and "BAD_ARG:p_timezone" when the task would keep a moment
// without a zone. Overrides and `settled_until` stay as they are, whatever the rule or due does.
Result<nlohmann::json> ApplyTaskDetailsChange(nlohmann::json details,
                                              const TaskDetailsChange& change, std::string_view at);

// `details` after its status became `status`: `completed_at` = `at` when an open status (todo,
// in_progress, none) became a closed one, null when a closed one became open, else unchanged.
nlohmann::json WithStatus(nlohmann::json details, std::string_view status, std::string_view at);

}  // namespace korvalen::time
