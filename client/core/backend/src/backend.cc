#include "korvalen/client/backend.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "korvalen/model/bounded_json.h"
#include "korvalen/platform/query_value.h"

namespace korvalen::client {
namespace {

constexpr int64_t kMfaRefreshGapMillis = 30'000;
// What a refusal whose body is not JSON reads as.
const nlohmann::json kNoBody;

// The answer's JSON within kDepthBounds: a broken or hostile server cannot make the engine build a
// value deeper than it can copy or free. A failure names why ("depth", "syntax").
Result<nlohmann::json> ParseBody(const std::string& body) {
  return model::ParseBoundedJson(body, model::kDepthBounds);
}

// The body of a successful answer: JSON, or null when empty; otherwise "BAD_RESPONSE:<why>".
Result<nlohmann::json> SuccessBody(const platform::HttpResponse& response,
                                   Result<nlohmann::json> body) {
  if (response.body.empty()) return nlohmann::json();
  if (!body.ok()) return Status("BAD_RESPONSE", body.status().detail());
  return body;
}

std::string HttpDetail(int status) {
  return std::to_string(status);
}

}  // namespace

std::string WithReturnAddress(const std::string& path, const BackendSettings& settings) {
  if (settings.web_origin.empty()) return path;
  return path + (path.find('?') == std::string::npos ? "?" : "&") +
         "redirect_to=" + platform::EncodeQueryValue(settings.web_origin);
}

Backend::Backend(runtime::EventLoop& loop, std::shared_ptr<platform::HttpTransport> transport,
                 std::shared_ptr<platform::Clock> clock, BackendSettings settings,
                 std::string instance_id)
    : loop_(loop),
      transport_(std::move(transport)),
      clock_(std::move(clock)),
      settings_(std::move(settings)),
      instance_id_(std::move(instance_id)) {}

void Backend::Send(platform::HttpRequest request, ResponseCallback done) {
  const bool replay = request.url.starts_with("/rest/");
  Perform(std::move(request), std::move(done), replay);
}

void Backend::Perform(platform::HttpRequest request, ResponseCallback done, bool replay) {
  // Kept for one more try with a renewed token; only table reads and procedures are tried again.
  std::optional<platform::HttpRequest> original;
  if (replay) original = request;
  const std::string token = access_token_;
  // Paths go to the Backend; absolute addresses (the file service) are taken as they are.
  if (request.url.starts_with("/")) request.url = settings_.url + request.url;
  request.headers.emplace_back("apikey", settings_.api_key);
  // Signed out, a request goes without a bearer and the Backend treats it as anonymous.
  if (!token.empty()) request.headers.emplace_back("authorization", "Bearer " + token);
  request.headers.emplace_back("x-korvalen-window", instance_id_);
  if (!request.body.empty()) request.headers.emplace_back("content-type", "application/json");
  loop_.Offload<Result<platform::HttpResponse>>(
      [transport = transport_, request = std::move(request)] {
        return transport->Perform(request);
      },
      [this, token, original = std::move(original),
       done = std::move(done)](Result<platform::HttpResponse> response) mutable {
        // A second-factor demand, or a token the Backend no longer accepts (signed with a key
        // it has replaced, or expired by its clock), both call for a fresh session.
        const bool mfa_demand = response.ok() && response->status == 403 &&
                                response->body.find("MFA_REQUIRED") != std::string::npos;
        const bool token_refused = response.ok() && response->status == 401 && !token.empty();
        if (token_refused && original) {
          return AfterRefresh(token, [this, original = std::move(*original), done = std::move(done),
                                      response = std::move(response)](bool renewed) mutable {
            if (!renewed) return done(std::move(response));
            Perform(std::move(original), std::move(done), false);
          });
        }
        // The caller gets the answer first and unchanged; the refresh follows.
        done(std::move(response));
        // A refresh does not lift a second-factor demand, and a refusal by the authentication
        // service may be the refresh's own: both are spaced out.
        if (mfa_demand || token_refused) RefreshSoon(true);
      });
}

void Backend::RefreshSoon(bool spaced) {
  const int64_t now = clock_->NowMillis();
  if (refreshing_ || !session_refresh_) return;
  if (spaced) {
    if (now - last_spaced_refresh_ <= kMfaRefreshGapMillis) return;
    last_spaced_refresh_ = now;
  }
  refreshing_ = true;
  session_refresh_([this] {
    refreshing_ = false;
    auto waiters = std::move(refresh_waiters_);
    refresh_waiters_.clear();
    for (auto& [refused, done] : waiters) done(!access_token_.empty() && access_token_ != refused);
  });
}

void Backend::AfterRefresh(const std::string& refused, std::function<void(bool renewed)> done) {
  if (!access_token_.empty() && access_token_ != refused) return done(true);
  refresh_waiters_.emplace_back(refused, std::move(done));
  RefreshSoon(false);
  if (!refreshing_) {
    // Nothing refreshes the session here (none set, or it finished at once): the refusal stands.
    auto waiters = std::move(refresh_waiters_);
    refresh_waiters_.clear();
    for (auto& [token, waiting] : waiters) waiting(false);
  }
}

Result<nlohmann::json> Backend::RpcResult(const platform::HttpResponse& response) {
  auto parsed = ParseBody(response.body);
  if (response.ok()) return SuccessBody(response, std::move(parsed));
  const nlohmann::json& body = parsed.ok() ? *parsed : kNoBody;
  if (body.is_object() && body.contains("message") && body["message"].is_string()) {
    return Status::FromMessage(body["message"].get<std::string>());
  }
  return Status("HTTP", HttpDetail(response.status));
}

Result<nlohmann::json> Backend::AuthResult(const platform::HttpResponse& response) {
  auto parsed = ParseBody(response.body);
  if (response.ok()) return SuccessBody(response, std::move(parsed));
  const nlohmann::json& body = parsed.ok() ? *parsed : kNoBody;
  std::string code;
  if (body.is_object()) {
    for (const char* field : {"error_code", "code", "error"}) {
      if (body.contains(field) && body[field].is_string()) {
        code = body[field].get<std::string>();
        break;
      }
    }
  }
  if (code.empty()) return Status("HTTP", HttpDetail(response.status));
  if (code == "weak_password") {
    const nlohmann::json* reasons = nullptr;
    if (body.contains("reasons")) reasons = &body["reasons"];
    if (body.contains("weak_password") && body["weak_password"].is_object() &&
        body["weak_password"].contains("reasons")) {
      reasons = &body["weak_password"]["reasons"];
    }
    if (reasons != nullptr && reasons->is_array() && !reasons->empty()) {
      std::string joined;
      for (const auto& reason : *reasons) {
        if (!reason.is_string()) continue;
        joined += (joined.empty() ? "" : ",") + reason.get<std::string>();
      }
      code += ":" + joined;
    }
  }
  return Status("AUTH", code);
}

void Backend::Rpc(const std::string& name, const nlohmann::json& args, JsonCallback done,
                  std::vector<std::pair<std::string, std::string>> extra_headers) {
  platform::HttpRequest request;
  request.headers = std::move(extra_headers);
  request.method = "POST";
  request.url = "/rest/v1/rpc/" + name;
  request.body = args.dump();
  Send(std::move(request), [done = std::move(done)](Result<platform::HttpResponse> response) {
    if (!response.ok()) return done(response.status());
    done(RpcResult(*response));
  });
}

void Backend::Select(const std::string& table, const std::string& query, JsonCallback done) {
  platform::HttpRequest request;
  request.url = "/rest/v1/" + table + (query.empty() ? "" : "?" + query);
  Send(std::move(request), [done = std::move(done)](Result<platform::HttpResponse> response) {
    if (!response.ok()) return done(response.status());
    done(RpcResult(*response));
  });
}

void Backend::Auth(const std::string& method, const std::string& path, const nlohmann::json& body,
                   JsonCallback done) {
  platform::HttpRequest request{
      method, "/auth/v1" + path, {}, body.is_null() ? std::string() : body.dump()};
  Send(std::move(request), [done = std::move(done)](Result<platform::HttpResponse> response) {
    if (!response.ok()) return done(response.status());
    done(AuthResult(*response));
  });
}

bool IsNetworkFailure(const Status& error) {
  if (error.code() == "NETWORK") return true;
  // A 5xx without the Backend's own code came from a gateway, not from a decision on the value.
  if (error.code() == "HTTP" && error.detail().starts_with("5")) return true;
  std::string text = error.message();
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  for (const char* marker :
       {"fetch", "network", "failed to", "timeout", "offline", "load failed"}) {
    if (text.find(marker) != std::string::npos) return true;
  }
  return false;
}

}  // namespace korvalen::client
