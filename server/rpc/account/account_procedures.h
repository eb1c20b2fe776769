// Procedures about the caller's own account: status, display names, legal documents, sign-in
// places, version policy, backup codes, password check and account deletion. The /login-place
// endpoint that redeems sign-in tickets is declared in server_procedures.h.
#pragma once

#include "korvalen/server/auth/services.h"
#include "korvalen/server/http/http_server.h"
#include "korvalen/server/rpc/procedure.h"

namespace korvalen::server {

void RegisterAccountProcedures(ProcedureRegistry& registry);

}  // namespace korvalen::server
