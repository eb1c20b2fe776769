/*
 * Implements the account calls: legal consent, display names, login tickets, backup codes,
 * password checks and deletion requests. RegisterAccountProcedures enters the handlers in the
 * registry with their access need, transaction mode and arguments; a handler then works through
 * the transaction in its CallContext and returns JSON or an error Status. StatusRecord builds the
 * user's status for both my_status and the session block. RedeemLoginTicket stands outside the
 * registry: it answers a plain HTTP request in a transaction of its own and consumes the rows that
 * LoginTicket writes.
 */
#include "account/account_procedures.h"

#include "korvalen/server/base/encoding.h"
#include "korvalen/server/base/log.h"
#include "korvalen/server/rpc/rpc_api.h"
#include "korvalen/server/rpc/server_procedures.h"

namespace korvalen::server {
namespace {

using nlohmann::json;

constexpr auto kTicketTtl = std::chrono::minutes(10);
constexpr int kBackupCodeCount = 10;
// No 0/O or 1/I, so a code read aloud or typed from paper is not misread.
constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

json Opt(const std::optional<std::string>& v) {
  return v ? json(*v) : json(nullptr);
}

// Upper case letters and digits only: "abcde-12345" and "ABCDE12345" are the same code.
std::string NormalizeCode(std::string_view code) {
  std::string out;
  for (char c : code) {
    if (c >= 'a' && c <= 'z')
      out += static_cast<char>(c - 'a' + 'A');
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      out += c;
  }
  return out;
}

// The user id is part of the hashed text, so the same code held by two users gives different
// hashes. Creation and lookup must both pass the form without a dash and in upper case, or a valid
// code would not be found.
std::string CodeHash(const std::string& user_id, const std::string& normalized) {
  return Sha256Hex(user_id + ":" + normalized);
}

json LegalNeeded(CallContext& c) {
  json needed = json::array();
  const struct {
    const char* kind;
    const LegalDocument& doc;
  } docs[] = {{"terms", c.services.settings.terms}, {"privacy", c.services.settings.privacy}};
  for (const auto& d : docs) {
    // A document without a version asks for no consent.
    if (d.doc.version.empty()) continue;
    // The aggregate yields a row even without consents, with both columns null. If the current
    // version is "3" and the user accepted only "2", the sum is 0 and the maximum "2", so the
    // document is listed with first false; with no consent at all, first is true.
    const auto accepted = c.tx.QueryOne(
        "SELECT MAX(version), SUM(CASE WHEN version = ? THEN 1 ELSE 0 END) FROM legal_consents "
        "WHERE user_id = ? AND kind = ?",
        {d.doc.version, c.user_id(), d.kind});
    if (accepted && accepted->OptInt(1).value_or(0) > 0) continue;
    needed.push_back({{"kind", d.kind},
                      {"version", d.doc.version},
                      {"first", !accepted || accepted->IsNull(0)},
                      {"changes", d.doc.changes}});
  }
  return needed;
}

Result<json> MyStatus(CallContext& c) {
  // The result is a list of at most one record, empty when the user's row is gone.
  json status = StatusRecord(c);
  return status.is_null() ? json::array() : json::array({std::move(status)});
}

Result<json> DisplayNameAvailable(CallContext& c) {
  const std::string name = Trim(c.String("p_name"));
  if (DisplayNameProblem(name)) return json(false);
  const auto owner =
      c.tx.QueryOne("SELECT id FROM users WHERE display_name_key = ?", {Lower(name)});
  // A user's own name counts as available to them. The procedure is registered with kNone, so
  // c.caller is tested before its id is used.
  return json(!owner || (c.caller && owner->Text(0) == c.user_id()));
}

Result<json> LegalAccept(CallContext& c) {
  const struct {
    const char* kind;
    const char* arg;
    const LegalDocument& doc;
  } docs[] = {{"terms", "p_terms", c.services.settings.terms},
              {"privacy", "p_privacy", c.services.settings.privacy}};
  for (const auto& d : docs) {
    const auto version = c.OptString(d.arg);
    if (!version) continue;
    // Consent counts only for the version in force; a client that showed an older text gets the
    // kind of document back with the error.
    if (*version != d.doc.version) return Status("LEGAL_STALE", d.kind);
    // Accepting the same version again changes nothing, so accepted_at keeps the time of the first
    // acceptance.
    c.tx.Exec(
        "INSERT INTO legal_consents (user_id, kind, version, accepted_at, via) "
        "VALUES (?, ?, ?, ?, 'screen') ON CONFLICT (user_id, kind, version) DO NOTHING",
        {c.user_id(), d.kind, *version, FormatTime(c.now())});
  }
  return json(nullptr);
}

Result<json> LoginTicket(CallContext& c) {
  // The table stores the hash and the caller gets the plain ticket; RedeemLoginTicket hashes what
  // it receives to find the row.
  const std::string ticket = c.services.random.Token(24);
  const TimePoint now = c.now();
  c.tx.Exec(
      "INSERT INTO login_tickets (ticket_hash, user_id, session_id, device_id, name, created_at, "
      "expires_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
      {Sha256Hex(ticket), c.user_id(), c.caller->session_id, c.String("p_device"),
       c.OptString("p_name"), FormatTime(now), FormatTime(now + kTicketTtl)});
  return json(ticket);
}

Result<json> AppVersionPolicy(CallContext& c) {
  json rows = json::array();
  for (const Row& r : c.tx.Query("SELECT platform, min_version, latest_version "
                                 "FROM app_version_policy ORDER BY platform")) {
    rows.push_back(
        {{"platform", r.Text(0)}, {"min_version", r.Text(1)}, {"latest_version", r.Text(2)}});
  }
  return rows;
}

Result<json> MfaRecover(CallContext& c) {
  const TimePoint now = c.now();
  // The lock is checked before the code, so even a correct code is turned away while the user is
  // locked out.
  if (Status locked = CheckAttemptLock(c.tx, c.user_id(), "backup_code", now); !locked.ok()) {
    return locked;
  }
  const std::string code = NormalizeCode(c.String("p_code"));
  const auto hit = c.tx.QueryOne(
      "SELECT 1 FROM mfa_recovery_codes WHERE user_id = ? AND code_hash = ? AND used_at IS NULL",
      {c.user_id(), CodeHash(c.user_id(), code)});
  // Generated codes have ten characters after normalizing, so any other length counts as a failed
  // attempt, just like an unknown code.
  if (!hit || code.size() != 10) {
    RecordFailedAttempt(c.tx, c.user_id(), "backup_code", now);
    return json(false);
  }
  // A backup code replaces the lost authenticator: the second factor is switched off, and the
  // user sets it up again from the profile.
  c.tx.Exec("DELETE FROM mfa_factors WHERE user_id = ?", {c.user_id()});
  // The remaining codes go too, since they belong to the factor just removed. A new set needs MFA
  // switched on again.
  c.tx.Exec("DELETE FROM mfa_recovery_codes WHERE user_id = ?", {c.user_id()});
  ClearFailedAttempts(c.tx, c.user_id(), "backup_code");
  // Failed authenticator attempts are forgotten as well, so they do not count against the factor
  // the user sets up next.
  ClearFailedAttempts(c.tx, c.user_id(), "totp");
  LogInfo("mfa_recovered", {{"user", c.user_id()}});
  return json(true);
}

Result<json> MfaRecoveryCodesNew(CallContext& c) {
  if (!c.account->mfa_enabled) return Status("MFA_OFF");
  // Codes handed out earlier stop working as soon as a new set is made.
  c.tx.Exec("DELETE FROM mfa_recovery_codes WHERE user_id = ?", {c.user_id()});
  json codes = json::array();
  while (codes.size() < kBackupCodeCount) {
    std::string code;
    // The alphabet has 32 characters and 256 is a multiple of 32, so the remainder favours no
    // character. A byte of 200 gives index 8, which is 'J'. Changing the alphabet's length could
    // upset this balance.
    for (uint8_t b : c.services.random.Bytes(10)) code += kCodeAlphabet[b % kCodeAlphabet.size()];
    const int64_t added = c.tx.Exec(
        "INSERT INTO mfa_recovery_codes (user_id, code_hash) VALUES (?, ?) "
        "ON CONFLICT (user_id, code_hash) DO NOTHING",
        {c.user_id(), CodeHash(c.user_id(), code)});
    // A duplicate adds no row and is drawn again, so the user gets ten distinct codes. The hash
    // covers the ten characters alone; the dash after the fifth is for reading, and NormalizeCode
    // removes it on entry.
    if (added == 1) codes.push_back(code.substr(0, 5) + "-" + code.substr(5));
  }
  return codes;
}

Result<json> CheckMyPassword(CallContext& c) {
  const TimePoint now = c.now();
  if (Status locked = CheckAttemptLock(c.tx, c.user_id(), "password", now); !locked.ok()) {
    return locked;
  }
  const auto row = c.tx.QueryOne("SELECT password_hash FROM users WHERE id = ?", {c.user_id()});
  // A missing user row is treated like a wrong password and also counts as a failed attempt.
  if (!row || !VerifyPassword(row->Text(0), c.String("p_password"))) {
    RecordFailedAttempt(c.tx, c.user_id(), "password", now);
    return json(false);
  }
  ClearFailedAttempts(c.tx, c.user_id(), "password");
  return json(true);
}

std::string TargetUser(CallContext& c) {
  return c.OptString("p_user").value_or(c.user_id());
}

Result<json> CancelUserDeletion(CallContext& c) {
  const std::string target = TargetUser(c);
  // Without this check an unknown id would look like success, because an UPDATE that matches no
  // row is not an error.
  if (!c.tx.QueryOne("SELECT 1 FROM users WHERE id = ?", {target})) return Status("NOT_FOUND");
  c.tx.Exec("UPDATE users SET deleted_at = NULL WHERE id = ?", {target});
  return json(nullptr);
}

Result<json> RequestUserDeletion(CallContext& c) {
  const std::string target = TargetUser(c);
  if (!c.tx.QueryOne("SELECT 1 FROM users WHERE id = ?", {target})) return Status("NOT_FOUND");
  // A repeated request leaves deleted_at alone, so the time of the first request stands.
  c.tx.Exec("UPDATE users SET deleted_at = ? WHERE id = ? AND deleted_at IS NULL",
            {FormatTime(c.now()), target});
  return json(nullptr);
}

}  // namespace

json StatusRecord(CallContext& c) {
  const auto u = c.tx.QueryOne(
      "SELECT approved, deleted_at, is_admin, display_name, trusted_only, profile_item_id, "
      "profile_visibility, profile_searchable, email FROM users WHERE id = ?",
      {c.user_id()});
  if (!u) return nullptr;
  // The numbers are column positions in the SELECT above, from approved at 0 to email at 8; a
  // column added in the middle shifts those after it.
  return json({{"approved", u->Bool(0)},
               {"deleted_at", Opt(u->Opt(1))},
               {"legal_needed", LegalNeeded(c)},
               {"is_admin", u->Bool(2)},
               {"display_name", Opt(u->Opt(3))},
               {"trusted_only", u->Bool(4)},
               {"profile_item_id", Opt(u->Opt(5))},
               {"profile_visibility", u->Text(6)},
               {"profile_searchable", u->Bool(7)},
               {"email", u->Text(8)}});
}

void FillSessionAccount(CallContext& c, model::SessionBlock& session) {
  session.status = StatusRecord(c);
  // For anyone but an admin pendingUsers is left as it was. COUNT returns a row even when nobody
  // is waiting, so the result is used without a check.
  if (c.account && c.account->is_admin) {
    session.pendingUsers =
        c.tx.QueryOne("SELECT COUNT(*) FROM users WHERE approved = 0 AND deleted_at IS NULL")
            ->Int(0);
  }
}

// The flag after an argument's type must agree with its handler: arguments marked true are read
// with c.String, those marked false with c.OptString, which allows for their absence.
void RegisterAccountProcedures(ProcedureRegistry& r) {
  using enum Need;
  r.Add({"my_status", kUser, TxMode::kRead, {}, MyStatus});
  r.Add({"display_name_available",
         kNone,
         TxMode::kRead,
         {{"p_name", ArgType::kString, true, 200}},
         DisplayNameAvailable});
  r.Add({"legal_accept",
         kUser,
         TxMode::kWrite,
         {{"p_terms", ArgType::kString, false, 40}, {"p_privacy", ArgType::kString, false, 40}},
         LegalAccept});
  r.Add({"login_ticket",
         kMember,
         TxMode::kWrite,
         {{"p_device", ArgType::kString, true, 100}, {"p_name", ArgType::kString, false, 200}},
         LoginTicket});
  r.Add({"app_version_policy", kNone, TxMode::kRead, {}, AppVersionPolicy});
  r.Add({"mfa_recover",
         kUser,
         TxMode::kWrite,
         {{"p_code", ArgType::kString, true, 64}},
         MfaRecover,
         /*allow_aal1=*/true});
  r.Add({"mfa_recovery_codes_new", kMember, TxMode::kWrite, {}, MfaRecoveryCodesNew});
  // This needs a write transaction although it only answers a question, because it records and
  // clears failed attempts.
  r.Add({"check_my_password",
         kMember,
         TxMode::kWrite,
         {{"p_password", ArgType::kString, true, 1024}},
         CheckMyPassword});
  // The last field names the same argument that TargetUser reads, so the two must change together.
  r.Add({"cancel_user_deletion",
         kActive,
         TxMode::kWrite,
         {{"p_user", ArgType::kString, false, 64}},
         CancelUserDeletion,
         false,
         "p_user"});
  r.Add({"request_user_deletion",
         kMember,
         TxMode::kWrite,
         {{"p_user", ArgType::kString, false, 64}},
         RequestUserDeletion,
         false,
         "p_user"});
}

HttpResponse RedeemLoginTicket(Services& s, const HttpRequest& r) {
  const std::string* ticket = r.Query("t");
  if (!ticket || ticket->empty()) return RpcError(Status("BAD_TICKET"));
  const TimePoint now = s.clock.Now();
  const std::string now_text = FormatTime(now);
  // Tells an unusable ticket from a database failure, since the transaction returns Ok in both the
  // redeemed and the unusable case. Unknown, used and expired tickets all end in the same
  // BAD_TICKET.
  bool redeemed = false;
  const Status st = s.db.Run(TxMode::kWrite, [&](Tx& tx) -> Status {
    const auto row = tx.QueryOne(
        "SELECT user_id, device_id, name FROM login_tickets WHERE ticket_hash = ? "
        "AND used_at IS NULL AND expires_at > ?",
        {Sha256Hex(*ticket), now_text});
    if (!row) return Status::Ok();
    redeemed = true;
    const std::string user_agent = r.Header("user-agent").substr(0, 512);
    // Marking the ticket used shares a transaction with the device and sign-in rows, so a ticket
    // is not spent without them.
    tx.Exec("UPDATE login_tickets SET used_at = ? WHERE ticket_hash = ?",
            {now_text, Sha256Hex(*ticket)});
    // A known device keeps its first_seen and first_ip while the last values move on. COALESCE
    // keeps the stored name when the ticket has none: a device named "Laptop" stays "Laptop".
    tx.Exec(
        "INSERT INTO devices (user_id, device_id, name, user_agent, first_seen, first_ip, "
        "last_seen, last_ip) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (user_id, device_id) DO UPDATE SET name = COALESCE(excluded.name, "
        "devices.name), "
        "user_agent = excluded.user_agent, last_seen = excluded.last_seen, last_ip = "
        "excluded.last_ip",
        {row->Text(0), row->Text(1), row->Opt(2), user_agent, now_text, r.remote_ip, now_text,
         r.remote_ip});
    tx.Exec(
        "INSERT INTO sign_ins (id, user_id, device_id, at, user_agent, ip) VALUES (?, ?, ?, ?, ?, "
        "?)",
        {s.random.Uuid(), row->Text(0), row->Text(1), now_text, user_agent, r.remote_ip});
    return Status::Ok();
  });
  if (!st.ok()) return RpcError(st);
  if (!redeemed) return RpcError(Status("BAD_TICKET"));
  return HttpResponse::NoContent();
}

}  // namespace korvalen::server
