// Signed-in sessions: who a request acts for (from its bearer token), the account state the gate
// checks, and the issuing of access and rotating refresh tokens.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "korvalen/server/auth/services.h"
#include "korvalen/server/http/http_server.h"

namespace korvalen::server {

// Who a request acts for, from a verified access token.
struct Caller {
  std::string user_id;
  std::string session_id;
  std::string aal;  // "aal1" or "aal2"
  std::string email;
  TimePoint expires_at = {};  // when the access token stops working
};

// The caller of a request: nullopt without an Authorization header; fails with "UNAUTHORIZED"
// for a malformed or forged token and "JWT_EXPIRED" for an expired one.
Result<std::optional<Caller>> ReadCaller(const HttpRequest& request, const Services& services);
// The caller an access token names; the same failures as ReadCaller.
Result<Caller> CallerFromToken(std::string_view token, const Services& services);

// What the gate needs to know about the caller's account.
struct AccountState {
  bool approved = false;
  bool deleted = false;  // in its deletion period
  bool is_admin = false;
  bool mfa_enabled = false;  // has a verified second factor
};

// The caller's account; nullopt when the session has ended or the user is gone.
std::optional<AccountState> LoadAccountState(Tx& tx, const Caller& caller);

// Starts a session for the user and returns its id. method: "password", "email_link",
// "recovery".
std::string StartSession(Tx& tx, const Services& services, const std::string& user_id,
                         const std::string& method, const HttpRequest& request);

// A fresh access token and a fresh refresh token for the session (any earlier refresh token of
// the session stops working), as the JSON answer of sign-in:
// {access_token, token_type, expires_in, expires_at, refresh_token, user}.
nlohmann::json IssueTokens(Tx& tx, const Services& services, const std::string& session_id);

// The user object of the auth answers: {id, email, email_confirmed_at, created_at,
// last_sign_in_at, user_metadata, app_metadata, factors, ...}. nullopt when the user is gone.
std::optional<nlohmann::json> UserJson(Tx& tx, const std::string& user_id);

// Ends one session (its tokens stop working at once).
void EndSession(Tx& tx, const std::string& session_id, TimePoint now);

// Rules for what users type.
bool IsValidEmail(std::string_view email);
// nullopt when name (already trimmed) is a valid display name, else "length" or "charset":
// 5 to 40 characters; a Latin letter, then Latin letters and digits, optionally followed by
// groups of one "." or "_" and at least one letter or digit.
std::optional<std::string> DisplayNameProblem(std::string_view name);
std::string Trim(std::string_view text);
std::string Lower(std::string_view text);

}  // namespace korvalen::server
