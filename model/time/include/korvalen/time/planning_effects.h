// The one place that applies the local effect of a queued task or event procedure to an item's
// `details`: the client's outbox lays it over its copy at once and the server's procedure stores
// it, so both end in the same state. Arguments are the procedure's own ({"p_item": ...}).
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "korvalen/model/status.h"

namespace korvalen::time {

// True for the procedures handled here: set_task_occurrences, move_task_occurrence,
// restore_task_occurrence, set_event_instance, cancel_event_instance, restore_event_instance,
// event_rule_set and event_rule_delete.
bool HasPlanningEffect(std::string_view procedure);

// The details after `procedure` with `args`. Fails with "BAD_ARG:<argument>" for an unknown
// argument or one of the wrong form, "BAD_ARG:procedure" for a procedure not handled here, and
// the procedure's own refusals (documented in task_effects.h and event_effects.h). `details`
// is left unchanged on failure.
Result<nlohmann::json> ApplyPlanningEffect(std::string_view procedure, const nlohmann::json& args,
                                           const nlohmann::json& details);

}  // namespace korvalen::time
