/*
 * Holds the signed-in user's tokens and status and turns them into the state that the start gate
 * shows. Start restores a stored session; sign-in, an email link, the app code and Refresh hand
 * their answer to SetSession, which stores it, arms the next refresh and loads status and
 * preferences. ClearSession undoes this when the user signs out or the Backend ends the session.
 * session_generation_ rises when the user changes or the session ends, so Refresh and LoadStatus
 * drop answers meant for an earlier one. Changed() passes the new state to the listener.
 */
#include "korvalen/client/session.h"

#include "korvalen/client/session_rules.h"

namespace korvalen::client {

using nlohmann::json;

namespace {

constexpr char kLoginFails[] = "offline.loginFails";
constexpr char kStatusCache[] = "status.cache";
constexpr char kDeviceId[] = "kv.deviceId";
constexpr char kPlacedSession[] = "kv.placedSession";
constexpr int kFailuresBeforeErase = 5;
constexpr auto kStatusRetry = std::chrono::milliseconds(3000);
constexpr int64_t kPolicyGapMillis = 60 * 60 * 1000;
constexpr int64_t kRefreshAheadSeconds = 60;

std::string Text(const json& object, const char* field) {
  return object.is_object() && object.contains(field) && object[field].is_string()
             ? object[field].get<std::string>()
             : std::string();
}

// The query or fragment parameters of a link.
std::map<std::string, std::string> LinkParameters(const std::string& url) {
  std::map<std::string, std::string> params;
  const size_t start = url.find_first_of("?#");
  if (start == std::string::npos) return params;
  std::string rest = url.substr(start + 1);
  // Query and fragment are read as one list: "?a=1#b=2" is scanned as "a=1&b=2".
  for (char& c : rest) {
    if (c == '#') c = '&';
  }
  size_t pos = 0;
  while (pos <= rest.size()) {
    const size_t end = std::min(rest.find('&', pos), rest.size());
    const std::string pair = rest.substr(pos, end - pos);
    const size_t eq = pair.find('=');
    // A part without "=" is skipped, and a repeated name keeps its last value.
    if (eq != std::string::npos) {
      std::string value;
      for (size_t i = eq + 1; i < pair.size(); ++i) {
        // Decodes an escape only when two characters follow the percent sign: "a%20b" gives "a b",
        // while a "%" at the very end stays as it is.
        if (pair[i] == '%' && i + 2 < pair.size()) {
          value.push_back(static_cast<char>(std::stoi(pair.substr(i + 1, 2), nullptr, 16)));
          i += 2;
        } else {
          value.push_back(pair[i] == '+' ? ' ' : pair[i]);
        }
      }
      params[pair.substr(0, eq)] = value;
    }
    pos = end + 1;
  }
  return params;
}

}  // namespace

Session::Session(Deps deps) : d_(std::move(deps)) {
  stored_key_ = StoredSessionKey(d_.backend.settings().url);
  // Lets the Backend ask for a new token. It learns only that the refresh is over, not how it
  // went, so a failed refresh also calls done().
  d_.backend.SetSessionRefresh([this](std::function<void()> done) {
    Refresh([done = std::move(done)](const Result<json>&) { done(); });
  });
}

// ---- state ----

std::string Session::UserId() const {
  return tokens_ ? Text(tokens_->user, "id") : std::string();
}

// True while a second factor is still owed: the user has a verified "totp" factor but the token's
// "aal" claim is not "aal2". A token without the claim counts as "aal1". With such a factor an
// "aal1" token gives true, and the "aal2" token of a later session gives false.
bool Session::Mfa() const {
  if (!tokens_) return false;
  bool verified = false;
  const json& user = tokens_->user;
  if (user.contains("factors") && user["factors"].is_array()) {
    for (const json& f : user["factors"]) {
      verified |= Text(f, "factor_type") == "totp" && Text(f, "status") == "verified";
    }
  }
  const json claims = TokenClaims(tokens_->access_token);
  const std::string aal = Text(claims, "aal").empty() ? "aal1" : Text(claims, "aal");
  return verified && aal != "aal2";
}

json Session::State() const {
  GateInputs in;
  in.update_required = update_required_;
  in.auth_loading = loading_;
  in.recovery = recovery_;
  in.has_session = tokens_.has_value();
  in.mfa = Mfa();
  // Known and present are two things: when the server answers with no rows, status_known_ is true
  // while status_ is null, so the gate can tell that case from a status still loading.
  in.status_known = status_known_;
  in.has_status_row = status_.is_object();
  in.approved = status_.is_object() && status_.value("approved", false) == true;
  in.deleted =
      status_.is_object() && status_.contains("deleted_at") && !status_["deleted_at"].is_null();
  in.legal_needed = status_.is_object() && status_.contains("legal_needed") &&
                    status_["legal_needed"].is_array() && !status_["legal_needed"].empty();
  in.prefs_ready = d_.prefs.ready();
  json user = nullptr;
  if (tokens_) user = {{"id", UserId()}, {"email", Text(tokens_->user, "email")}};
  return {{"gate", Gate(in)},
          {"loading", loading_},
          {"recovery", recovery_},
          {"mfa", in.mfa},
          {"user", user},
          {"status", status_},
          {"update",
           {{"required", update_required_},
            {"available", update_available_},
            {"latest", latest_version_},
            {"version", d_.backend.settings().version}}}};
}

void Session::Changed() {
  if (on_change_) on_change_(State());
}

// ---- the stored session ----

void Session::Start() {
  const json stored = d_.local.GetJson(stored_key_);
  // Needs an access token and a user id. When nothing is stored the first test fails, so the later
  // ones never index into a null value.
  const bool usable = Text(stored, "access_token").size() > 0 && stored.contains("user") &&
                      !Text(stored["user"], "id").empty();
  // An empty refresh token means starting signed out. Either way loading ends here, which lets the
  // gate leave its waiting state.
  auto adopt = [this, stored](std::string refresh_token) {
    if (!refresh_token.empty()) {
      tokens_ = Tokens{Text(stored, "access_token"), std::move(refresh_token),
                       stored.value("expires_at", int64_t{0}), stored["user"]};
    }
    loading_ = false;
    AfterSessionKnown();
  };
  if (!usable) {
    adopt("");
    return;
  }
  // Persist writes the refresh token into this JSON only where there is no credential store, so
  // finding it here, or having no store to ask, settles the matter at once.
  if (!Text(stored, "refresh_token").empty() || !d_.secrets) {
    adopt(Text(stored, "refresh_token"));
    return;
  }
  // The token has to come from the credential store. A failed read and a missing token both give
  // "", which adopt takes as signed out.
  d_.loop.Offload<std::string>(
      [secrets = d_.secrets] {
        Result<std::optional<std::string>> token = secrets->Get(kRefreshTokenSecret);
        return token.ok() && token->has_value() ? **token : std::string();
      },
      adopt);
}

void Session::AfterSessionKnown() {
  LoadPolicy();
  if (!tokens_) {
    Changed();
    return;
  }
  d_.backend.SetAccessToken(tokens_->access_token);
  // Where a device copy is kept, the cached status lets the app open without a network.
  const json cached = d_.local.GetJson(kStatusCache);
  // The uid test keeps the cached status of another user of this device from opening the gate for
  // this one; ClearSession leaves the cache in place.
  if (d_.vaults.Available() && Text(cached, "uid") == UserId() && cached.contains("st")) {
    status_ = cached["st"];
    status_known_ = true;
  }
  Changed();
  const int64_t now = d_.clock->NowMillis() / 1000;
  // A token with 60 seconds or less to live is renewed first: with expires_at 1000 that starts at
  // second 940. SetSession then loads the status and preferences, so only the other branch does it
  // here.
  if (tokens_->expires_at - kRefreshAheadSeconds <= now) {
    Refresh();
  } else {
    ScheduleRefresh();
    LoadStatus();
    d_.prefs.Load();
  }
}

// REQUIRES: tokens_ is set. With a credential store the refresh token stays out of the JSON in the
// local store, and Start has to fetch it from there.
void Session::Persist() {
  json stored = {{"access_token", tokens_->access_token},
                 {"expires_at", tokens_->expires_at},
                 {"user", tokens_->user}};
  if (d_.secrets) {
    StoreRefreshToken(tokens_->refresh_token);
  } else {
    stored["refresh_token"] = tokens_->refresh_token;  // no credential store on this device
  }
  d_.local.SetJson(stored_key_, stored);
}

void Session::SetSession(const json& answer) {
  const std::string previous_user = UserId();
  Tokens tokens{Text(answer, "access_token"), Text(answer, "refresh_token"), 0,
                answer.value("user", json())};
  // The lifetime counts from this device's clock: the Backend's `expires_at` is on its own
  // clock, and where that runs behind, the refresh would come at once, again and again.
  const int64_t now = d_.clock->NowMillis() / 1000;
  // A lifetime of 3600 received at second 1000 gives expires_at 5400 - 800 = 4600. A link carries
  // no expires_in, so its expires_at is taken, and with neither the token is given one hour.
  if (answer.contains("expires_in") && answer["expires_in"].is_number()) {
    tokens.expires_at = now + answer["expires_in"].get<int64_t>();
  } else if (answer.contains("expires_at") && answer["expires_at"].is_number()) {
    tokens.expires_at = answer["expires_at"].get<int64_t>();
  } else {
    tokens.expires_at = now + 3600;
  }
  // Tested before any member changes, so an incomplete answer leaves the earlier session and its
  // stored copy as they were.
  if (tokens.access_token.empty() || tokens.refresh_token.empty() ||
      Text(tokens.user, "id").empty()) {
    return;  // not a session
  }
  tokens_ = std::move(tokens);
  loading_ = false;
  // A renewed token for the same user keeps the status and the generation, so a status request
  // already running stays valid. Signing in from the signed-out state counts as a change, since
  // the previous id is then "".
  if (UserId() != previous_user) {
    ++session_generation_;
    status_ = nullptr;
    status_known_ = false;
    place_reported_ = false;
  }
  // Must come before LoadStatus below, so that its call goes out with the new token.
  d_.backend.SetAccessToken(tokens_->access_token);
  Persist();
  ScheduleRefresh();
  Changed();
  LoadStatus();
  d_.prefs.Load([this](Status) { Changed(); });
}

void Session::ClearSession() {
  // Raised first, so that the answer of a refresh or status call still running cannot bring the
  // ended session back.
  ++session_generation_;
  tokens_.reset();
  recovery_ = false;
  status_ = nullptr;
  status_known_ = false;
  place_reported_ = false;
  if (refresh_timer_) d_.loop.Cancel(*refresh_timer_);
  refresh_timer_.reset();
  d_.backend.SetAccessToken("");
  d_.local.Remove(stored_key_);
  if (d_.secrets) StoreRefreshToken(std::nullopt);
  Changed();
}

// refresh_token_to_store_ is a queue of one: an outer nullopt means nothing waits, an inner
// nullopt means a removal waits. If B and then C arrive while A is being written, C replaces B,
// and the completion step writes C after A.
void Session::StoreRefreshToken(std::optional<std::string> token) {
  refresh_token_to_store_ = std::move(token);
  if (storing_refresh_token_) return;
  storing_refresh_token_ = true;
  std::optional<std::string> next = std::move(*refresh_token_to_store_);
  refresh_token_to_store_.reset();
  // The task holds its own copies of the store pointer and the token, so it reads no member of the
  // session while it runs.
  d_.loop.Offload<int>(
      [secrets = d_.secrets, next] {
        if (next) {
          (void)secrets->Set(kRefreshTokenSecret, *next);
        } else {
          (void)secrets->Delete(kRefreshTokenSecret);
        }
        return 0;
      },
      [this](int) {
        storing_refresh_token_ = false;
        if (refresh_token_to_store_) {
          std::optional<std::string> newer = std::move(*refresh_token_to_store_);
          refresh_token_to_store_.reset();
          StoreRefreshToken(std::move(newer));
        }
      });
}

void Session::ScheduleRefresh() {
  if (refresh_timer_) d_.loop.Cancel(*refresh_timer_);
  const int64_t now = d_.clock->NowMillis();
  const int64_t due = (tokens_->expires_at - kRefreshAheadSeconds) * 1000;
  refresh_timer_ =
      d_.loop.RunAfter(std::chrono::milliseconds(std::max<int64_t>(1000, due - now)), [this] {
        refresh_timer_.reset();
        Refresh();
      });
}

void Session::Refresh(Done done) {
  if (!tokens_) {
    if (done) done(Status("NO_SESSION"));
    return;
  }
  // A null callback is stored as well, because the length of this list is what marks a refresh as
  // running; later callers find it longer than one and only wait.
  refresh_waiters_.push_back(std::move(done));
  if (refresh_waiters_.size() > 1) return;
  const uint64_t generation = session_generation_;
  d_.backend.Auth("POST", "/token?grant_type=refresh_token",
                  {{"refresh_token", tokens_->refresh_token}},
                  [this, generation](Result<json> answer) {
                    // The list is emptied before SetSession or a callback runs, so a Refresh
                    // called from there sends a new request instead of waiting on one that is
                    // already answered.
                    auto waiting = std::move(refresh_waiters_);
                    refresh_waiters_.clear();
                    auto done = [&waiting](const Result<json>& result) {
                      for (auto& w : waiting) {
                        if (w) w(result);
                      }
                    };
                    // The user signed out or changed while the request ran, so its tokens must not
                    // be adopted.
                    if (generation != session_generation_) {
                      done(Status("CANCELLED"));
                      return;
                    }
                    if (answer.ok()) {
                      SetSession(*answer);
                    } else if (answer.status().code() == "AUTH") {
                      ClearSession();  // the Backend ended this session
                    } else {
                      // Offline: keep working on the stored session and try again later.
                      refresh_timer_ = d_.loop.RunAfter(std::chrono::seconds(30), [this] {
                        refresh_timer_.reset();
                        Refresh();
                      });
                      LoadStatus();
                    }
                    // Success is passed on as null, which keeps the new tokens from reaching the
                    // callers.
                    done(answer.ok() ? Result<json>(json(nullptr)) : answer);
                  });
}

// ---- sign-in, sign-up, recovery ----

void Session::SignIn(const std::string& email, const std::string& password,
                     const std::string& captcha, Done done) {
  json body = {{"email", email}, {"password", password}};
  if (!captcha.empty()) {
    body["captcha_token"] = captcha;
    body["gotrue_meta_security"] = {{"captcha_token", captcha}};
  }
  d_.backend.Auth("POST", "/token?grant_type=password", body, [this, done](Result<json> answer) {
    if (answer.ok()) {
      d_.local.Remove(kLoginFails);
      // Cleared before SetSession, since that publishes the state and would otherwise still show
      // the recovery step.
      recovery_ = false;
      SetSession(*answer);
      done(json(nullptr));
      return;
    }
    // Only a rejected password counts. A network failure or another refusal leaves the counter
    // alone, and a success above removes it.
    if (answer.status().message() == "AUTH:invalid_credentials") {
      CountFailedSignIn();
    }
    done(answer.status());
  });
}

void Session::CountFailedSignIn() {
  if (!d_.vaults.Available()) return;
  int count = 0;
  if (auto text = d_.local.Get(kLoginFails)) {
    // A stored value that is not a number would make stoi throw; counting then starts again from
    // 0.
    try {
      count = std::stoi(*text);
    } catch (const std::exception&) {
      count = 0;
    }
  }
  ++count;
  // A stored "3" becomes "4" and is kept. A stored "4" makes the fifth failure: the counter is
  // removed and the device copies are deleted, so the next failure counts as 1.
  if (count < kFailuresBeforeErase) {
    d_.local.Set(kLoginFails, std::to_string(count));
    return;
  }
  d_.local.Remove(kLoginFails);
  d_.vaults.DeleteAllCopies([] {});
}

void Session::SignUp(const std::string& email, const std::string& password,
                     const std::string& raw_name, const std::string& captcha,
                     const std::string& lang, Done done) {
  if (auto problem = DisplayNameProblem(raw_name)) return done(Status("NAME", *problem));
  // Reports the broken rules as one comma-separated string: "Ab!" is too short and has no digit,
  // so it gives "profile.pwMin8,profile.pwDigit".
  if (auto problems = PasswordProblems(password); !problems.empty()) {
    std::string joined;
    for (const auto& p : problems) joined += (joined.empty() ? "" : ",") + p;
    return done(Status("PASSWORD", joined));
  }
  std::string name = raw_name;
  // The name was checked as if trimmed, so it is trimmed here too; the availability check and the
  // sign-up must both see the form that passed.
  name.erase(0, name.find_first_not_of(" \t\r\n"));
  name.erase(name.find_last_not_of(" \t\r\n") + 1);
  d_.backend.Rpc(
      "display_name_available", {{"p_name", name}},
      [this, email, password, name, captcha, lang, done](Result<json> free) {
        if (!free.ok()) return done(free.status());
        // Null, false, 0 and "" all mean that the name is taken; other values mean that it is
        // free.
        const bool truthy = !free->is_null() && *free != false && *free != 0 && *free != "";
        if (!truthy) return done(Status("NAME", "pg.login.nameTaken"));
        // A language other than the three listed is sent as "en". The document versions are the
        // ones built into this client, since there is no status to ask before an account exists.
        json body = {{"email", email},
                     {"password", password},
                     {"data",
                      {{"display_name", name},
                       {"lang", lang == "ru" || lang == "en" || lang == "es" ? lang : "en"},
                       {"legal", {{"terms", kTermsVersion}, {"privacy", kPrivacyVersion}}}}}};
        if (!captcha.empty()) {
          body["captcha_token"] = captcha;
          body["gotrue_meta_security"] = {{"captcha_token", captcha}};
        }
        d_.backend.Auth(
            "POST", WithReturnAddress("/signup", d_.backend.settings()), body,
            [done](Result<json> answer) {
              // An existing address gets the same answer as a new one.
              if (answer.ok() || answer.status().message() == "AUTH:user_already_exists") {
                return done(json{{"registered", true}});
              }
              done(answer.status());
            });
      });
}

void Session::RecoverPassword(const std::string& email, const std::string& captcha, Done done) {
  if (email.empty()) return done(Status("EMAIL_NEEDED"));
  json body = {{"email", email}};
  if (!captcha.empty()) {
    body["captcha_token"] = captcha;
    body["gotrue_meta_security"] = {{"captcha_token", captcha}};
  }
  d_.backend.Auth("POST", WithReturnAddress("/recover", d_.backend.settings()), body,
                  [done](Result<json> answer) { done(answer.ok() ? json(nullptr) : answer); });
}

void Session::OpenLink(const std::string& url, Done done) {
  const auto params = LinkParameters(url);
  const auto get = [&](const char* name) {
    const auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
  };
  // An error link is answered before the tokens are looked at, and leaves the current session
  // alone.
  if (!get("error_code").empty()) return done(Status("AUTH", get("error_code")));
  const std::string access = get("access_token");
  const std::string refresh = get("refresh_token");
  if (access.empty() || refresh.empty()) return done(Status("BAD_ARG", "url"));
  const bool recovery = get("type") == "recovery";
  json answer = {{"access_token", access}, {"refresh_token", refresh}};
  if (!get("expires_at").empty()) answer["expires_at"] = std::stoll(get("expires_at"));
  // The link brings tokens but no user, and SetSession refuses an answer without a user id. So the
  // new token is put in place just to read /user.
  d_.backend.SetAccessToken(access);
  d_.backend.Auth("GET", "/user", nullptr,
                  [this, answer, recovery, done](Result<json> user) mutable {
                    if (!user.ok()) {
                      // The link's token did not work, so the session that was open before gets
                      // its own token back.
                      if (tokens_) d_.backend.SetAccessToken(tokens_->access_token);
                      return done(user.status());
                    }
                    answer["user"] = *user;
                    // Set before SetSession, so that the state it publishes already asks for the
                    // new password.
                    recovery_ = recovery;
                    SetSession(answer);
                    done(json(nullptr));
                  });
}

void Session::UpdatePassword(const std::string& password, Done done) {
  if (auto problems = PasswordProblems(password); !problems.empty()) {
    std::string joined;
    for (const auto& p : problems) joined += (joined.empty() ? "" : ",") + p;
    return done(Status("PASSWORD", joined));
  }
  d_.backend.Auth("PUT", "/user", {{"password", password}}, [this, done](Result<json> answer) {
    if (!answer.ok()) return done(answer.status());
    // Cleared only on success: after a refused password the user stays at the new-password step
    // and can try again.
    recovery_ = false;
    Changed();
    done(json(nullptr));
  });
}

// ---- second factor ----

void Session::VerifyAppCode(const std::string& input, Done done) {
  const std::string code = CleanAppCode(input);
  if (code.size() != 6) return done(Status("BAD_ARG", "code"));
  std::string factor;
  if (tokens_ && tokens_->user.contains("factors") && tokens_->user["factors"].is_array()) {
    // With several verified "totp" factors the last one in the list is used.
    for (const json& f : tokens_->user["factors"]) {
      if (Text(f, "factor_type") == "totp" && Text(f, "status") == "verified")
        factor = Text(f, "id");
    }
  }
  if (factor.empty()) return done(Status("NO_FACTOR"));
  // Two calls are needed: the challenge gives an id, and the code is verified against that id. The
  // verified answer is a whole new session, so it goes through SetSession like a sign-in.
  d_.backend.Auth("POST", "/factors/" + factor + "/challenge", json::object(),
                  [this, factor, code, done](Result<json> challenge) {
                    if (!challenge.ok()) return done(challenge.status());
                    d_.backend.Auth("POST", "/factors/" + factor + "/verify",
                                    {{"challenge_id", Text(*challenge, "id")}, {"code", code}},
                                    [this, done](Result<json> answer) {
                                      if (!answer.ok()) return done(answer.status());
                                      SetSession(*answer);
                                      done(json(nullptr));
                                    });
                  });
}

void Session::UseBackupCode(const std::string& input, Done done) {
  const std::string code = CleanBackupCode(input);
  if (!BackupCodeComplete(code)) return done(Status("BAD_ARG", "code"));
  d_.backend.Rpc("mfa_recover", {{"p_code", code}}, [this, done](Result<json> answer) {
    if (!answer.ok()) return done(answer.status());
    // A wrong code is a successful call whose answer is not true, so it needs its own test after
    // the error check.
    if (*answer != true) return done(Status("BACKUP_CODE_WRONG"));
    // Mfa() judges by the factors and the token held here, so the demand can go away only once a
    // refreshed session replaces them.
    Refresh([done](Result<json> refreshed) { done(refreshed); });
  });
}

// ---- status, documents, policy, place ----

void Session::LoadStatus() {
  if (!tokens_) return;
  const uint64_t generation = session_generation_;
  const std::string uid = UserId();
  d_.backend.Rpc("my_status", json::object(), [this, generation, uid](Result<json> rows) {
    // Without this test the status of an earlier user would be shown, and cached, for the present
    // one.
    if (generation != session_generation_) return;
    if (!rows.ok()) {
      // Without any status the gate waits: try again every 3 s. A cached status keeps the app.
      if (!status_known_ && !status_retry_pending_) {
        status_retry_pending_ = true;
        d_.loop.RunAfter(kStatusRetry, [this] {
          status_retry_pending_ = false;
          if (!status_known_) LoadStatus();
        });
      }
      return;
    }
    // No rows is an answer too: the status becomes null but known, and the cache entry is removed
    // so that it cannot come back at the next start.
    status_ = rows->is_array() && !rows->empty() ? (*rows)[0] : json();
    status_known_ = true;
    if (status_.is_object()) {
      d_.local.SetJson(kStatusCache, {{"uid", uid}, {"st", status_}});
    } else {
      d_.local.Remove(kStatusCache);
    }
    // The place is reported only for an account that is approved and not marked as deleted.
    if (status_.is_object() && status_.value("approved", false) == true &&
        (!status_.contains("deleted_at") || status_["deleted_at"].is_null())) {
      ReportPlace();
    }
    Changed();
  });
}

void Session::AcceptLegal(Done done) {
  std::string terms = kTermsVersion;
  std::string privacy = kPrivacyVersion;
  if (status_.is_object() && status_.contains("legal_needed") &&
      status_["legal_needed"].is_array()) {
    // The versions the server asks for replace the built-in ones, so the user accepts what the
    // status lists even when this client was built with other versions.
    for (const json& doc : status_["legal_needed"]) {
      if (Text(doc, "kind") == "terms") terms = Text(doc, "version");
      if (Text(doc, "kind") == "privacy") privacy = Text(doc, "version");
    }
  }
  d_.backend.Rpc(
      "legal_accept", {{"p_terms", terms}, {"p_privacy", privacy}},
      [this, done](Result<json> answer) {
        // Reloaded whatever the answer, since the status holds the list of documents still needed.
        // That is why LEGAL_STALE can be reported as success below: the fresh status decides what
        // is asked next.
        LoadStatus();
        if (!answer.ok() && answer.status().message().find("LEGAL_STALE") == std::string::npos) {
          return done(answer.status());
        }
        done(json(nullptr));
      });
}

void Session::CancelDeletion(Done done) {
  d_.backend.Rpc("cancel_user_deletion", {{"p_user", nullptr}}, [this, done](Result<json> answer) {
    LoadStatus();
    done(answer.ok() ? json(nullptr) : answer);
  });
}

void Session::LoadPolicy() {
  const std::string platform = d_.backend.settings().platform;
  const int64_t now = d_.clock->NowMillis();
  // -1 means not read yet. The time is noted before the call, so a failed read also waits out the
  // full hour before the next one.
  if (platform.empty() || (policy_read_at_ >= 0 && now - policy_read_at_ < kPolicyGapMillis))
    return;
  policy_read_at_ = now;
  d_.backend.Rpc("app_version_policy", json::object(), [this, platform](Result<json> rows) {
    if (!rows.ok() || !rows->is_array()) return;  // no retries
    const std::string& own = d_.backend.settings().version;
    for (const json& row : *rows) {
      if (Text(row, "platform") != platform) continue;
      // A row without min_version demands nothing. Version 1.9.0 against a minimum of 1.10.0 needs
      // the update, since parts compare as numbers and 9 is below 10.
      update_required_ =
          !Text(row, "min_version").empty() && CompareVersions(own, Text(row, "min_version")) < 0;
      latest_version_ = Text(row, "latest_version");
      update_available_ = !latest_version_.empty() && CompareVersions(own, latest_version_) < 0;
      Changed();
    }
  });
}

void Session::ReportPlace() {
  if (place_reported_ || !tokens_) return;
  // Set before the calls go out, so that a status load in the meantime does not report twice. A
  // change of user or a sign-out clears it.
  place_reported_ = true;
  const std::string session_id = Text(TokenClaims(tokens_->access_token), "session_id");
  // kPlacedSession outlives a restart, so a session reported once is not reported again. A token
  // without a session_id claim cannot be tracked this way and is not reported.
  if (session_id.empty() || d_.local.Get(kPlacedSession) == session_id) return;
  std::string device = d_.local.Get(kDeviceId).value_or("");
  // The device id is made once and then kept, so later sessions on this device report the same
  // one.
  if (device.empty()) {
    device = platform::NewUuid(*d_.random);
    d_.local.Set(kDeviceId, device);
  }
  std::optional<std::string> name = d_.device_name ? d_.device_name() : std::nullopt;
  d_.backend.Rpc(
      "login_ticket", {{"p_device", device}, {"p_name", name ? json(*name) : json()}},
      [this, session_id](Result<json> ticket) {
        if (!ticket.ok() || !ticket->is_string() ||
            d_.backend.settings().file_service_url.empty()) {
          return;  // silent; tried again at the next start
        }
        platform::HttpRequest post;
        post.method = "POST";
        post.url =
            d_.backend.settings().file_service_url + "/login-place?t=" + ticket->get<std::string>();
        d_.backend.Send(std::move(post), [this, session_id](Result<platform::HttpResponse> r) {
          // Recorded only after the file service has accepted the report; until then the next
          // start tries again.
          if (r.ok() && r->ok()) d_.local.Set(kPlacedSession, session_id);
        });
      });
}

// ---- sign-out ----

void Session::SignOut(bool wipe, Done done) {
  // The logout call needs the access token, so ClearSession waits for its answer. The answer
  // itself is ignored: without a network the user is still signed out on this device.
  auto local_sign_out = [this, done] {
    d_.backend.Auth("POST", "/logout?scope=local", json::object(), [this, done](Result<json>) {
      ClearSession();
      done(json(nullptr));
    });
  };
  const std::string uid = UserId();
  // The user id is read while tokens_ is still set, and the sign-out runs as the callback of the
  // deletion. Without a device copy or a user the wipe is skipped and only the sign-out runs.
  if (wipe && d_.vaults.Available() && !uid.empty()) {
    d_.vaults.DeleteCopy(uid, local_sign_out);
  } else {
    local_sign_out();
  }
}

}  // namespace korvalen::client
