// The calls behind changing when one occurrence, a whole event or "this and following" happens:
// a drag on the grid, the occurrence menu and the series dialogs. Pure decisions; the engine
// reads the event, calls these and sends what they give through the outbox. Instance and rule
// procedures always go with a null expected version.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "korvalen/model/status.h"
#include "korvalen/time/event_effects.h"
#include "korvalen/time/event_series.h"
#include "korvalen/time/instant.h"
#include "korvalen/time/zone.h"

namespace korvalen::events {

// A Backend procedure and its arguments.
struct ProcedureCall {
  std::string fn;
  nlohmann::json args;
};

// One occurrence of a series named by its key "<id>#<day>" (all-day) or "<id>#<planned start>".
struct OccurrenceRef {
  std::string event_id;
  time::OccurrenceKey key;
  std::string day;              // the calendar day of the occurrence in the event's zone
  time::Millis planned_start;   // an all-day occurrence: the device-local midnight of its day
};

// Reads `occ_key` of event `id` with `details`. Fails with "BAD_ARG:occKey" for a key of another
// event, a key without a day or instant, or the key of a non-repeating event (its bare id).
Result<OccurrenceRef> ParseOccurrenceKey(std::string_view id, std::string_view occ_key,
                                         const nlohmann::json& details, const time::Zone& device);

// New times picked on screen. For an all-day pick `end` is the midnight after the last day, as
// the grid draws it.
struct PickedTimes {
  time::Millis start = 0;
  std::optional<time::Millis> end;
  bool all_day = false;
};

// The times to store: all-day picks as device-local days, timed ones as instants.
time::EventTimes StoredTimes(const PickedTimes& picked, const time::Zone& device);

// set_event_instance for the occurrence: new times when given (days for a day key, instants for
// an instant key), its own title and place when given ("" clears them back to the series').
ProcedureCall SetInstanceCall(const OccurrenceRef& occ, const std::optional<PickedTimes>& times,
                              const std::optional<std::string>& title,
                              const std::optional<std::string>& location,
                              const time::Zone& device);
// cancel_event_instance / restore_event_instance.
ProcedureCall CancelInstanceCall(const OccurrenceRef& occ);
ProcedureCall RestoreInstanceCall(const OccurrenceRef& occ);

// update_event moving a non-repeating event to `picked.start`, keeping its length (in days for
// an all-day event). Turning a timed event all-day keeps its day count; an all-day event made
// timed lasts an hour in `viewer_zone`.
ProcedureCall MoveEventCall(const std::string& id, const nlohmann::json& details,
                            const PickedTimes& picked, std::string_view viewer_zone,
                            const time::Zone& device);

// A task dropped on the grid: an occurrence of a repeating task (`occ_date`) moves with
// move_task_occurrence, any other task changes its due; a timed task lands on the 15-minute slot
// of the drop, a task without time on the drop's local day.
ProcedureCall MoveTaskCall(const std::string& id, const nlohmann::json& details,
                           const std::optional<std::string>& occ_date, const PickedTimes& picked,
                           const time::Zone& device);

// The series changes of the occurrence menu and of a drop with "this and following".
enum class FollowingAction { kEdit, kCancel };
// kEdit splits at the occurrence with `times` (the occurrence's own when none); kCancel ends the
// series before it. Fails with "BAD_ARG:occKey" when the event does not repeat.
Result<time::SeriesChange> PlanFollowing(const nlohmann::json& details, const OccurrenceRef& occ,
                                         FollowingAction action,
                                         const std::optional<PickedTimes>& times,
                                         std::string rule_id, std::string_view today,
                                         const time::Zone& device);

// The arguments of event_rule_set for `change` on event `id`.
nlohmann::json RuleSetArgs(const std::string& id, const time::EventRuleSet& change);

// {plan, pastFrom, dropped, confirm}: what the screen holds until it commits; `confirm` when the
// series dialog must ask first (the change reaches into the past or drops exceptions).
nlohmann::json PlanAnswer(const std::string& id, const time::SeriesChange& change);
// [{day, cancelled}].
nlohmann::json DroppedJson(const time::RuleChangeImpact& impact);

// The call a committed plan sends. Fails with "BAD_ARG:plan" for anything but an event_rule_set
// plan of event `id`.
Result<ProcedureCall> CallOfPlan(const std::string& id, const nlohmann::json& plan);

}  // namespace korvalen::events
