// The channel over wss:// with certificates checked: a TLS relay on loopback, holding a
// certificate from a throw-away authority, stands in front of the real korvalen-server. The
// transport's `ca_file` option makes that authority the only one trusted.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "korvalen/client/realtime.h"
#include "korvalen/platform/random.h"
#include "korvalen/runtime/event_loop.h"
#include "korvalen/runtime/run_on_loop.h"
#include "korvalen/server/base/publisher.h"
#include "korvalen/server/realtime/realtime.h"
#include "korvalen/server/testing/test_server.h"
#include "korvalen/testing/tls_relay.h"

namespace korvalen::client {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Names of what happened, in order, for the test thread.
class Happenings {
 public:
  void Add(const std::string& name) {
    std::lock_guard lock(mutex_);
    names_.push_back(name);
    changed_.notify_all();
  }
  bool WaitFor(const std::string& name, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      return std::find(names_.begin(), names_.end(), name) != names_.end();
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> names_;
};

class RealtimeTlsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Stop();
    loop_.Stop();
  }

  // A relay in front of the server with a certificate for `names`.
  void StartRelay(const std::vector<std::string>& names) {
    certificates_ = std::make_unique<testing::TestCertificates>(names);
    relay_ = std::make_unique<testing::TlsRelay>(*certificates_, server_.app().port());
  }
  std::string BackendUrl() const { return "https://127.0.0.1:" + std::to_string(relay_->port()); }

  void StartClient(const std::string& ca_file, const server::testing::SignedIn& user) {
    OnLoop([&] {
      client_ = std::make_unique<RealtimeClient>(
          loop_, platform::MakeBeastWebSocketTransport({.ca_file = ca_file}),
          std::make_shared<platform::SystemRandom>(),
          RealtimeSettings{.backend_url = BackendUrl(), .first_retry = 50ms, .max_retry = 200ms});
      client_->OnSubscribed([this](bool) { happened_.Add("subscribed"); });
      client_->OnNotice([this](const std::string& event, const json&) { happened_.Add(event); });
      client_->SetSession(user.user_id, user.access_token);
    });
  }
  void Stop() {
    OnLoop([&] { client_.reset(); });
  }

  void OnLoop(const std::function<void()>& task) { runtime::RunOnLoop(loop_, task); }

  void Publish(const std::string& user_id) {
    server_.app().publisher().Publish({{user_id}, "item", {{"items", json::array()}}, "tls"});
  }

  server::testing::TestDatabase db_{"sqlite"};
  server::testing::TestServer server_{db_};
  std::unique_ptr<testing::TestCertificates> certificates_;
  std::unique_ptr<testing::TlsRelay> relay_;
  runtime::EventLoop loop_{1};
  std::unique_ptr<RealtimeClient> client_;
  Happenings happened_;
};

TEST_F(RealtimeTlsTest, JoinsAndReceivesNoticesOverTlsFromATrustedAuthority) {
  const auto ann = server_.SignUpConfirmed("ann@example.org");
  StartRelay({"127.0.0.1"});
  StartClient(certificates_->ca_file(), ann);
  ASSERT_TRUE(happened_.WaitFor("subscribed", 10s));
  Publish(ann.user_id);
  EXPECT_TRUE(happened_.WaitFor("item", 10s));
  EXPECT_EQ(relay_->failed_handshakes(), 0);
}

// A certificate the client must refuse never gets a join through; the client keeps retrying
// with its growing delays rather than giving up or failing hard.
TEST_F(RealtimeTlsTest, RefusesUntrustedCertificatesAndKeepsRetrying) {
  const auto ann = server_.SignUpConfirmed("ann@example.org");
  struct Case {
    const char* name;
    std::vector<std::string> certificate_names;
    bool trust_authority;
  };
  const Case cases[] = {
      {"authority unknown to the system's trust store", {"127.0.0.1"}, false},
      {"certificate for another host", {"backend.example.org"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRelay(c.certificate_names);
    StartClient(c.trust_authority ? certificates_->ca_file() : "", ann);
    for (int i = 0; i < 200 && relay_->failed_handshakes() < 3; ++i)
      std::this_thread::sleep_for(25ms);
    EXPECT_GE(relay_->failed_handshakes(), 3);
    EXPECT_FALSE(happened_.WaitFor("subscribed", 0ms));
    EXPECT_EQ(server_.app().realtime().subscriptions(), 0u);
    Stop();
  }
}

}  // namespace
}  // namespace korvalen::client
