/*
 * Checks how the Backend wrapper turns answers into codes, when it asks for a session refresh and
 * when it sends a call again. The two table tests call the static parsers and IsNetworkFailure
 * directly; the others run a real event loop with a fake transport, so no request leaves the
 * process. Backend must be used on the loop thread, so the test thread posts each step there and
 * waits on a promise for the outcome. Counters and callbacks captured by reference are changed in
 * loop tasks, while the transports, called from the workers, guard their own records.
 */
#include "korvalen/client/backend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace korvalen::client {
namespace {

using platform::HttpRequest;
using platform::HttpResponse;

TEST(BackendTest, RefusalsBecomeCodes) {
  // In the 400 authentication row, "code" is a number, so it is passed over and "error_code"
  // supplies AUTH:invalid_credentials. Weak-password reasons may sit at the top level or inside a
  // "weak_password" object, and both places are covered. The HTML and empty bodies do not parse,
  // which leaves only the HTTP status to report.
  const struct {
    int status;
    const char* body;
    bool auth;
    const char* message;
  } kCases[] = {
      {400, R"({"code":"P0001","message":"STALE_VERSION:4"})", false, "STALE_VERSION:4"},
      {403, R"({"code":"42501","message":"MFA_REQUIRED"})", false, "MFA_REQUIRED"},
      {502, "<html>bad gateway</html>", false, "HTTP:502"},
      {400, R"({"code":400,"error_code":"invalid_credentials","message":"x"})", true,
       "AUTH:invalid_credentials"},
      {422, R"({"code":"weak_password","message":"x","reasons":["length","pwned"]})", true,
       "AUTH:weak_password:length,pwned"},
      {422, R"({"error_code":"weak_password","weak_password":{"reasons":["characters"]}})", true,
       "AUTH:weak_password:characters"},
      {429, R"({"error":"over_request_rate_limit"})", true, "AUTH:over_request_rate_limit"},
      {500, "", true, "HTTP:500"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body);
    const HttpResponse response{c.status, {}, c.body};
    const Result<nlohmann::json> result =
        c.auth ? Backend::AuthResult(response) : Backend::RpcResult(response);
    EXPECT_EQ(result.status().message(), c.message);
  }
  EXPECT_EQ(*Backend::RpcResult({200, {}, "[1]"}), nlohmann::json::array({1}));
  // An empty body is no JSON, yet with a success status it must read as null rather than as
  // BAD_RESPONSE.
  EXPECT_TRUE(Backend::RpcResult({204, {}, ""})->is_null());
}

TEST(BackendTest, NetworkFailuresAreToldFromRefusals) {
  // The HTTP rows take different routes: "502" matches by its leading 5, "Timeout waiting for
  // upstream" only through the lower-cased text search, and "404" through neither, so it counts as
  // a refusal.
  const struct {
    Status error;
    bool network;
  } kCases[] = {
      {Status("NETWORK", "Couldn't connect to server"), true},
      {Status("UNKNOWN", "Failed to fetch"), true},
      {Status("HTTP", "Timeout waiting for upstream"), true},
      {Status("BAD_ARG", "p_value"), false},
      {Status("HTTP", "502"), true},
      {Status("HTTP", "404"), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error.message());
    EXPECT_EQ(IsNetworkFailure(c.error), c.network);
  }
}

// Answers every request with one canned response and records what it was sent: the seam lets
// the test put the Backend's second-factor demand at chosen moments.
class CannedTransport : public platform::HttpTransport {
 public:
  explicit CannedTransport(HttpResponse response) : response_(std::move(response)) {}
  Result<HttpResponse> Perform(const HttpRequest& request) override {
    // Perform runs on a worker while the test thread reads the record, hence the lock here and in
    // sent(), which hands out a copy.
    std::lock_guard lock(mutex_);
    sent_.push_back(request);
    return response_;
  }
  std::vector<HttpRequest> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  std::mutex mutex_;
  HttpResponse response_;
  std::vector<HttpRequest> sent_;
};

TEST(BackendTest, SecondFactorDemandsRefreshAtMostOncePer30Seconds) {
  runtime::EventLoop loop;
  auto transport = std::make_shared<CannedTransport>(
      HttpResponse{403, {}, R"({"code":"42501","message":"MFA_REQUIRED"})"});
  auto clock = std::make_shared<platform::ManualClock>();
  BackendSettings settings;
  settings.url = "http://127.0.0.1:9";
  settings.api_key = "anon-key";
  Backend backend(loop, transport, clock, settings, "window-1");
  int refreshes = 0;  // loop thread only
  loop.Post([&] {
    backend.SetSessionRefresh([&](std::function<void()> done) {
      ++refreshes;
      done();
    });
    backend.SetAccessToken("access-1");
  });

  // Blocks the test thread until the answer arrives, so it must not be called from the loop
  // thread, which has to stay free to deliver it.
  auto call = [&] {
    std::promise<Status> answered;
    loop.Post([&] {
      backend.Rpc("my_status", nlohmann::json::object(),
                  [&](Result<nlohmann::json> r) { answered.set_value(r.status()); });
    });
    return answered.get_future().get();
  };
  // The answer reaches the caller before the refresh starts, but both happen in one loop task.
  // Reading the count in a later task therefore sees that refresh.
  auto refresh_count = [&] {
    std::promise<int> count;
    loop.Post([&] { count.set_value(refreshes); });
    return count.get_future().get();
  };

  EXPECT_EQ(call().code(), "MFA_REQUIRED");
  EXPECT_EQ(refresh_count(), 1);
  clock->Advance(10'000);
  EXPECT_EQ(call().code(), "MFA_REQUIRED");
  EXPECT_EQ(refresh_count(), 1) << "10 s later: no second refresh";
  // Now 31 000 ms after the first refresh, past the 30 000 ms gap; the skipped attempt at 10 000
  // ms did not restart the gap.
  clock->Advance(21'000);
  EXPECT_EQ(call().code(), "MFA_REQUIRED");
  EXPECT_EQ(refresh_count(), 2);

  const HttpRequest sent = transport->sent().front();
  EXPECT_EQ(sent.url, "http://127.0.0.1:9/rest/v1/rpc/my_status");
  auto header = [&](const std::string& name) {
    for (const auto& [n, v] : sent.headers)
      if (n == name) return v;
    return std::string();
  };
  EXPECT_EQ(header("apikey"), "anon-key");
  EXPECT_EQ(header("authorization"), "Bearer access-1");
  EXPECT_EQ(header("x-korvalen-window"), "window-1");
  loop.Post([&] { backend.SetAccessToken(""); });
  (void)call();
  const HttpRequest anonymous = transport->sent().back();
  for (const auto& [name, value] : anonymous.headers) EXPECT_NE(name, "authorization");
  loop.Stop();
}

// Without a token, a 401 goes straight to the caller. With one, the call waits for the refresh,
// which here ends with the token unchanged, so the original refusal is delivered and nothing is
// sent again.
TEST(BackendTest, ARefusedTokenAsksForARefreshOnlyWhenSignedIn) {
  runtime::EventLoop loop;
  auto transport = std::make_shared<CannedTransport>(
      HttpResponse{401, {}, R"({"code":"401","message":"JWT_INVALID"})"});
  BackendSettings settings;
  settings.url = "http://127.0.0.1:9";
  Backend backend(loop, transport, std::make_shared<platform::ManualClock>(), settings, "w");
  int refreshes = 0;
  auto call_with_token = [&](std::string token) {
    std::promise<int> after;
    loop.Post([&] {
      backend.SetSessionRefresh([&](std::function<void()> done) {
        ++refreshes;
        done();
      });
      backend.SetAccessToken(token);
      // The count is read in a task posted from the callback, so that a refresh started right
      // after the answer would be counted too.
      backend.Rpc("my_status", nlohmann::json::object(),
                  [&](Result<nlohmann::json>) { loop.Post([&] { after.set_value(refreshes); }); });
    });
    return after.get_future().get();
  };
  EXPECT_EQ(call_with_token(""), 0);
  EXPECT_EQ(call_with_token("stale-access"), 1);
  loop.Stop();
}

// Accepts only the bearer "fresh"; every other token is refused as the Backend refuses one
// signed with a key it has replaced.
class OneTokenTransport : public platform::HttpTransport {
 public:
  Result<HttpResponse> Perform(const HttpRequest& request) override {
    ++sent_;
    for (const auto& [name, value] : request.headers) {
      if (name == "authorization" && value == "Bearer fresh") return HttpResponse{200, {}, "1"};
    }
    return HttpResponse{
        401, {}, R"({"code":"UNAUTHORIZED","message":"UNAUTHORIZED:invalid token"})"};
  }
  std::atomic<int> sent_{0};
};

TEST(BackendTest, ACallRefusedForItsTokenGoesOnceMoreAfterTheRefresh) {
  runtime::EventLoop loop;
  BackendSettings settings;
  settings.url = "http://127.0.0.1:9";
  // Traced for "renewed": "old" gets a 401, the refresh sets "fresh", and the second send gets a
  // 200, so the status message is empty after 2 sends. With the token unchanged, the first 401
  // stands after 1 send.
  const struct {
    const char* name;
    bool renews;
    bool procedure;  // else a call of the authentication service, never tried again
    const char* answer;
    int sent;
  } kCases[] = {
      {"renewed", true, true, "", 2},
      {"refresh refused", false, true, "UNAUTHORIZED:invalid token", 1},
      {"authentication service", true, false, "AUTH:UNAUTHORIZED", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto transport = std::make_shared<OneTokenTransport>();
    // A new Backend for each case, so that no token or refresh state carries over.
    Backend backend(loop, transport, std::make_shared<platform::ManualClock>(), settings, "w");
    std::promise<Status> answered;
    loop.Post([&] {
      backend.SetAccessToken("old");
      backend.SetSessionRefresh([&](std::function<void()> done) {
        // The token must be in place before done(), which compares it with the refused one to
        // decide whether waiting calls go again.
        if (c.renews) backend.SetAccessToken("fresh");
        done();
      });
      auto answer = [&](Result<nlohmann::json> r) { answered.set_value(r.status()); };
      if (c.procedure) {
        backend.Rpc("my_status", nlohmann::json::object(), answer);
      } else {
        backend.Auth("GET", "/user", nullptr, answer);
      }
    });
    EXPECT_EQ(answered.get_future().get().message(), c.answer);
    EXPECT_EQ(transport->sent_.load(), c.sent);
  }

  // Calls refused while one refresh runs all wait for it; no second refresh starts.
  auto transport = std::make_shared<OneTokenTransport>();
  Backend backend(loop, transport, std::make_shared<platform::ManualClock>(), settings, "w");
  int refreshes = 0;
  // Holds the refresher's done callback, keeping the refresh running until the test ends it.
  std::function<void()> finish;
  std::promise<void> both_waiting;
  std::promise<int> answers;
  int ok = 0;
  loop.Post([&] {
    backend.SetAccessToken("old");
    backend.SetSessionRefresh([&](std::function<void()> done) {
      ++refreshes;
      finish = std::move(done);
    });
    // Both calls are made in one loop task, so both carry "old" before either answer can be
    // handled.
    for (int i = 0; i < 2; ++i) {
      backend.Rpc("my_status", nlohmann::json::object(), [&](Result<nlohmann::json> r) {
        if (r.ok() && ++ok == 2) answers.set_value(refreshes);
      });
    }
  });
  // The first refusal starts the refresh; the second waits for it or finds the new token.
  auto refresh_started = [&] {
    std::promise<bool> started;
    // Read on the loop thread because the refresher assigns it there.
    loop.Post([&] { started.set_value(finish != nullptr); });
    return started.get_future().get();
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!refresh_started() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A refusal handled only after this task finds "fresh" differing from its "old" and is sent
  // again at once, without another refresh.
  loop.Post([&] {
    backend.SetAccessToken("fresh");
    finish();
  });
  EXPECT_EQ(answers.get_future().get(), 1);
  loop.Stop();
}

}  // namespace
}  // namespace korvalen::client
