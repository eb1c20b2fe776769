// The engine's realtime channel against the real korvalen-server on loopback: it joins once the
// user is in, turns notices into engine events, rejoins after the server restarts (and says
// so, for the stamp check), and leaves on sign-out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "korvalen/client/engine.h"
#include "korvalen/client/realtime.h"
#include "korvalen/platform/memory_secret_store.h"
#include "korvalen/platform/random.h"
#include "korvalen/runtime/event_loop.h"
#include "korvalen/runtime/run_on_loop.h"
#include "korvalen/server/base/publisher.h"
#include "korvalen/server/realtime/realtime.h"
#include "korvalen/server/testing/test_server.h"
#include "server_restart.h"

namespace korvalen::client {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The engine's events, kept in order for the test thread.
class EventLog {
 public:
  void Add(const std::string& event, const json& data) {
    std::lock_guard lock(mutex_);
    events_.emplace_back(event, data);
    changed_.notify_all();
  }
  // The data of the first event named `name` not taken yet, within `timeout`.
  std::optional<json> Take(const std::string& name, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<json> found;
    changed_.wait_for(lock, timeout, [&] {
      for (auto it = events_.begin(); it != events_.end(); ++it) {
        if (it->first != name) continue;
        found = it->second;
        events_.erase(it);
        return true;
      }
      return false;
    });
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<std::string, json>> events_;
};

bool Eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 200 && !condition(); ++i) std::this_thread::sleep_for(50ms);
  return condition();
}

class EngineRealtimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = std::make_unique<server::testing::TestDatabase>("sqlite");
    StartServer();
  }
  void TearDown() override {
    engine_.reset();
    server_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Starts the server on the port it had before, with the key it had before, so tokens issued
  // before a restart still hold.
  void StartServer() { server_ = testing::StartServerAgain(*db_, port_, key_); }

  void StartEngine() {
    EngineOptions options;
    options.data_folder = dir_;
    options.backend.url = server_->base_url();
    options.secrets = std::make_shared<platform::MemorySecretStore>();
    options.clock = std::make_shared<platform::ManualClock>(
        std::chrono::duration_cast<std::chrono::milliseconds>(
            server_->clock().Now().time_since_epoch())
            .count());
    engine_ = std::make_unique<Engine>(options);
    engine_->Subscribe([this](const std::string& e, const json& d) { events_.Add(e, d); });
  }

  Result<json> Call(const std::string& op, json args = nullptr) {
    std::promise<Result<json>> result;
    engine_->Call(op, std::move(args), [&](Result<json> r) { result.set_value(std::move(r)); });
    return result.get_future().get();
  }

  void Publish(const std::string& user_id, json payload) {
    server_->app().publisher().Publish({{user_id}, "item", std::move(payload), "other-window"});
  }

  std::filesystem::path dir_ = std::filesystem::temp_directory_path() /
                               ("korvalen-engine-realtime-" + std::to_string(::getpid()));
  uint16_t port_ = 0;
  std::string key_;
  std::unique_ptr<server::testing::TestDatabase> db_;
  std::unique_ptr<server::testing::TestServer> server_;
  EventLog events_;
  std::unique_ptr<Engine> engine_;
};

TEST_F(EngineRealtimeTest, FollowsTheUserThroughAServerRestartUntilSignOut) {
  const auto ann = server_->SignUpConfirmed("ann@example.org");
  StartEngine();
  ASSERT_TRUE(
      Call("session.signIn", {{"email", "ann@example.org"}, {"password", "Abcdef1!"}}).ok());
  ASSERT_TRUE(events_.Take("realtime.subscribed", 10s));

  const json items = {{"items", {{{"id", "i1"}, {"rev", 2}, {"old_rev", 1}}}}};
  Publish(ann.user_id, items);
  const auto notice = events_.Take("realtime.notice", 10s);
  ASSERT_TRUE(notice);
  EXPECT_EQ((*notice)["event"], "item");
  EXPECT_EQ((*notice)["payload"]["items"], items["items"]);
  EXPECT_EQ((*notice)["payload"]["origin"], "other-window");

  server_.reset();
  StartServer();
  ASSERT_TRUE(events_.Take("realtime.resubscribed", 30s));
  EXPECT_FALSE(events_.Take("realtime.subscribed", 0ms));
  Publish(ann.user_id, items);
  EXPECT_TRUE(events_.Take("realtime.notice", 10s));

  ASSERT_TRUE(Call("session.signOut", {{"wipe", false}}).ok());
  EXPECT_TRUE(Eventually([&] { return server_->app().realtime().subscriptions() == 0; }));
}

