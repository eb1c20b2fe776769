/*
 * Routes requests under the authentication prefix to handlers and implements sign-up, sign-in,
 * token refresh, emailed links, recovery and sign-out. A handler typically checks throttles and
 * the captcha before it touches the database, does its writes in one transaction, and builds the
 * answer after that. Sign-up and recovery hand over to SendLink, whose mailed token comes back
 * through Verify; Verify and PasswordGrant both start a session and issue its first tokens, which
 * RefreshGrant later replaces. Several steps exist so that answers and timing do not show whether
 * an address is registered.
 */
#include "korvalen/server/auth/auth_api.h"

#include "auth_internal.h"
#include "korvalen/server/auth/session.h"
#include "korvalen/server/base/encoding.h"
#include "korvalen/server/base/log.h"

namespace korvalen::server {
namespace {

using nlohmann::json;

// The mail texts in SendLink state both lifetimes in words, so a change here needs the same change
// there.
constexpr auto kSignupLinkTtl = std::chrono::hours(24);
constexpr auto kRecoveryLinkTtl = std::chrono::hours(1);

}  // namespace

// The dummy has to be a real hash, because checking a malformed one would end early and take less
// time than a normal password check. It is computed once, at construction.
AuthApi::AuthApi(Services& services)
    : s_(services), dummy_hash_(HashPassword(services.random.Token(16))) {}

// Path and method must both match: a known path with another method falls through to the 404 at
// the end.
HttpResponse AuthApi::Handle(const HttpRequest& r, std::string_view sub) {
  const std::string& m = r.method;
  if (sub == "/health" && m == "GET") {
    return HttpResponse::Json(200, {{"name", "korvalen-auth"}, {"version", "0.9.77"}});
  }
  if (sub == "/signup" && m == "POST") return SignUp(r);
  if (sub == "/token" && m == "POST") return Token(r);
  if (sub == "/verify" && (m == "GET" || m == "POST")) return Verify(r);
  if (sub == "/recover" && m == "POST") return Recover(r);
  if (sub == "/logout" && m == "POST") return Logout(r);
  if (sub == "/user" && m == "GET") return GetUser(r);
  if (sub == "/user" && m == "PUT") return UpdateUser(r);
  if (sub == "/factors" && m == "POST") return Enroll(r);
  if (sub.starts_with("/factors/")) {
    // "/factors/abc/verify" leaves "abc/verify", which splits into the id "abc" and the action
    // "/verify". Without a second slash the whole rest is the id and the action is empty, the form
    // that DELETE uses.
    std::string_view rest = sub.substr(9);
    const size_t slash = rest.find('/');
    const std::string id(rest.substr(0, slash));
    const std::string_view action = slash == std::string_view::npos ? "" : rest.substr(slash);
    if (action.empty() && m == "DELETE") return Unenroll(r, id);
    if (action == "/challenge" && m == "POST") return Challenge(r, id);
    if (action == "/verify" && m == "POST") return VerifyFactor(r, id);
  }
  return Fail(404, "not_found", "No such authentication endpoint.");
}

// Asking also counts, so call this once per mail to be sent. A request refused by the minimum gap
// stops at && and does not use up the hourly allowance. Sign-up and recovery share both counters
// for an address.
bool AuthApi::EmailAllowed(const std::string& email) {
  return s_.limiter.Allow("mail-gap:" + email, 1, s_.settings.email_interval) &&
         s_.limiter.Allow("mail-hour:" + email, s_.settings.emails_per_hour, std::chrono::hours(1));
}

std::string AuthApi::AllowedRedirect(const std::string* redirect_to) const {
  if (!redirect_to || redirect_to->empty()) return "";
  for (const std::string& origin : s_.settings.allowed_origins) {
    if (origin == "*") return *redirect_to;
    // The origin must be the whole address or be followed by a slash, "?" or "#". A bare prefix
    // test would also accept a longer host name that merely begins with an allowed origin, and
    // Verify appends session tokens to this address.
    if (*redirect_to == origin || redirect_to->starts_with(origin + "/") ||
        redirect_to->starts_with(origin + "?") || redirect_to->starts_with(origin + "#")) {
      return *redirect_to;
    }
  }
  return "";
}

// The mail limits are not checked here; SignUp and Recover ask EmailAllowed first. Nothing is
// returned, so a failed store or a failed mail does not change what the client sees.
void AuthApi::SendLink(const std::string& user_id, const std::string& email,
                       const std::string& purpose, const std::string* redirect_to) {
  const std::string token = s_.random.Token(32);
  const TimePoint now = s_.clock.Now();
  // A purpose other than "signup" gets the shorter lifetime of one hour.
  const auto ttl = purpose == "signup"
                       ? std::chrono::duration_cast<std::chrono::milliseconds>(kSignupLinkTtl)
                       : std::chrono::duration_cast<std::chrono::milliseconds>(kRecoveryLinkTtl);
  // The hash is stored before the mail goes out, so a delivered link can be redeemed at once, and
  // the transaction is not held open while mail is sent.
  const Status stored = s_.db.Run(TxMode::kWrite, [&](Tx& tx) {
    tx.Exec(
        "INSERT INTO email_tokens (token_hash, user_id, purpose, created_at, expires_at) "
        "VALUES (?, ?, ?, ?, ?)",
        {Sha256Hex(token), user_id, purpose, FormatTime(now), FormatTime(now + ttl)});
    return Status::Ok();
  });
  if (!stored.ok()) return;
  std::string link = s_.settings.public_url + "/auth/v1/verify?token=" + token + "&type=" + purpose;
  // An address that is not allowed is left out and the link still works. Verify checks the address
  // again, because it travels in the link, where it can be edited.
  if (const std::string back = AllowedRedirect(redirect_to); !back.empty()) {
    link += "&redirect_to=" + PercentEncode(back);
  }
  MailMessage mail{email, "", ""};
  if (purpose == "signup") {
    mail.subject = "Confirm your korvalen account";
    mail.text = "Welcome to korvalen.\n\nFollow this link to confirm your email address:\n\n" +
                link +
                "\n\nThe link works for 24 hours. If you did not sign up, ignore this email.\n";
  } else {
    mail.subject = "Reset your korvalen password";
    mail.text = "Follow this link to choose a new korvalen password:\n\n" + link +
                "\n\nThe link works for one hour. If you did not ask for it, ignore this email.\n";
  }
  if (Status sent = s_.mailer.Send(mail); !sent.ok()) {
    LogWarn("link_mail_failed", {{"purpose", purpose}, {"reason", sent.message()}});
  }
}

// Inside the transaction the outcome is only recorded in flags; mail and answer follow once it has
// succeeded. A registered address gets the same answer as a new one, with a random id in place of
// the account's.
HttpResponse AuthApi::SignUp(const HttpRequest& r) {
  if (s_.settings.signup_disabled) return Fail(422, "signup_disabled", "Sign-up is closed.");
  auto body = JsonBody(r);
  if (!body.ok()) return BadJson(body.status());
  // Counted before the captcha check, so that refused sign-ups cost no HTTP request to the captcha
  // service.
  if (!s_.limiter.Allow("signup:" + r.remote_ip, s_.settings.sign_up_per_hour,
                        std::chrono::hours(1))) {
    return Fail(429, "over_request_rate_limit", "Too many sign-ups; wait a little.");
  }
  if (!s_.captcha.Verify(CaptchaToken(*body), r.remote_ip).ok()) {
    return Fail(400, "captcha_failed", "captcha verification process failed");
  }
  const std::string email = Lower(Trim(Str(*body, "email")));
  const std::string password = Str(*body, "password");
  if (!IsValidEmail(email))
    return Fail(400, "email_address_invalid", "The email address is not valid.");
  if (auto problems = PasswordProblems(password); !problems.empty()) return WeakPassword(problems);
  // size() counts bytes. An overlong password is reported with the same reason, "length", as one
  // that is too short.
  if (password.size() > 1024) return WeakPassword({"length"});

  // A missing "data", or one that is not an object, is read as an empty object, so all the fields
  // taken from it are optional. kNoData is static so that the reference below needs no copy.
  static const json kNoData = json::object();
  const auto data_member = body->find("data");
  const json& data =
      data_member != body->end() && data_member->is_object() ? *data_member : kNoData;
  std::optional<std::string> display_name;
  if (const std::string name = Trim(Str(data, "display_name")); !name.empty()) {
    if (auto problem = DisplayNameProblem(name)) {
      return Fail(422, "display_name_invalid", "DISPLAY_NAME_INVALID:" + *problem);
    }
    display_name = name;
  }
  std::string lang = Str(data, "lang");
  if (lang != "ru" && lang != "en" && lang != "es") lang = "en";
  std::string legal_terms, legal_privacy;
  if (data.contains("legal") && data["legal"].is_object()) {
    legal_terms = Str(data["legal"], "terms");
    legal_privacy = Str(data["legal"], "privacy");
  }

  // Hashing is slow by design, so it is done before the write transaction opens.
  const std::string hash = HashPassword(password);  // also for existing addresses: same timing
  const TimePoint now = s_.clock.Now();
  const std::string now_text = FormatTime(now);
  const std::string user_id = s_.random.Uuid();
  bool created = false, resend = false, name_taken = false;
  std::string existing_id;
  Status st = s_.db.Run(TxMode::kWrite, [&](Tx& tx) -> Status {
    // Names are compared in lower case through display_name_key, so "Maria1" and "maria1" collide.
    if (display_name &&
        tx.QueryOne("SELECT 1 FROM users WHERE display_name_key = ?", {Lower(*display_name)})) {
      name_taken = true;
      return Status::Ok();
    }
    // An existing account is left untouched: the password and name just sent are dropped. Only an
    // address that is still unconfirmed gets a new link.
    if (auto row =
            tx.QueryOne("SELECT id, email_confirmed_at FROM users WHERE email = ?", {email})) {
      existing_id = row->Text(0);
      resend = row->IsNull(1);
      return Status::Ok();
    }
    // The very first account becomes an approved administrator, since there is nobody yet who
    // could approve it.
    const bool first = !tx.QueryOne("SELECT 1 FROM users LIMIT 1");
    std::string via;
    if (first) {
      via = "first";
    } else {
      const auto open = tx.QueryOne("SELECT value FROM settings WHERE key = 'open_signup'");
      const auto cap = tx.QueryOne("SELECT value FROM settings WHERE key = 'signup_hourly_cap'");
      // Counts automatic approvals in the past hour, not sign-ups as such. With the default cap of
      // 10, a count of 9 approves this account as the tenth; at 10 the account is still created,
      // but stays unapproved.
      const int64_t opened =
          tx.QueryOne(
                "SELECT COUNT(*) FROM users WHERE approved_via = 'open_signup' AND created_at > ?",
                {FormatTime(now - std::chrono::hours(1))})
              ->Int(0);
      if (open && open->Text(0) == "1" && opened < (cap ? std::stoll(cap->Text(0)) : 10)) {
        via = "open_signup";
      }
    }
    // approved and approved_via are both derived from via, so they always agree: an empty via
    // stores false and NULL.
    tx.Exec(
        "INSERT INTO users (id, email, password_hash, display_name, display_name_key, lang, "
        "is_admin, approved, approved_via, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {user_id, email, hash, display_name,
         display_name ? std::optional<std::string>(Lower(*display_name)) : std::nullopt, lang,
         first, !via.empty(), via.empty() ? std::optional<std::string>() : via, now_text});
    const struct {
      const char* kind;
      const std::string& sent;
      const std::string& current;
    } docs[] = {{"terms", legal_terms, s_.settings.terms.version},
                {"privacy", legal_privacy, s_.settings.privacy.version}};
    // Consent is recorded only for the version now in force. If the client sent an older version
    // or none, sign-up still succeeds, but without a consent row.
    for (const auto& d : docs) {
      if (!d.current.empty() && d.sent == d.current) {
        tx.Exec(
            "INSERT INTO legal_consents (user_id, kind, version, accepted_at, via) "
            "VALUES (?, ?, ?, ?, 'signup')",
            {user_id, d.kind, d.current, now_text});
      }
    }
    created = true;
    return Status::Ok();
  });
  if (st.code() == "CONFLICT") {
    // Another sign-up took the address or the name at the same moment.
    return Fail(422, "display_name_taken", "DISPLAY_NAME_TAKEN");
  }
  if (!st.ok()) return FromStatus(st);
  if (name_taken) return Fail(422, "display_name_taken", "DISPLAY_NAME_TAKEN");
  const std::string* redirect = r.Query("redirect_to");
  // When the mail limit refuses, only the mail is skipped. For a confirmed address EmailAllowed is
  // not even called, so such a sign-up uses up none of its mail allowance.
  if (created) {
    LogInfo("user_signed_up", {{"user", user_id}});
    if (EmailAllowed(email)) SendLink(user_id, email, "signup", redirect);
  } else if (resend && EmailAllowed(email)) {
    SendLink(existing_id, email, "signup", redirect);
  }
  // The same answer whether or not the address was already registered.
  return HttpResponse::Json(
      200,
      {{"id", created ? user_id : s_.random.Uuid()},
       {"aud", "authenticated"},
       {"role", "authenticated"},
       {"email", email},
       {"created_at", now_text},
       {"confirmation_sent_at", now_text},
       {"user_metadata",
        {{"display_name", display_name ? json(*display_name) : json(nullptr)}, {"lang", lang}}},
       {"identities", json::array()}});
}

