// The procedures that bring a client's view of the user's data up to date: the listing
// (`list_my_core`), the stamp, the bundle, bodies, comment threads and the intake list.
#pragma once

#include "korvalen/server/rpc/procedure.h"

namespace korvalen::server {

// At most this many ids per sync_bodies call and anchors per sync_messages call.
inline constexpr size_t kMaxBodyIds = 500;
inline constexpr size_t kMaxThreadAnchors = 100;

void RegisterSyncProcedures(ProcedureRegistry& procedures);

}  // namespace korvalen::server
