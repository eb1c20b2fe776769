// What the task occurrence procedures do to a task's `details`. The server's procedures and the
// client's outbox apply these same functions (see planning_effects.h), so a queued change and the
// server's answer end in the same state.
//
// Overrides are written in the Backend's spelling ({original_date, status, due_date, due_at});
// either spelling is read. The list stays ascending by original day, and an override that says
// nothing (status "todo", not moved) is never stored.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace korvalen::time {

// Gives each of `days` the status `status`, keeping their moves; moves `settled_until` forward
// to `settled_until` when given and later; sets the series status when given.
// REQUIRES: days are "YYYY-MM-DD" and statuses are task statuses (the dispatcher checks).
nlohmann::json ApplySetTaskOccurrences(nlohmann::json details, const std::vector<std::string>& days,
                                       std::string_view status,
                                       const std::optional<std::string>& settled_until,
                                       const std::optional<std::string>& series_status);

// Moves the occurrence of `original_date` to the day `due_date` (date-only tasks; moving it back
// to its own day clears the move) or the moment `due_at` (timed tasks, wire form), keeping its
// status.
nlohmann::json ApplyMoveTaskOccurrence(nlohmann::json details, std::string_view original_date,
                                       const std::optional<std::string>& due_date,
                                       const std::optional<std::string>& due_at);

// Resets the occurrence of `original_date` to the schedule and moves `settled_until` back to that
// day when it lies later, so a past occurrence that was reset counts as missed again.
nlohmann::json ApplyRestoreTaskOccurrence(nlohmann::json details, std::string_view original_date);

}  // namespace korvalen::time