// The grant type comes from the query string and the credentials from the body. The body is parsed
// first, so broken JSON is reported ahead of an unknown grant type.
HttpResponse AuthApi::Token(const HttpRequest& r) {
  auto body = JsonBody(r);
  if (!body.ok()) return BadJson(body.status());
  const std::string* grant = r.Query("grant_type");
  if (grant && *grant == "password") return PasswordGrant(r, *body);
  if (grant && *grant == "refresh_token") return RefreshGrant(r, *body);
  return Fail(400, "unsupported_grant_type", "grant_type must be password or refresh_token");
}

HttpResponse AuthApi::PasswordGrant(const HttpRequest& r, const json& body) {
  const std::string email = Lower(Trim(Str(body, "email")));
  // One count is kept per client address and one per email. An attempt refused by the first stops
  // at || and is not counted against the email.
  if (!s_.limiter.Allow("signin:" + r.remote_ip, s_.settings.sign_in_per_5_minutes,
                        std::chrono::minutes(5)) ||
      !s_.limiter.Allow("signin-email:" + email, s_.settings.sign_in_per_5_minutes,
                        std::chrono::minutes(5))) {
    return Fail(429, "over_request_rate_limit", "Too many sign-in attempts; wait a little.");
  }
  if (!s_.captcha.Verify(CaptchaToken(body), r.remote_ip).ok()) {
    return Fail(400, "captcha_failed", "captcha verification process failed");
  }
  std::optional<Row> user;
  // The read transaction ends before the slow password check; the session is written in a second
  // one.
  Status st = s_.db.Run(TxMode::kRead, [&](Tx& tx) {
    user = tx.QueryOne("SELECT id, password_hash, email_confirmed_at FROM users WHERE email = ?",
                       {email});
    return Status::Ok();
  });
  if (!st.ok()) return FromStatus(st);
  const std::string password = Str(body, "password");
  // VerifyPassword must stay on the left of &&. Testing user first would skip the hash for unknown
  // emails and make their answers faster.
  const bool match = VerifyPassword(user ? user->Text(1) : dummy_hash_, password) && user;
  if (!match) return Fail(400, "invalid_credentials", "Invalid login credentials");
  // Checked after the password, so only someone who knows it learns that the account is
  // unconfirmed.
  if (user->IsNull(2)) return Fail(400, "email_not_confirmed", "Email not confirmed");
  json answer;
  st = s_.db.Run(TxMode::kWrite, [&](Tx& tx) {
    // Written before IssueTokens, whose answer includes the user object with last_sign_in_at.
    tx.Exec("UPDATE users SET last_sign_in_at = ? WHERE id = ?",
            {FormatTime(s_.clock.Now()), user->Text(0)});
    answer = IssueTokens(tx, s_, StartSession(tx, s_, user->Text(0), "password", r));
    return Status::Ok();
  });
  if (!st.ok()) return FromStatus(st);
  return HttpResponse::Json(200, answer);
}

