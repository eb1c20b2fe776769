// Helpers shared by the files of the auth endpoints; not for use outside server/auth.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvalen/server/auth/services.h"
#include "korvalen/server/auth/session.h"
#include "korvalen/server/http/http_server.h"

namespace korvalen::server {

// An auth failure: {code, message}; "error_code" repeats the code for clients that read that name.
HttpResponse Fail(int status, const std::string& code, const std::string& message);
// The answer for a failed store transaction.
HttpResponse FromStatus(const Status& s);
// The body as a JSON object within the message bounds (an empty body is {}); otherwise
// "BAD_JSON:<why>" ("object" when it is JSON but not an object).
Result<nlohmann::json> JsonBody(const HttpRequest& r);
// The string member key of o, or "" when absent or not a string.
std::string Str(const nlohmann::json& o, const char* key);
std::string CaptchaToken(const nlohmann::json& body);
// The 400 answer for a body JsonBody refused.
HttpResponse BadJson(const Status& why);
HttpResponse WeakPassword(const std::vector<std::string>& reasons);

// The caller of a request that needs a live session, or the 401 answer.
struct SessionCaller {
  std::optional<Caller> caller;
  HttpResponse failure;
};
SessionCaller RequireSession(const HttpRequest& r, Services& s);

}  // namespace korvalen::server
