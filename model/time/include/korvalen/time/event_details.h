// What create_event and update_event do to an event's `details`. The server stores exactly these
// details and the client's outbox shows them at once (see planning_effects.h).
//
// An event is never a mixture: an all-day event has days (`start_date`, `end_date`) and no
// moments or zone; a timed one has moments (`starts_at`, `ends_at`) and a zone or none.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "korvalen/model/status.h"
#include "korvalen/time/event_effects.h"

namespace korvalen::time {

// Longest repeat rule an event stores, in characters.
inline constexpr std::size_t kMaxEventRuleLength = 1000;
// Longest location text, in UTF-16 code units.
inline constexpr std::size_t kMaxLocationLength = 500;

// True for a rule an event may store (IsAcceptedRepeatRule with kMaxEventRuleLength).
bool IsAcceptedEventRule(std::string_view rrule);
// True for a location of at most kMaxLocationLength UTF-16 code units.
bool IsLocationText(std::string_view text);

// The fields one call sets (nullopt: unchanged) or clears. REQUIRES: values are checked (days
// "YYYY-MM-DD", instants in wire form, a valid zone, an accepted rule or "" for repeat off, a
// location of an accepted length, status "confirmed" or "cancelled") and no field is both set and
// cleared.
struct EventDetailsChange {
  std::optional<bool> is_all_day;
  EventTimes times;
  std::optional<std::string> timezone;
  std::optional<std::string> rrule;  // "" turns repeating off
  std::optional<std::string> location_text;
  std::optional<std::string> status;
  std::set<std::string> clear;  // among ends_at, end_date, location_text, rrule
};

// The details of a new event: the given fields, the others null; not all-day and "confirmed"
// unless given; no rules and no exceptions. Fails like ApplyEventDetailsChange.
Result<nlohmann::json> NewEventDetails(const EventDetailsChange& change);

// The details after `change`. Switching between timed and all-day clears the other kind's fields
// (and the zone when becoming all-day). A real change of the times, the zone, the rule or the kind
// of a series with dated rules drops those rules: the event then repeats by its own rule, or not
// at all. A zone given for an all-day event is not kept.
// Fails with "BAD_ARG:p_starts_at" / "BAD_ARG:p_start_date" for times of the other kind, or for a
// switch without the new kind's start; "BAD_ARG:p_ends_at" / "BAD_ARG:p_end_date" for an end
// before the start. `details` is left unchanged on failure.
Result<nlohmann::json> ApplyEventDetailsChange(nlohmann::json details,
                                               const EventDetailsChange& change);

}  // namespace korvalen::time
