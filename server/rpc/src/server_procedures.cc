/*
 * Runs the registration helper of each feature area in turn on registries the caller owns. Each
 * helper is handed the procedure registry, and only RegisterPrefs and RegisterItemReads also
 * receive the table registry. An area left out here is not registered by this call.
 */
#include "korvalen/server/rpc/server_procedures.h"

#include "account/account_procedures.h"
#include "events/event_procedures.h"
#include "feeds/feed_procedures.h"
#include "items/item_procedures.h"
#include "lists/list_procedures.h"
#include "prefs/prefs_procedures.h"
#include "sync/item_reads.h"
#include "sync/sync_procedures.h"
#include "tasks/task_procedures.h"

namespace korvalen::server {

void RegisterServerProcedures(ProcedureRegistry& procedures, TableRegistry& tables) {
  RegisterAccountProcedures(procedures);
  RegisterPrefs(procedures, tables);
  RegisterItemProcedures(procedures);
  RegisterTaskProcedures(procedures);
  RegisterEventProcedures(procedures);
  RegisterListProcedures(procedures);
  RegisterFeedProcedures(procedures);
  RegisterSyncProcedures(procedures);
  RegisterItemReads(procedures, tables);
}

}  // namespace korvalen::server
