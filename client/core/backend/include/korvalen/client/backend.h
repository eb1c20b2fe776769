// The one connection of the engine to the Backend: every HTTP request passes one wrapper that
// adds the API key, the bearer token and this process's instance id ("x-korvalen-window"), and
// that asks for a session refresh when the Backend demands a second factor ("MFA_REQUIRED" on a
// 403) or no longer accepts the token (401), one refresh at a time and, except for a refused call
// under /rest/ (which waits for the refresh, see Send), at most once per 30 000 ms.
// Requests run on the loop's workers; callbacks come back on the loop thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvalen/model/status.h"
#include "korvalen/platform/clock.h"
#include "korvalen/platform/http_transport.h"
#include "korvalen/runtime/event_loop.h"

namespace korvalen::client {

// Build-time settings; none is entered by the user.
struct BackendSettings {
  std::string url;               // the Backend project address, e.g. "https://api.example.org"
  std::string api_key;           // the publishable key
  std::string file_service_url;  // base of the file service ("/login-place")
  std::string web_origin;        // the app's web origin: return address of mailed links
  std::string version = "0.9.77";
  std::string platform;  // version-policy platform code ("win", "mac"); empty: no policy
  // A PEM file of the authorities the Backend's certificate is checked against instead of the
  // system's (a self-hosted server with its own authority); empty: the system's. Used by both
  // the HTTP and the WebSocket transport the engine makes.
  std::string ca_file;
};

// `path` with "?redirect_to=<web origin>" when a web origin is set: the authentication service
// reads the return address of a mailed link from the query string.
std::string WithReturnAddress(const std::string& path, const BackendSettings& settings);

class Backend {
 public:
  using JsonCallback = std::function<void(Result<nlohmann::json>)>;
  using ResponseCallback = std::function<void(Result<platform::HttpResponse>)>;

  Backend(runtime::EventLoop& loop, std::shared_ptr<platform::HttpTransport> transport,
          std::shared_ptr<platform::Clock> clock, BackendSettings settings,
          std::string instance_id);

  // REQUIRES for every method: the loop thread.

  const BackendSettings& settings() const { return settings_; }
  const std::string& instance_id() const { return instance_id_; }

  // The bearer token of later requests; empty sends none (signed out: anonymous).
  void SetAccessToken(std::string token) { access_token_ = std::move(token); }
  // Refreshes the session (on the loop) when a second-factor demand or a refused token calls for
  // it; the refresher calls `done` once it has finished, with or without a new token.
  using SessionRefresh = std::function<void(std::function<void()> done)>;
  void SetSessionRefresh(SessionRefresh refresh) { session_refresh_ = std::move(refresh); }

  // The wrapper: sends `request` with the standard headers to `settings().url` + its url when
  // that is a path, else to the absolute address it names (the file service). A call under
  // /rest/ whose token the Backend refuses (401) waits for the session refresh and, when that
  // brought a new token, goes once more with it: the refusal came before anything ran.
  void Send(platform::HttpRequest request, ResponseCallback done);

  // POST /rest/v1/rpc/<name> with `args` and any `extra_headers` (the outbox's "x-acted-at").
  // A refusal becomes the Backend's "CODE:detail".
  void Rpc(const std::string& name, const nlohmann::json& args, JsonCallback done,
           std::vector<std::pair<std::string, std::string>> extra_headers = {});
  // GET /rest/v1/<table>?<query>; the rows as a JSON array.
  void Select(const std::string& table, const std::string& query, JsonCallback done);
  // A call of the authentication service under /auth/v1. A refusal becomes
  // "AUTH:<code>" ("AUTH:weak_password:length,pwned" with the reasons of a weak password).
  void Auth(const std::string& method, const std::string& path, const nlohmann::json& body,
            JsonCallback done);

  // Turns an answer into its JSON or the failure; exposed for tests of the error forms.
  static Result<nlohmann::json> RpcResult(const platform::HttpResponse& response);
  static Result<nlohmann::json> AuthResult(const platform::HttpResponse& response);

 private:
  void Perform(platform::HttpRequest request, ResponseCallback done, bool replay);
  // Starts a refresh unless one runs or, when `spaced`, a spaced one started within 30 s.
  void RefreshSoon(bool spaced);
  // Runs `done` with whether the session now has a token other than `refused`: at once when it
  // already has, else after the running (or a newly started) refresh.
  void AfterRefresh(const std::string& refused, std::function<void(bool renewed)> done);

  runtime::EventLoop& loop_;
  std::shared_ptr<platform::HttpTransport> transport_;
  std::shared_ptr<platform::Clock> clock_;
  BackendSettings settings_;
  std::string instance_id_;
  std::string access_token_;
  SessionRefresh session_refresh_;
  int64_t last_spaced_refresh_ = -1'000'000'000;
  bool refreshing_ = false;
  std::vector<std::pair<std::string, std::function<void(bool)>>> refresh_waiters_;
};

// True when `error` reads as a failure to reach the Backend rather than a refusal by it: no
// answer, a gateway's 5xx without a Backend code, or a text naming a network failure.
bool IsNetworkFailure(const Status& error);

}  // namespace korvalen::client
