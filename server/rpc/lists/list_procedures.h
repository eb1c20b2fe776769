// Procedures of checklists: reading a list's rows and saving them whole. The rows are stored as
// sent (keys the server does not know included) once the shared checks (korvalen/lists/
// list_rows.h) accept them, so the engine's queued edit and the server refuse alike.
#pragma once

#include "korvalen/server/rpc/procedure.h"

namespace korvalen::server {

// get_list and set_list.
void RegisterListProcedures(ProcedureRegistry& procedures);

}  // namespace korvalen::server
