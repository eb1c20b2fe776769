// Every procedure and readable table of the server, registered in one place.
#pragma once

#include "korvalen/server/auth/services.h"
#include "korvalen/server/http/http_server.h"
#include "korvalen/server/rpc/procedure.h"
#include "korvalen/server/rpc/table.h"

namespace korvalen::server {

void RegisterServerProcedures(ProcedureRegistry& procedures, TableRegistry& tables);

// POST /login-place?t=<ticket>: records the device and the sign-in of a ticket made by
// login_ticket within the last 10 minutes; each ticket works once. 204, or 400 "BAD_TICKET".
HttpResponse RedeemLoginTicket(Services& services, const HttpRequest& request);

}  // namespace korvalen::server
