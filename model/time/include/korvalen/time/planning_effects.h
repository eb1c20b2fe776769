// The one place that applies the local effect of a queued task or event procedure to an item's
// `details`: the client's outbox lays it over its copy at once and the server's procedure stores
// it, so both end in the same state. Arguments are the procedure's own ({"p_item": ...}).
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "korvalen/model/status.h"

namespace korvalen::time {

// True for the procedures handled here: create_task, update_task_details, set_task_occurrences,
// move_task_occurrence, restore_task_occurrence, create_event, update_event, set_event_instance,
// cancel_event_instance, restore_event_instance, event_rule_set and event_rule_delete.
bool HasPlanningEffect(std::string_view procedure);

// The details after `procedure` with `args`, acted at `at` (wire form; it dates `completed_at`).
// Fails with "BAD_ARG:<argument>" for an unknown argument or one of the wrong form,
// "BAD_ARG:procedure" for a procedure not handled here, and the procedure's own refusals
// (documented in task_details.h, task_effects.h and event_effects.h). `details` is left
// unchanged on failure. create_task makes new details from its arguments alone.
//
// Task arguments: p_status (todo, in_progress, done, cancelled), p_priority (1..3), days
// "YYYY-MM-DD" that exist, ISO 8601 instants (kept in wire form), p_timezone (IsValidZone),
// p_rrule (IsAcceptedTaskRule), p_title (at most model::kMaxTitleLength UTF-16 code units; the
// title lives on the item, not in the details), p_clear (update_task_details: names among
// priority, start_at, due_at, start_date, due_date, timezone, rrule; a name also set fails as
// "BAD_ARG:p_clear"), p_dates (at most kMaxOccurrenceDays). The occurrence procedures refuse a
// task without a rule ("BAD_ARG:not_recurring").
//
// Event arguments (event_details.h, event_effects.h): p_is_all_day (boolean), days, instants,
// p_timezone (IsValidZone), p_rrule (IsAcceptedEventRule; "" turns repeating off in
// update_event), p_location_text (IsLocationText), p_status (confirmed, cancelled), p_title (as
// for tasks, also an occurrence's), p_clear (update_event: names among ends_at, end_date,
// location_text, rrule; a name also set fails as "BAD_ARG:p_clear"). The occurrence procedures
// take exactly one of p_original_start and p_original_date ("BAD_ARG:p_original_start") and
// refuse a key of the other kind of series or an event that does not repeat
// (CheckOccurrenceKey). event_rule_set needs p_rrule unless it edits a rule.
Result<nlohmann::json> ApplyPlanningEffect(std::string_view procedure, const nlohmann::json& args,
                                           const nlohmann::json& details, std::string_view at);

// Most days one set_task_occurrences call names.
inline constexpr std::size_t kMaxOccurrenceDays = 1000;

}  // namespace korvalen::time
