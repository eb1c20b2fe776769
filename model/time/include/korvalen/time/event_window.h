// Whether an event can have occurrences in a window of days, without expanding it: the test the
// listings use to leave out events that are over or have not begun, and that decides when an
// event is "quiet" (its last day is before today). Days are whole UTC days since 1970-01-01.
#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "korvalen/time/instant.h"

namespace korvalen::time {

struct EventDays {
  std::optional<std::int64_t> start_day;  // none without a start
  std::optional<std::int64_t> last_day;   // none for a series without an end
};

// The first day and the day after the last day an event can occupy: the end day + 1 without a
// rule; with one, the UNTIL day, or for a COUNT the later of the start moved by COUNT x INTERVAL
// periods and the day of the last occurrence (evaluated for counts up to 5 000, since months,
// years and BY-parts can skip periods), plus the event's length and 1; none for a rule without
// UNTIL or COUNT.
EventDays EventEndDay(const nlohmann::json& details);

// False when the event's last day is bounded and before the day of `from`, or when it has no
// start or starts after the day after `to`.
bool EventInWindow(const nlohmann::json& details, std::optional<Millis> from,
                   std::optional<Millis> to);

}  // namespace korvalen::time