// The channel client on its own, as the sync code uses it.
class RealtimeClientTest : public EngineRealtimeTest {
 protected:
  void TearDown() override {
    OnLoop([&] { client_.reset(); });
    loop_.Stop();
    EngineRealtimeTest::TearDown();
  }

  void OnLoop(const std::function<void()>& task) { runtime::RunOnLoop(loop_, task); }

  void StartClient() {
    OnLoop([&] {
      client_ = std::make_unique<RealtimeClient>(
          loop_, platform::MakeBeastWebSocketTransport(),
          std::make_shared<platform::SystemRandom>(),
          RealtimeSettings{.backend_url = server_->base_url(), .first_retry = 100ms});
      client_->OnSubscribed(
          [this](bool again) { events_.Add(again ? "resubscribed" : "subscribed", nullptr); });
      client_->OnNotice(
          [this](const std::string& event, const json& payload) { events_.Add(event, payload); });
    });
  }

  void SetSession(const std::string& user_id, const std::string& token) {
    OnLoop([&] { client_->SetSession(user_id, token); });
  }

  std::string Refresh(const std::string& refresh_token, std::string& next_refresh_token) {
    const auto answer = server_->Auth("POST", "/token?grant_type=refresh_token",
                                      {{"refresh_token", refresh_token}});
    EXPECT_EQ(answer.status, 200) << answer.body;
    next_refresh_token = answer.json().value("refresh_token", "");
    return answer.json().value("access_token", "");
  }

  runtime::EventLoop loop_{1};
  std::unique_ptr<RealtimeClient> client_;
};

TEST_F(RealtimeClientTest, HandsOverRefreshedTokensAndRejoinsOnceAnExpiredOneIsReplaced) {
  const auto ann = server_->SignUpConfirmed("ann@example.org");
  StartClient();
  SetSession(ann.user_id, ann.access_token);
  ASSERT_TRUE(events_.Take("subscribed", 10s));

  // A refresh before the hour is up goes to the open channel, which then outlives the first
  // token.
  server_->clock().Advance(3000s);
  std::string refresh_token;
  const std::string second = Refresh(ann.refresh_token, refresh_token);
  SetSession(ann.user_id, second);
  std::this_thread::sleep_for(1s);  // the hand-over travels while the old token still holds
  server_->clock().Advance(601s);
  EXPECT_FALSE(events_.Take("resubscribed", 1500ms));
  Publish(ann.user_id, {{"items", json::array()}});
  EXPECT_TRUE(events_.Take("item", 10s));

  // Once the token in use expires the server closes the channel; joins are refused until a
  // fresh token arrives, and then the client is back at once.
  server_->clock().Advance(3600s);
  std::this_thread::sleep_for(1500ms);
  bool subscribed = true;
  OnLoop([&] { subscribed = client_->subscribed(); });
  EXPECT_FALSE(subscribed);
  SetSession(ann.user_id, Refresh(refresh_token, refresh_token));
  ASSERT_TRUE(events_.Take("resubscribed", 10s));
  Publish(ann.user_id, {{"items", json::array()}});
  EXPECT_TRUE(events_.Take("item", 10s));

  SetSession("", "");
  EXPECT_TRUE(Eventually([&] { return server_->app().realtime().subscriptions() == 0; }));
}

}  // namespace
}  // namespace korvalen::client
