// Procedures of events: creating one, changing its details, and changing single occurrences and
// the dated rules of a series. Each stores exactly the details the shared planning effect
// (korvalen/time/planning_effects.h) gives, the same the client's outbox shows at once.
#pragma once

#include "korvalen/server/rpc/procedure.h"

namespace korvalen::server {

// Most event ids one list_event_exceptions call takes.
inline constexpr size_t kMaxEventsPerExceptionList = 10000;

// create_event, update_event, set_event_instance, cancel_event_instance, restore_event_instance,
// event_rule_set, event_rule_delete and list_event_exceptions.
void RegisterEventProcedures(ProcedureRegistry& procedures);

}  // namespace korvalen::server
