// The signed-in session and the start gate: the stored session and its refresh, sign-in with
// the failure counter (five rejected passwords in a row erase every device copy), sign-up,
// password recovery, the second factor, documents acceptance, the user's status with its
// device cache, the sign-in place report, the version policy and sign-out with the wipe.
// Everything runs on the engine loop; the UI reads State() and follows its "gate".
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvalen/client/backend.h"
#include "korvalen/platform/clock.h"
#include "korvalen/platform/random.h"
#include "korvalen/platform/secret_store.h"
#include "korvalen/prefs/pref_store.h"
#include "korvalen/runtime/event_loop.h"
#include "korvalen/storage/local_store.h"
#include "korvalen/vault/vault_service.h"

namespace korvalen::client {

// Versions of the documents this client shows at sign-up.
inline constexpr char kTermsVersion[] = "2026-10-16";
inline constexpr char kPrivacyVersion[] = "2026-10-16";
// The credential-store name of the refresh token: the nil UUID, which names no user's key.
inline constexpr char kRefreshTokenSecret[] = "offline.key.00000000-0000-0000-0000-000000000000";

class Session {
 public:
  using Done = std::function<void(Result<nlohmann::json>)>;

  struct Deps {
    runtime::EventLoop& loop;
    storage::LocalStore& local;
    Backend& backend;
    vault::VaultService& vaults;
    prefs::PrefStore& prefs;
    std::shared_ptr<platform::SecretStore> secrets;  // may be null
    std::shared_ptr<platform::Clock> clock;
    std::shared_ptr<platform::Random> random;
    std::function<std::optional<std::string>()> device_name;
  };

  // REQUIRES for every method: the loop thread. Callbacks run on the loop thread.
  explicit Session(Deps deps);

  // Reads the stored session and starts the gate's background work.
  void Start();

  // {gate, loading, recovery, mfa, user: {id, email} | null, status, update: {required,
  // available, latest, version}}. Never contains a token.
  nlohmann::json State() const;
  void OnChange(std::function<void(const nlohmann::json& state)> f) { on_change_ = std::move(f); }
  // The current access token ("" when signed out), for in-process users such as the realtime
  // channel. Never handed to the page.
  std::string AccessToken() const { return tokens_ ? tokens_->access_token : std::string(); }

  void SignIn(const std::string& email, const std::string& password, const std::string& captcha,
              Done done);
  void SignUp(const std::string& email, const std::string& password, const std::string& name,
              const std::string& captcha, const std::string& lang, Done done);
  void RecoverPassword(const std::string& email, const std::string& captcha, Done done);
  // Opens an email link carrying tokens (a confirmation or recovery link's return address).
  void OpenLink(const std::string& url, Done done);
  void UpdatePassword(const std::string& password, Done done);
  void VerifyAppCode(const std::string& input, Done done);
  void UseBackupCode(const std::string& input, Done done);
  void AcceptLegal(Done done);
  void CancelDeletion(Done done);
  void SignOut(bool wipe, Done done);
  // Refreshes the session now (also on a second-factor demand or a refused token). One refresh
  // at a time: a call while one runs waits for it and gets its answer, since a second use of the
  // same refresh token could be refused and end the session.
  void Refresh(Done done = nullptr);
  void LoadStatus();

 private:
  struct Tokens {
    std::string access_token;
    std::string refresh_token;
    int64_t expires_at = 0;  // seconds since the epoch
    nlohmann::json user;
  };

  void AfterSessionKnown();
  void SetSession(const nlohmann::json& answer);
  void ClearSession();
  void Persist();
  void ScheduleRefresh();
  // Keeps the refresh token in the credential store (nullopt: removes it). Writes run one at a
  // time and the newest token wins, so a rotated token is never overwritten by an older one.
  void StoreRefreshToken(std::optional<std::string> token);
  void LoadPolicy();
  void ReportPlace();
  void CountFailedSignIn();
  bool Mfa() const;
  std::string UserId() const;
  void Changed();

  Deps d_;
  std::string stored_key_;
  std::optional<Tokens> tokens_;
  bool loading_ = true;
  bool recovery_ = false;
  nlohmann::json status_;  // the my_status row, or null
  bool status_known_ = false;
  bool status_retry_pending_ = false;
  bool update_required_ = false;
  bool update_available_ = false;
  std::string latest_version_;
  int64_t policy_read_at_ = -1;
  bool place_reported_ = false;
  std::optional<runtime::EventLoop::TimerId> refresh_timer_;
  std::vector<Done> refresh_waiters_;  // non-empty while a refresh runs
  uint64_t session_generation_ = 0;
  std::function<void(const nlohmann::json&)> on_change_;
  std::optional<std::optional<std::string>> refresh_token_to_store_;
  bool storing_refresh_token_ = false;
};

}  // namespace korvalen::client
