// The outbox's send loop against the real korvalen-server: an operation goes out only once the
// outbox holding it is on the device. The test holds the save (the sender's `saved` seam) to stop
// between queueing and sending: a process killed there used to leave the Backend holding an edit
// the device did not know it had queued, and the next edit of that item failed as stale.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvalen/client/backend.h"
#include "korvalen/platform/clock.h"
#include "korvalen/platform/curl_transport.h"
#include "korvalen/runtime/event_loop.h"
#include "korvalen/runtime/run_on_loop.h"
#include "korvalen/server/testing/test_server.h"
#include "korvalen/sync/op_tables.h"
#include "korvalen/sync/outbox.h"
#include "korvalen/sync/outbox_sender.h"

namespace korvalen::sync {
namespace {

using nlohmann::json;
using server::testing::TestDatabase;
using server::testing::TestServer;

constexpr char kItem[] = "5b0f3c1e-2a4d-4e6f-8a9b-0c1d2e3f4a5b";

// The real transport, noting the procedure of every call it performs.
class RecordingTransport : public platform::HttpTransport {
 public:
  Result<platform::HttpResponse> Perform(const platform::HttpRequest& request) override {
    {
      std::lock_guard lock(mu_);
      urls_.push_back(request.url);
    }
    return real_.Perform(request);
  }
  int Calls(const std::string& procedure) {
    std::lock_guard lock(mu_);
    int n = 0;
    for (const auto& url : urls_) n += url.ends_with("/rpc/" + procedure);
    return n;
  }

 private:
  platform::CurlTransport real_;
  std::mutex mu_;
  std::vector<std::string> urls_;
};

class OutboxSendOrderTest : public ::testing::Test {
 protected:
  // Runs `f` on the loop thread and returns what it returned.
  template <class F>
  auto OnLoop(F f) {
    return runtime::RunOnLoop(loop_, std::move(f));
  }
  void SetUp() override {
    token_ = server_.SignUpConfirmed("order@example.org").access_token;
    ASSERT_LT(
        server_.Rpc("create_item", {{"p_id", kItem}, {"p_type", "note"}, {"p_title", "a"}}, token_)
            .status,
        300);
    OnLoop([&] {
      backend_.SetAccessToken(token_);
      outbox_.OnChange([&](const std::string& start) {
        if (!start.empty()) sender_.Start(start);
      });
      return 0;
    });
  }
  void TearDown() override { loop_.Stop(); }

  // Polls `done` on the loop thread until it holds (false after 10 s).
  bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!OnLoop(done)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  json ServerRow() {
    for (const auto& row : server_.Rpc("list_my_core", {{"p_show_all", true}}, token_).json()) {
      if (row.value("id", "") == kItem) return row;
    }
    return nullptr;
  }
  void QueueTitle(const std::string& title) {
    OnLoop([&] {
      return outbox_.QueueEdit(*FindItemOp("update_item"),
                               {{"p_id", kItem}, {"p_expected_version", 1}, {"p_title", title}},
                               nullptr);
    });
  }

  TestDatabase db_{"sqlite"};
  TestServer server_{db_};
  std::string token_;
  runtime::EventLoop loop_{1};
  std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
  std::shared_ptr<RecordingTransport> transport_ = std::make_shared<RecordingTransport>();
  client::Backend backend_{loop_, transport_, clock_, {.url = server_.base_url()}, "order"};
  Outbox outbox_{clock_};
  // Answers every save the sender is waiting for with `status`.
  void LandSaves(const Status& status) {
    OnLoop([&] {
      auto landed = std::move(held_saves_);
      held_saves_.clear();
      for (auto& done : landed) done(status);
      return 0;
    });
  }
  bool Confirmed() {
    return WaitUntil([&] {
      const OpGroup* g = outbox_.Find(kItem);
      return g != nullptr && g->state == GroupState::kConfirmed;
    });
  }

  std::vector<std::function<void(Status)>> held_saves_;  // loop thread only
  OutboxSender sender_{
      {loop_, outbox_, backend_, clock_, [] { return true; }, [] { return nullptr; },
       [](const std::string&) {}, [](const std::string&, int64_t) {}, nullptr,
       [this](std::function<void(Status)> done) { held_saves_.push_back(std::move(done)); }}};
};

TEST_F(OutboxSendOrderTest, AnEditGoesOutOnlyOnceItsQueueingIsOnTheDevice) {
  QueueTitle("b");
  ASSERT_TRUE(WaitUntil([&] { return !held_saves_.empty(); }));
  // Stopped between queueing and the save landing (the sender asks for the save before it sends
  // anything): a crash here must find the Backend untouched.
  EXPECT_EQ(transport_->Calls("update_item"), 0);
  EXPECT_EQ(ServerRow().value("version", 0), 1);

  LandSaves(Status::Ok());
  ASSERT_TRUE(Confirmed());
  EXPECT_EQ(transport_->Calls("update_item"), 1);
  const json row = ServerRow();
  EXPECT_EQ(row.value("version", 0), 2);
  EXPECT_EQ(row.value("title", ""), "b");
}

TEST_F(OutboxSendOrderTest, AnEditWhoseSaveFailedWaitsAndGoesOutOnceASaveLands) {
  QueueTitle("c");
  ASSERT_TRUE(WaitUntil([&] { return !held_saves_.empty(); }));
  LandSaves(Status("VAULT_IO", "disk full"));
  // The sender asks again after a pause; nothing went out meanwhile.
  ASSERT_TRUE(WaitUntil([&] { return !held_saves_.empty(); }));
  EXPECT_EQ(transport_->Calls("update_item"), 0);
  EXPECT_EQ(ServerRow().value("version", 0), 1);

  LandSaves(Status::Ok());
  ASSERT_TRUE(Confirmed());
  EXPECT_EQ(ServerRow().value("title", ""), "c");
}

}  // namespace
}  // namespace korvalen::sync
