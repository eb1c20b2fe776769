/*
 * Turns bearer tokens into callers and keeps session rows, refresh tokens and token answers in
 * step. A request's token first becomes a Caller from its signed claims alone; LoadAccountState
 * then checks that caller against the database, which is where an ended session shows.
 * StartSession only writes the session row, and IssueTokens reads that row back, so it has to run
 * later in a transaction that can see it. EndSession closes the session together with its refresh
 * tokens. The remaining functions check or normalise text and touch no storage.
 */
#include "korvalen/server/auth/session.h"

#include "korvalen/server/base/encoding.h"

namespace korvalen::server {
namespace {

// Drops the milliseconds, because JWT times are whole seconds here: 1999 ms after the epoch gives
// 1.
int64_t Seconds(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

// Has three outcomes: no header gives an ok result holding an empty optional (an anonymous
// request), a malformed header or bad token gives an error, and a good token gives the caller.
// Code that needs a signed-in user must test the optional as well as ok().
Result<std::optional<Caller>> ReadCaller(const HttpRequest& request, const Services& services) {
  const std::string& auth = request.Header("authorization");
  if (auth.empty()) return std::optional<Caller>();
  constexpr std::string_view kBearer = "bearer ";
  // The scheme matches in any letter case. The prefix is 7 characters, so "Bearer " with nothing
  // after it is refused by the size test.
  if (auth.size() <= kBearer.size() || Lower(auth.substr(0, kBearer.size())) != kBearer) {
    return Status("UNAUTHORIZED", "expected a bearer token");
  }
  auto caller = CallerFromToken(std::string_view(auth).substr(kBearer.size()), services);
  if (!caller.ok()) return caller.status();
  return std::optional<Caller>(std::move(*caller));
}

Result<Caller> CallerFromToken(std::string_view token, const Services& services) {
  auto claims = VerifyJwt(token, services.keys.token_key, services.clock.Now());
  if (!claims.ok()) {
    // Expiry keeps its own code so a client can tell it from a bad token; the other verification
    // failures share one answer.
    return claims.status().code() == "JWT_EXPIRED" ? Status("JWT_EXPIRED")
                                                   : Status("UNAUTHORIZED", "invalid token");
  }
  const auto& c = *claims;
  // Each contains() must come before its [], since indexing a const JSON object with a missing key
  // is undefined in nlohmann::json.
  if (!c.contains("sub") || !c["sub"].is_string() || !c.contains("session_id") ||
      !c["session_id"].is_string() || !c.contains("exp") || !c["exp"].is_number_integer()) {
    return Status("UNAUTHORIZED", "invalid token");
  }
  // A token without "aal" counts as "aal1", the level StartSession gives a new session.
  return Caller{c["sub"], c["session_id"], c.value("aal", "aal1"), c.value("email", ""),
                TimePoint(std::chrono::seconds(c["exp"].get<int64_t>()))};
}

// Returns nullopt when the session has ended or belongs to another user, even if the token itself
// is still valid. A deleted account is not nullopt: it comes back with its flag set.
std::optional<AccountState> LoadAccountState(Tx& tx, const Caller& caller) {
  const auto row = tx.QueryOne(
      "SELECT u.approved, u.deleted_at, u.is_admin, "
      "(SELECT COUNT(*) FROM mfa_factors f WHERE f.user_id = u.id AND f.status = 'verified') "
      "FROM sessions s JOIN users u ON u.id = s.user_id "
      "WHERE s.id = ? AND s.user_id = ? AND s.ended_at IS NULL",
      {caller.session_id, caller.user_id});
  if (!row) return std::nullopt;
  return AccountState{row->Bool(0), !row->IsNull(1), row->Bool(2), row->Int(3) > 0};
}

std::string StartSession(Tx& tx, const Services& services, const std::string& user_id,
                         const std::string& method, const HttpRequest& request) {
  const std::string id = services.random.Uuid();
  const std::string now = FormatTime(services.clock.Now());
  // Both times start equal; IssueTokens later moves refreshed_at. The user agent is cut to 512
  // bytes because the client chooses its length.
  tx.Exec(
      "INSERT INTO sessions (id, user_id, aal, method, created_at, refreshed_at, user_agent, ip) "
      "VALUES (?, ?, 'aal1', ?, ?, ?, ?, ?)",
      {id, user_id, method, now, now, request.Header("user-agent").substr(0, 512),
       request.remote_ip});
  return id;
}

// Takes user, level and method from the session row instead of parameters, so a change to the row
// shows in the next token.
nlohmann::json IssueTokens(Tx& tx, const Services& services, const std::string& session_id) {
  const TimePoint now = services.clock.Now();
  const auto row = tx.QueryOne(
      "SELECT s.user_id, s.aal, s.method, s.created_at, u.email FROM sessions s "
      "JOIN users u ON u.id = s.user_id WHERE s.id = ?",
      {session_id});
  if (!row) throw StoreError(StoreError::Kind::kOther, "session vanished while issuing tokens");
  const std::string user_id = row->Text(0);
  const int64_t iat = Seconds(now);
  const int64_t exp = iat + services.settings.access_token_ttl.count();
  // "iat" moves with each issue, while the "amr" timestamp stays at the session's creation. That
  // column must hold text ParseTime accepts, as StartSession writes it.
  const nlohmann::json claims = {
      {"iss", "korvalen"},
      {"sub", user_id},
      {"aud", "authenticated"},
      {"role", "authenticated"},
      {"email", row->Text(4)},
      {"aal", row->Text(1)},
      {"session_id", session_id},
      {"amr", {{{"method", row->Text(2)}, {"timestamp", Seconds(*ParseTime(row->Text(3)))}}}},
      {"iat", iat},
      {"exp", exp},
  };
  // 24 bytes become 32 base64url characters.
  const std::string refresh = services.random.Token(24);
  const std::string now_text = FormatTime(now);
  // Must run before the insert below, or it would revoke the new token too. Afterwards the new
  // token is the session's only unrevoked one.
  tx.Exec("UPDATE refresh_tokens SET revoked_at = ? WHERE session_id = ? AND revoked_at IS NULL",
          {now_text, session_id});
  // Only the hash is stored, so the plain refresh token exists only in the returned JSON.
  tx.Exec("INSERT INTO refresh_tokens (token_hash, session_id, created_at) VALUES (?, ?, ?)",
          {Sha256Hex(refresh), session_id, now_text});
  tx.Exec("UPDATE sessions SET refreshed_at = ? WHERE id = ?", {now_text, session_id});
  return {{"access_token", SignJwt(claims, services.keys.token_key)},
          {"token_type", "bearer"},
          {"expires_in", services.settings.access_token_ttl.count()},
          {"expires_at", exp},
          {"refresh_token", refresh},
          {"user", UserJson(tx, user_id).value_or(nullptr)}};
}

std::optional<nlohmann::json> UserJson(Tx& tx, const std::string& user_id) {
  const auto u = tx.QueryOne(
      "SELECT id, email, email_confirmed_at, created_at, last_sign_in_at, display_name, lang "
      "FROM users WHERE id = ?",
      {user_id});
  if (!u) return std::nullopt;
  // Starts as an explicit array so that a user without factors gets [] and not null.
  nlohmann::json factors = nlohmann::json::array();
  // The id breaks ties between equal creation times, which keeps the order stable. Unverified
  // factors are listed too, with their status.
  for (const Row& f : tx.Query("SELECT id, friendly_name, status, created_at FROM mfa_factors "
                               "WHERE user_id = ? ORDER BY created_at, id",
                               {user_id})) {
    factors.push_back({{"id", f.Text(0)},
                       {"factor_type", "totp"},
                       {"friendly_name", f.Opt(1) ? nlohmann::json(*f.Opt(1)) : nullptr},
                       {"status", f.Text(2)},
                       {"created_at", f.Text(3)},
                       {"updated_at", f.Text(3)}});
  }
  const auto opt = [](const std::optional<std::string>& v) {
    return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
  };
  return nlohmann::json{
      {"id", u->Text(0)},
      {"aud", "authenticated"},
      {"role", "authenticated"},
      {"email", u->Text(1)},
      {"email_confirmed_at", opt(u->Opt(2))},
      {"confirmed_at", opt(u->Opt(2))},
      {"created_at", u->Text(3)},
      {"updated_at", u->Text(3)},
      {"last_sign_in_at", opt(u->Opt(4))},
      {"app_metadata", {{"provider", "email"}, {"providers", {"email"}}}},
      {"user_metadata", {{"display_name", opt(u->Opt(5))}, {"lang", u->Text(6)}}},
      {"factors", factors},
  };
}

// Calling it again changes nothing: the IS NULL conditions keep the first end and revocation
// times.
void EndSession(Tx& tx, const std::string& session_id, TimePoint now) {
  const std::string t = FormatTime(now);
  tx.Exec("UPDATE sessions SET ended_at = ? WHERE id = ? AND ended_at IS NULL", {t, session_id});
  tx.Exec("UPDATE refresh_tokens SET revoked_at = ? WHERE session_id = ? AND revoked_at IS NULL",
          {t, session_id});
}

bool IsValidEmail(std::string_view e) {
  if (e.size() > 320 || e.size() < 3) return false;
  const size_t at = e.find('@');
  // Exactly one "@" is allowed, and not in first place.
  if (at == 0 || at == std::string_view::npos || e.find('@', at + 1) != std::string_view::npos) {
    return false;
  }
  const std::string_view domain = e.substr(at + 1);
  const size_t dot = domain.rfind('.');
  if (dot == 0 || dot == std::string_view::npos || dot + 1 == domain.size()) return false;
  // The unsigned type matters: as negative chars, bytes above 0x7f would fail the c <= ' ' test,
  // and non-ASCII addresses would be refused.
  for (unsigned char c : e) {
    if (c <= ' ' || c == 0x7f || c == '<' || c == '>' || c == '"' || c == ',' || c == ';' ||
        c == '(' || c == ')' || c == '\\' || c == '[' || c == ']') {
      return false;
    }
  }
  return true;
}

// Returns nullopt for an acceptable name, otherwise the kind of problem, with length judged first.
std::optional<std::string> DisplayNameProblem(std::string_view name) {
  if (name.size() < 5 || name.size() > 40) return "length";
  if (!((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'))) {
    return "charset";
  }
  // Tracks whether the previous character was "." or "_". "ann_b" passes, while "a._bc" fails at
  // the "_" because it follows another separator.
  bool after_separator = false;
  for (size_t i = 1; i < name.size(); ++i) {
    const char c = name[i];
    if (IsAlnum(c)) {
      after_separator = false;
    } else if ((c == '.' || c == '_') && !after_separator) {
      after_separator = true;
    } else {
      return "charset";
    }
  }
  // The loop accepts a single trailing separator, as in "anna_", so the end needs its own test.
  if (after_separator) return "charset";
  return std::nullopt;
}

std::string Trim(std::string_view text) {
  const size_t b = text.find_first_not_of(" \t\r\n");
  // Text of blanks alone must leave here, since substr with npos would throw.
  if (b == std::string_view::npos) return "";
  const size_t e = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(b, e - b + 1));
}

// Changes ASCII letters only, whatever the locale, so UTF-8 bytes pass through untouched.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace korvalen::server