// Exchanges a refresh token for a new pair in the same session. The lambda returns Ok even when it
// refuses the token and notes the reason in failure, so that ending a session is committed
// together with that refusal.
HttpResponse AuthApi::RefreshGrant(const HttpRequest&, const json& body) {
  const std::string token = Str(body, "refresh_token");
  if (token.empty())
    return Fail(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
  const TimePoint now = s_.clock.Now();
  json answer;
  std::string failure;
  Status st = s_.db.Run(TxMode::kWrite, [&](Tx& tx) -> Status {
    const auto row = tx.QueryOne(
        "SELECT t.session_id, t.revoked_at, s.ended_at FROM refresh_tokens t "
        "JOIN sessions s ON s.id = t.session_id WHERE t.token_hash = ?",
        {Sha256Hex(token)});
    // An unknown token and a token of an ended session get the same answer.
    if (!row || !row->IsNull(2)) {
      failure = "refresh_token_not_found";
      return Status::Ok();
    }
    // A replaced token still works for a short while, which covers a client that lost the answer
    // or sent two refreshes at once. With an interval of 10 seconds, a token replaced 4 seconds
    // ago yields new tokens, and one replaced 11 seconds ago ends the session. A time that cannot
    // be parsed counts as too late.
    if (!row->IsNull(1)) {
      const auto revoked = ParseTime(row->Text(1));
      if (!revoked || now - *revoked > s_.settings.refresh_reuse_interval) {
        // A token used again long after it was replaced: treat the session as stolen.
        EndSession(tx, row->Text(0), now);
        failure = "refresh_token_already_used";
        return Status::Ok();
      }
    }
    answer = IssueTokens(tx, s_, row->Text(0));
    return Status::Ok();
  });
  if (!st.ok()) return FromStatus(st);
  if (failure == "refresh_token_not_found") {
    return Fail(400, failure, "Invalid Refresh Token: Refresh Token Not Found");
  }
  if (!failure.empty()) return Fail(400, failure, "Invalid Refresh Token: Already Used");
  return HttpResponse::Json(200, answer);
}

// Redeems an emailed token: GET serves the link in the mail, POST serves clients that send JSON.
// Redeeming also signs the user in.
HttpResponse AuthApi::Verify(const HttpRequest& r) {
  std::string token, type;
  if (r.method == "GET") {
    if (const auto* t = r.Query("token")) token = *t;
    if (const auto* t = r.Query("type")) type = *t;
  } else {
    auto body = JsonBody(r);
    if (!body.ok()) return BadJson(body.status());
    // Despite its name, token_hash is handled like token: the value is hashed below before the
    // lookup, so it must be the plain token from the link.
    token = Str(*body, "token_hash").empty() ? Str(*body, "token") : Str(*body, "token_hash");
    type = Str(*body, "type");
  }
  if (type == "email") type = "signup";
  // Resolved before the first failure, because fail uses it to choose between a redirect and a
  // JSON error.
  const std::string redirect = AllowedRedirect(r.Query("redirect_to"));
  // A browser that followed a link with an allowed return address is sent back there with the
  // error in the fragment; other requests get a 403.
  const auto fail = [&](const std::string& code, const std::string& message) {
    if (r.method == "GET" && !redirect.empty()) {
      HttpResponse res{303,
                       {{"Location", redirect + "#error=access_denied&error_code=" + code +
                                         "&error_description=" + PercentEncode(message)}},
                       ""};
      return res;
    }
    return Fail(403, code, message);
  };
  if (token.empty() || (type != "signup" && type != "recovery")) {
    return fail("otp_expired", "Email link is invalid or has expired");
  }
  const TimePoint now = s_.clock.Now();
  json session;
  bool valid = false;
  Status st = s_.db.Run(TxMode::kWrite, [&](Tx& tx) -> Status {
    // Purpose, earlier use and expiry are tested in one query, so a wrong, used or expired token
    // gives the same error.
    const auto row = tx.QueryOne(
        "SELECT user_id FROM email_tokens WHERE token_hash = ? AND purpose = ? "
        "AND used_at IS NULL AND expires_at > ?",
        {Sha256Hex(token), type, FormatTime(now)});
    if (!row) return Status::Ok();
    valid = true;
    const std::string user_id = row->Text(0);
    const std::string now_text = FormatTime(now);
    // Marked as used in the transaction that found it, so one link starts one session. The next
    // update skips accounts already confirmed, which keeps their first confirmation time.
    tx.Exec("UPDATE email_tokens SET used_at = ? WHERE token_hash = ?",
            {now_text, Sha256Hex(token)});
    // Any emailed link proves the address.
    tx.Exec("UPDATE users SET email_confirmed_at = ? WHERE id = ? AND email_confirmed_at IS NULL",
            {now_text, user_id});
    tx.Exec("UPDATE users SET last_sign_in_at = ? WHERE id = ?", {now_text, user_id});
    session = IssueTokens(
        tx, s_, StartSession(tx, s_, user_id, type == "signup" ? "email_link" : "recovery", r));
    return Status::Ok();
  });
  if (!st.ok()) return FromStatus(st);
  if (!valid) return fail("otp_expired", "Email link is invalid or has expired");
  if (r.method == "GET" && !redirect.empty()) {
    // Tokens go in the fragment because browsers do not send it to the web server, which keeps
    // them out of its request logs.
    const std::string fragment =
        "#access_token=" + session["access_token"].get<std::string>() +
        "&expires_at=" + std::to_string(session["expires_at"].get<int64_t>()) +
        "&expires_in=" + std::to_string(session["expires_in"].get<int64_t>()) +
        "&refresh_token=" + session["refresh_token"].get<std::string>() +
        "&token_type=bearer&type=" + type;
    return HttpResponse{303, {{"Location", redirect + fragment}}, ""};
  }
  // A sign-up link opened without an allowed return address gets plain text for a person to read.
  // A recovery link in the same position, like a POST, falls through to the JSON with the tokens.
  if (r.method == "GET" && type == "signup") {
    return HttpResponse::Text(
        200, "Your email address is confirmed. You can sign in to korvalen now.\n");
  }
  return HttpResponse::Json(200, session);
}

// Returns the same empty object for known and unknown addresses; only a known one is sent a link.
HttpResponse AuthApi::Recover(const HttpRequest& r) {
  auto body = JsonBody(r);
  if (!body.ok()) return BadJson(body.status());
  // Uses the sign-in limit, but under its own key, so recovery requests and sign-ins are counted
  // separately.
  if (!s_.limiter.Allow("recover:" + r.remote_ip, s_.settings.sign_in_per_5_minutes,
                        std::chrono::minutes(5))) {
    return Fail(429, "over_request_rate_limit", "Too many requests; wait a little.");
  }
  if (!s_.captcha.Verify(CaptchaToken(*body), r.remote_ip).ok()) {
    return Fail(400, "captcha_failed", "captcha verification process failed");
  }
  const std::string email = Lower(Trim(Str(*body, "email")));
  if (!IsValidEmail(email))
    return Fail(400, "email_address_invalid", "The email address is not valid.");
  // Counted per address whether or not it is registered, so the answer tells nothing.
  if (!EmailAllowed(email)) {
    return Fail(429, "over_email_send_rate_limit",
                "Too many emails to this address; try again later.");
  }
  std::optional<Row> user;
  Status st = s_.db.Run(TxMode::kRead, [&](Tx& tx) {
    user = tx.QueryOne("SELECT id FROM users WHERE email = ?", {email});
    return Status::Ok();
  });
  if (!st.ok()) return FromStatus(st);
  if (user) SendLink(user->Text(0), email, "recovery", r.Query("redirect_to"));
  return HttpResponse::Json(200, json::object());
}

HttpResponse AuthApi::Logout(const HttpRequest& r) {
  auto caller = ReadCaller(r, s_);
  // A request without an Authorization header is a success holding nullopt, so both tests are
  // needed before **caller unwraps the result and then the optional.
  if (!caller.ok() || !*caller)
    return Fail(401, "no_authorization", "A valid bearer token is needed.");
  const std::string scope = r.Query("scope") ? *r.Query("scope") : "global";
  if (scope != "local" && scope != "global" && scope != "others") {
    return Fail(400, "validation_failed", "scope must be local, global or others");
  }
  const Caller& c = **caller;
  Status st = s_.db.Run(TxMode::kWrite, [&](Tx& tx) {
    const TimePoint now = s_.clock.Now();
    // With sessions A, B and C and a request made from B, "local" ends B, "others" ends A and C,
    // and "global", the default, ends all three.
    if (scope == "local") {
      EndSession(tx, c.session_id, now);
    } else {
      for (const Row& row : tx.Query(
               "SELECT id FROM sessions WHERE user_id = ? AND ended_at IS NULL", {c.user_id})) {
        if (scope == "global" || row.Text(0) != c.session_id) EndSession(tx, row.Text(0), now);
      }
    }
    return Status::Ok();
  });
  if (!st.ok()) return FromStatus(st);
  return HttpResponse::NoContent();
}

}  // namespace korvalen::server
