// The REST front of the procedures and readable tables under /rest/v1:
//   POST /rest/v1/rpc/<name>  one JSON object of "p_" arguments in, JSON out
//   GET  /rest/v1/<table>?select=a,b&<column>=eq.<value>&order=<column>.asc&limit=<n>
// Every call passes the gate: caller, account state, second factor, rights and arguments are
// checked before the body runs. Failures answer {code, message} with message "CODE[:detail]".
#pragma once

#include "korvalen/server/auth/services.h"
#include "korvalen/server/http/http_server.h"
#include "korvalen/server/rpc/procedure.h"
#include "korvalen/server/rpc/table.h"

namespace korvalen::server {

class RpcApi {
 public:
  RpcApi(Services& services, const ProcedureRegistry& procedures, const TableRegistry& tables);

  HttpResponse Call(const HttpRequest& request, const std::string& name);
  HttpResponse ReadTable(const HttpRequest& request, const std::string& table);

 private:
  Services& s_;
  const ProcedureRegistry& procedures_;
  const TableRegistry& tables_;
};

// The HTTP status for a failure code: BAD_ARG 400, UNAUTHORIZED 401, FORBIDDEN/NOT_APPROVED/
// MFA_REQUIRED 403, NOT_FOUND 404, CONFLICT 409, TOO_MANY/RATE_LIMITED 429, INTERNAL 500, ...
int HttpStatusOf(const std::string& code);
// {code, message, details, hint} for a failure.
HttpResponse RpcError(const Status& status);

}  // namespace korvalen::server
