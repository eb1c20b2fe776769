// The user record and the TOTP second factor of AuthApi.
#include "auth_internal.h"
#include "korvalen/server/auth/auth_api.h"
#include "korvalen/server/base/encoding.h"
#include "korvalen/server/base/log.h"

namespace korvalen::server {
namespace {

using nlohmann::json;

// VerifyFactor measures a challenge's age with this and Challenge reports it to the client as
// expires_at, so both have to keep using the one constant.
constexpr auto kChallengeTtl = std::chrono::minutes(5);
// Verified and unverified factors both count, so abandoned enrolments use up the allowance until
// Unenroll removes them.
constexpr int kMaxFactors = 10;

int64_t Seconds(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

// The lambda returns Ok even if UserJson finds nothing, which keeps the two outcomes apart: a
// missing user gives 404, a failed transaction goes through FromStatus.
HttpResponse AuthApi::GetUser(const HttpRequest& r) {
  auto [caller, failure] = RequireSession(r, s_);
  if (!caller) return failure;
  std::optional<json> user;
  Status st = s_.db.Run(TxMode::kRead, [&](Tx& tx) {
    user = UserJson(tx, caller->user_id);
    return Status::Ok();
  });
  if (!st.ok()) return FromStatus(st);
  if (!user) return Fail(404, "user_not_found", "User not found");
  return HttpResponse::Json(200, *user);
}

// Changes the password if the body has one; without it the reply is just the current user. The
// checks and the slow hashing are done before the write transaction opens, so it is held only for
// the update and the read of the reply.
HttpResponse AuthApi::UpdateUser(const HttpRequest& r) {
  auto [caller, failure] = RequireSession(r, s_);
  if (!caller) return failure;
  auto body = JsonBody(r);
  if (!body.ok()) return BadJson(body.status());
  // Refused before anything is written, so a request with both an email and a password changes
  // neither.
  if (body->contains("email")) {
    return Fail(422, "email_change_unavailable",
                "Changing the email address is not available yet.");
  }
  std::optional<std::string> new_hash;
  if (body->contains("password")) {
    const std::string password = Str(*body, "password");
    if (auto problems = PasswordProblems(password); !problems.empty())
      return WeakPassword(problems);
    // size() counts bytes, so 600 two-byte letters make 1200 and are refused. The limit bounds the
    // input that the hashing below has to take.
    if (password.size() > 1024) return WeakPassword({"length"});
    std::optional<Row> row;
    // The join gets the stored hash and the way this session began in one read. No row means that
    // the user or the session went away after RequireSession accepted it.
    Status st = s_.db.Run(TxMode::kRead, [&](Tx& tx) {
      row = tx.QueryOne(
          "SELECT u.password_hash, s.method FROM users u JOIN sessions s ON s.user_id = u.id "
          "WHERE u.id = ? AND s.id = ?",
          {caller->user_id, caller->session_id});
      return Status::Ok();
    });
    if (!st.ok()) return FromStatus(st);
    if (!row) return Fail(401, "session_not_found", "The session has ended.");
    // A recovery link proves the address; any other session must know the current password.
    if (row->Text(1) != "recovery") {
      const std::string current = Str(*body, "current_password");
      if (current.empty()) {
        return Fail(400, "current_password_required", "Enter the current password.");
      }
      // The key is the user, not the session, so signing in again gives no fresh tries. Right
      // guesses count as well, and the eleventh call within the window gets 429 before any hashing
      // is done.
      if (!s_.limiter.Allow("password-check:" + caller->user_id, 10, std::chrono::minutes(15))) {
        return Fail(429, "over_request_rate_limit", "Too many attempts; wait a little.");
      }
      if (!VerifyPassword(row->Text(0), current)) {
        return Fail(400, "current_password_invalid", "The current password is wrong.");
      }
    }
    // Compared through VerifyPassword because each hash has its own salt, so two hashes of one
    // password differ as text. Recovery sessions pass through this check too.
    if (VerifyPassword(row->Text(0), password)) {
      return Fail(422, "same_password", "The new password is the same as the current one.");
    }
    // Also serves as the flag, inside and after the transaction, that a password change was asked
    // for.
    new_hash = HashPassword(password);
  }
  std::optional<json> user;
  Status st = s_.db.Run(TxMode::kWrite, [&](Tx& tx) {
    if (new_hash) {
      tx.Exec("UPDATE users SET password_hash = ? WHERE id = ?", {*new_hash, caller->user_id});
    }
    // Read after the update and in the same transaction, so the reply shows the state that is
    // committed with it.
    user = UserJson(tx, caller->user_id);
    return Status::Ok();
  });
  if (!st.ok()) return FromStatus(st);
  if (new_hash) LogInfo("password_changed", {{"user", caller->user_id}});
  return HttpResponse::Json(200, user.value_or(json::object()));
}

// Stores a new factor as unverified and hands its secret to the client. The client goes on to
// Challenge and then VerifyFactor, which marks the factor verified once a code matches.
HttpResponse AuthApi::Enroll(const HttpRequest& r) {
  auto [caller, failure] = RequireSession(r, s_);
  if (!caller) return failure;
  auto body = JsonBody(r);
  if (!body.ok()) return BadJson(body.status());
  if (Str(*body, "factor_type") != "totp") {
    return Fail(422, "mfa_factor_type_unsupported", "Only the totp factor type is offered.");
  }
  std::string issuer = Str(*body, "issuer");
  if (issuer.empty()) issuer = "korvalen";
  const std::string friendly = Str(*body, "friendly_name").substr(0, 120);
  const std::string secret = s_.random.Bytes(20);
  const std::string id = s_.random.Uuid();
  // Carries a refusal out of the lambda, which itself returns Ok; the status of Run is then left
  // for failures of the store.
  std::string failure_code;
  Status st = s_.db.Run(TxMode::kWrite, [&](Tx& tx) -> Status {
    // An aggregate query yields a row even for a user with no factors, so counts is dereferenced
    // without a test. SUM over no rows is NULL, though, hence OptInt with a default of 0 below.
    const auto counts = tx.QueryOne(
        "SELECT COUNT(*), SUM(CASE WHEN status = 'verified' THEN 1 ELSE 0 END) "
        "FROM mfa_factors WHERE user_id = ?",
        {caller->user_id});
    if (counts->Int(0) >= kMaxFactors) {
      failure_code = "too_many_enrolled_mfa_factors";
      return Status::Ok();
    }
    // Without this a session that has passed only the password could enrol a factor of its own and
    // use it to reach aal2. A user with no verified factor may enrol at aal1, as there is nothing
    // yet to prove.
    if (counts->OptInt(1).value_or(0) > 0 && caller->aal != "aal2") {
      failure_code = "insufficient_aal";
      return Status::Ok();
    }
    // The secret is stored sealed under secret_key, and VerifyFactor must open it with that same
    // key. Changing the key makes factors already stored unusable.
    tx.Exec(
        "INSERT INTO mfa_factors (id, user_id, friendly_name, secret_box, status, created_at) "
        "VALUES (?, ?, ?, ?, 'unverified', ?)",
        {id, caller->user_id, friendly.empty() ? std::optional<std::string>() : friendly,
         SealSecret(s_.keys.secret_key, secret, s_.random), FormatTime(s_.clock.Now())});
    return Status::Ok();
  });
  if (!st.ok()) return FromStatus(st);
  if (failure_code == "insufficient_aal") {
    return Fail(403, failure_code, "A verified second factor is needed first (aal2).");
  }
  if (!failure_code.empty())
    return Fail(422, failure_code, "Too many factors; remove unused ones.");
  const std::string b32 = Base32Encode(secret);
  const std::string label = PercentEncode(issuer) + ":" + PercentEncode(caller->email);
  // The algorithm, digits and period must agree with TotpCode and TotpStep; changing one side
  // alone would make authenticator apps show codes that do not match.
  const std::string uri = "otpauth://totp/" + label + "?secret=" + b32 +
                          "&issuer=" + PercentEncode(issuer) + "&algorithm=SHA1&digits=6&period=30";
  return HttpResponse::Json(200,
                            {{"id", id},
                             {"type", "totp"},
                             {"friendly_name", friendly.empty() ? json(nullptr) : json(friendly)},
                             {"totp", {{"secret", b32}, {"uri", uri}, {"qr_code", ""}}}});
}

// Opens a challenge for a factor of the caller, verified or not, since a new factor has to pass
// one to become verified. VerifyFactor uses the stored row up on success.
HttpResponse AuthApi::Challenge(const HttpRequest& r, const std::string& factor_id) {
  auto [caller, failure] = RequireSession(r, s_);
  if (!caller) return failure;
  const std::string id = s_.random.Uuid();
  // Read once, so that created_at and the expires_at in the reply come from the same instant.
  const TimePoint now = s_.clock.Now();
  bool found = false;
  Status st = s_.db.Run(TxMode::kWrite, [&](Tx& tx) -> Status {
    // The user_id condition makes another user's factor look like a missing one; both give 404.
    if (!tx.QueryOne("SELECT 1 FROM mfa_factors WHERE id = ? AND user_id = ?",
                     {factor_id, caller->user_id})) {
      return Status::Ok();
    }
    found = true;
    tx.Exec("INSERT INTO mfa_challenges (id, factor_id, created_at) VALUES (?, ?, ?)",
            {id, factor_id, FormatTime(now)});
    return Status::Ok();
  });
  if (!st.ok()) return FromStatus(st);
  if (!found) return Fail(404, "mfa_factor_not_found", "No such factor.");
  return HttpResponse::Json(
      200, {{"id", id}, {"type", "totp"}, {"expires_at", Seconds(now + kChallengeTtl)}});
}

// Checks the factor's owner, the attempt lock, the challenge and the code, in that order. On
// success the used challenge, the last step, the raised session and the new tokens are all written
// in one transaction.
HttpResponse AuthApi::VerifyFactor(const HttpRequest& r, const std::string& factor_id) {
  auto [caller, failure] = RequireSession(r, s_);
  if (!caller) return failure;
  auto body = JsonBody(r);
  if (!body.ok()) return BadJson(body.status());
  const std::string challenge_id = Str(*body, "challenge_id");
  const std::string code = Str(*body, "code");
  const TimePoint now = s_.clock.Now();
  std::string failure_code;
  json session;
  Status st = s_.db.Run(TxMode::kWrite, [&](Tx& tx) -> Status {
    const auto factor =
        tx.QueryOne("SELECT secret_box, last_step FROM mfa_factors WHERE id = ? AND user_id = ?",
                    {factor_id, caller->user_id});
    if (!factor) {
      failure_code = "mfa_factor_not_found";
      return Status::Ok();
    }
    // Comes before the code is looked at, so even a right code is refused during a lock.
    if (Status locked = CheckAttemptLock(tx, caller->user_id, "totp", now); !locked.ok()) {
      return locked;
    }
    const auto challenge = tx.QueryOne(
        "SELECT created_at FROM mfa_challenges WHERE id = ? AND factor_id = ? "
        "AND verified_at IS NULL",
        {challenge_id, factor_id});
    // A challenge made at 12:00:00 still holds at 12:05:00 and is refused at 12:05:01. A used one
    // has verified_at set, is not found, and gets the same answer.
    if (!challenge || *ParseTime(challenge->Text(0)) + kChallengeTtl < now) {
      failure_code = "mfa_challenge_expired";
      return Status::Ok();
    }
    const auto secret = OpenSecret(s_.keys.secret_key, factor->Text(0));
    // A secret that does not open points to a changed key or a damaged row, not to a wrong code,
    // so it must not count as a failed attempt.
    if (!secret) throw StoreError(StoreError::Kind::kOther, "factor secret cannot be opened");
    const auto step = MatchTotp(*secret, code, now, factor->Int(1));
    if (!step) {
      // Ok is returned after this so that the recorded failure is committed. The challenge stays
      // unused, and another code can be tried against it until it expires.
      RecordFailedAttempt(tx, caller->user_id, "totp", now);
      failure_code = "mfa_verification_failed";
      return Status::Ok();
    }
    const std::string now_text = FormatTime(now);
    ClearFailedAttempts(tx, caller->user_id, "totp");
    tx.Exec("UPDATE mfa_challenges SET verified_at = ? WHERE id = ?", {now_text, challenge_id});
    // Storing the matched step is what stops the same code, or an earlier one, from being accepted
    // again.
    tx.Exec("UPDATE mfa_factors SET status = 'verified', last_step = ? WHERE id = ?",
            {*step, factor_id});
    // IssueTokens is given just the session id, so the new level has to be in the row before it is
    // called.
    tx.Exec("UPDATE sessions SET aal = 'aal2' WHERE id = ?", {caller->session_id});
    session = IssueTokens(tx, s_, caller->session_id);
    return Status::Ok();
  });
  if (!st.ok()) return FromStatus(st);
  if (failure_code == "mfa_factor_not_found") return Fail(404, failure_code, "No such factor.");
  if (failure_code == "mfa_challenge_expired") {
    return Fail(422, failure_code, "The challenge has expired or was used; ask for a new one.");
  }
  if (!failure_code.empty()) return Fail(422, failure_code, "Invalid TOTP code entered");
  return HttpResponse::Json(200, session);
}

HttpResponse AuthApi::Unenroll(const HttpRequest& r, const std::string& factor_id) {
  auto [caller, failure] = RequireSession(r, s_);
  if (!caller) return failure;
  std::string failure_code;
  Status st = s_.db.Run(TxMode::kWrite, [&](Tx& tx) -> Status {
    const auto factor = tx.QueryOne("SELECT status FROM mfa_factors WHERE id = ? AND user_id = ?",
                                    {factor_id, caller->user_id});
    if (!factor) {
      failure_code = "mfa_factor_not_found";
      return Status::Ok();
    }
    // An unverified factor protects nothing and may go at aal1. For a verified one, the password
    // alone would otherwise be enough to switch the second factor off.
    if (factor->Text(0) == "verified" && caller->aal != "aal2") {
      failure_code = "insufficient_aal";
      return Status::Ok();
    }
    tx.Exec("DELETE FROM mfa_factors WHERE id = ?", {factor_id});
    // Runs after the delete, so it sees what is left. With two verified factors, removing one
    // keeps the recovery codes; removing the last verified one deletes them.
    if (!tx.QueryOne("SELECT 1 FROM mfa_factors WHERE user_id = ? AND status = 'verified'",
                     {caller->user_id})) {
      tx.Exec("DELETE FROM mfa_recovery_codes WHERE user_id = ?", {caller->user_id});
    }
    return Status::Ok();
  });
  if (!st.ok()) return FromStatus(st);
  if (failure_code == "mfa_factor_not_found") return Fail(404, failure_code, "No such factor.");
  if (!failure_code.empty()) {
    return Fail(403, failure_code, "Removing a verified factor needs a session at aal2.");
  }
  return HttpResponse::Json(200, {{"id", factor_id}});
}

}  // namespace korvalen::server
