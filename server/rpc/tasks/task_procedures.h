// Procedures of tasks: creating one, changing its details, and closing, moving and resetting
// single occurrences of a repeating one. Each stores exactly the details the shared planning
// effect (korvalen/time/planning_effects.h) gives, the same the client's outbox shows at once.
#pragma once

#include "korvalen/server/rpc/procedure.h"

namespace korvalen::server {

// create_task, update_task_details, set_task_occurrences, move_task_occurrence,
// restore_task_occurrence and list_task_occurrences.
void RegisterTaskProcedures(ProcedureRegistry& procedures);

}  // namespace korvalen::server
