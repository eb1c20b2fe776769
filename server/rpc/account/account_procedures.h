// Procedures about the caller's own account: status, display names, legal documents, sign-in
// places, version policy, backup codes, password check and account deletion. The /login-place
// endpoint that redeems sign-in tickets is declared in server_procedures.h.
#pragma once

#include "korvalen/model/session.h"
#include "korvalen/server/auth/services.h"
#include "korvalen/server/http/http_server.h"
#include "korvalen/server/rpc/procedure.h"

namespace korvalen::server {

void RegisterAccountProcedures(ProcedureRegistry& registry);

// The caller's status record as `my_status` answers it: {approved, deleted_at, legal_needed,
// is_admin, display_name, trusted_only, profile_item_id, profile_visibility, profile_searchable,
// email}; null when the user is gone. REQUIRES: the procedure's need is at least kUser.
nlohmann::json StatusRecord(CallContext& c);

// The account's part of a session block, the same in every read that answers one: the status
// record and, for an administrator, the number of accounts waiting for approval (null for
// anyone else). REQUIRES: the procedure's need is at least kUser.
void FillSessionAccount(CallContext& c, model::SessionBlock& session);

}  // namespace korvalen::server
