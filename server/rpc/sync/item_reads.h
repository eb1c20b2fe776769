// Procedures that read single items and what surrounds them: the card, briefs, the people behind
// edits, neighbours, relations to a host, history and the session summary; and the `relations`
// table read.
#pragma once

#include "korvalen/server/rpc/procedure.h"
#include "korvalen/server/rpc/table.h"

namespace korvalen::server {

// At most this many ids per call of items_brief, item_people, neighbors and list_my_relations,
// and at most this many history rows per call.
inline constexpr size_t kMaxReadIds = 1000;
inline constexpr int64_t kMaxHistoryRows = 1000;

void RegisterItemReads(ProcedureRegistry& procedures, TableRegistry& tables);

}  // namespace korvalen::server
