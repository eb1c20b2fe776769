#include "korvalen/server/rpc/server_procedures.h"

#include "account/account_procedures.h"
#include "items/item_procedures.h"
#include "prefs/prefs_procedures.h"

namespace korvalen::server {

void RegisterServerProcedures(ProcedureRegistry& procedures, TableRegistry& tables) {
  RegisterAccountProcedures(procedures);
  RegisterPrefs(procedures, tables);
  RegisterItemProcedures(procedures);
}

}  // namespace korvalen::server
