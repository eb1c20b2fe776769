/*
 * Builds the JSON failure answers of the auth endpoints and reads their bodies and sessions.
 * JsonBody reports a refusal as a Status that BadJson turns into the 400 answer, and Str reads a
 * member of the wrong kind as empty instead of throwing. RequireSession checks the bearer token
 * first and the store second, so a token whose session has ended is refused even before it
 * expires.
 */
#include "auth_internal.h"

#include "korvalen/model/bounded_json.h"

namespace korvalen::server {

using nlohmann::json;

HttpResponse Fail(int status, const std::string& code, const std::string& message) {
  return HttpResponse::Json(status, {{"code", code}, {"error_code", code}, {"message", message}});
}

HttpResponse FromStatus(const Status& s) {
  if (s.code() == "CONFLICT")
    return Fail(409, "conflict", "The request collided with another one; try again.");
  if (s.code() == "TOO_MANY") return Fail(429, "TOO_MANY", "TOO_MANY:15 minutes");
  return Fail(500, "unexpected_failure", "The server could not complete the request.");
}

Result<json> JsonBody(const HttpRequest& r) {
  if (r.body.empty()) return json::object();
  auto body = model::ParseBoundedJson(r.body, model::kMessageBounds);
  // ok() is tested first because the value exists only on success.
  if (body.ok() && !body->is_object()) return Status("BAD_JSON", "object");
  return body;
}

std::string Str(const json& o, const char* key) {
  const auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string CaptchaToken(const json& body) {
  return Str(body, "captcha_token");
}

HttpResponse BadJson(const Status& why) {
  return Fail(400, "bad_json", "The body must be one JSON object (" + why.message() + ").");
}

HttpResponse WeakPassword(const std::vector<std::string>& reasons) {
  return HttpResponse::Json(
      422, {{"code", "weak_password"},
            {"error_code", "weak_password"},
            {"message",
             "Password: at least 8 characters with a lowercase and an uppercase letter, "
             "a digit and a symbol"},
            {"reasons", reasons},
            {"weak_password", {{"reasons", reasons}}}});
}

SessionCaller RequireSession(const HttpRequest& r, Services& s) {
  auto caller = ReadCaller(r, s);
  // Covers both a refused token and a request without a caller; only an expired token gets its own
  // code.
  if (!caller.ok() || !*caller) {
    const bool expired = !caller.ok() && caller.status().code() == "JWT_EXPIRED";
    return {std::nullopt,
            Fail(401, expired ? "session_expired" : "no_authorization",
                 expired ? "The access token has expired." : "A valid bearer token is needed.")};
  }
  bool live = false;
  Status st = s.db.Run(TxMode::kRead, [&](Tx& tx) {
    live = LoadAccountState(tx, **caller).has_value();
    return Status::Ok();
  });
  // A store failure is answered as such, so it is not mistaken for an ended session.
  if (!st.ok()) return {std::nullopt, FromStatus(st)};
  if (!live) return {std::nullopt, Fail(401, "session_not_found", "The session has ended.")};
  return {**caller, {}};
}

}  // namespace korvalen::server
