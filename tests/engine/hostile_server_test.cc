// The engine against a server that answers hostile JSON, on loopback: nesting far past any stack,
// members of the wrong type, text after the value. Each answer is an error or is ignored; the
// engine neither crashes nor stops listening for the answers that make sense.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <string>

#include "korvalen/client/backend.h"
#include "korvalen/client/realtime.h"
#include "korvalen/platform/clock.h"
#include "korvalen/platform/curl_transport.h"
#include "korvalen/platform/random.h"
#include "korvalen/platform/websocket_transport.h"
#include "korvalen/runtime/event_loop.h"
#include "korvalen/runtime/run_on_loop.h"
#include "korvalen/server/http/http_server.h"
#include "korvalen/server/testing/test_server.h"

namespace korvalen::client {
namespace {

using nlohmann::json;
using server::testing::NestedJson;
using server::testing::WideJson;
using namespace std::chrono_literals;

constexpr char kUser[] = "0b6f3c1e-2a4d-4e6f-8a9b-0c1d2e3f4a5b";

// Answers the join with hostile frames first, then with the reply and one notice that make sense.
class HostileChannel final : public server::WebSocketSession {
 public:
  explicit HostileChannel(std::shared_ptr<server::WebSocketPeer> peer) : peer_(std::move(peer)) {}
  void OnMessage(std::string text) override {
    const json frame = json::parse(text);
    // Only the join is answered; other events the client sends get nothing back.
    if (frame.value("event", "") != "phx_join") return;
    const std::string topic = frame["topic"];
    // Kept as json, not as a string, so that dump() echoes it as it came, quoted or as a bare
    // number.
    const json ref = frame["ref"];
    // Writes a frame up to the comma after the topic; `rest` has to bring the other members and
    // the closing brace.
    const auto on_topic = [&topic](const std::string& rest) {
      return R"({"topic":")" + topic + R"(",)" + rest;
    };
    // The first frame puts a far too deep payload under the right topic and ref, the second has a
    // number and an array where strings belong, and the third goes on after its closing brace. The
    // NUL is added as a one-character std::string because a literal would be cut short at it.
    for (const std::string& hostile : {
             on_topic(R"("event":"phx_reply","payload":)" + NestedJson(100'000) + R"(,"ref":)" +
                      ref.dump() + "}"),
             R"({"topic":5,"event":["phx_reply"],"ref":)" + ref.dump() + "}",
             on_topic(R"("event":"phx_reply"})") + std::string(1, '\0') + "x",
         }) {
      peer_->Send(hostile);
    }
    peer_->Send(json{
        {"topic", topic},
        {"event", "phx_reply"},
        {"payload", {{"status", "ok"}, {"response", json::object()}}},
        {"ref",
         ref}}.dump());
    // Now the broadcasts: an object as the event name, a too deep payload under the very name the
    // test waits for, and an array in place of the payload object.
    for (const std::string& hostile : {
             on_topic(R"("event":"broadcast","payload":{"event":{}}})"),
             on_topic(R"("event":"broadcast","payload":{"event":"item","payload":)" +
                      NestedJson(100'000) + "}}"),
             on_topic(R"("event":"broadcast","payload":[)" + NestedJson(10) + "]}"),
         }) {
      peer_->Send(hostile);
    }
    peer_->Send(json{{"topic", topic},
                     {"event", "broadcast"},
                     {"payload", {{"event", "item"}, {"payload", {{"items", json::array()}}}}}}
                    .dump());
  }
  void OnClosed() override {}

 private:
  std::shared_ptr<server::WebSocketPeer> peer_;
};

class HostileServerTest : public ::testing::Test {
 protected:
  template <class F>
  auto OnLoop(F f) {
    return runtime::RunOnLoop(loop_, std::move(f));
  }

  void SetUp() override {
    server_ =
        std::make_unique<server::HttpServer>(
            server::HttpServerOptions{
                .port = 0,
                .websockets = {{.path = "/realtime/v1/websocket",
                                .open =
                                    [](const server::HttpRequest&,
                                       std::shared_ptr<server::WebSocketPeer> peer) {
                                      return server::WebSocketOpening{
                                          std::make_shared<HostileChannel>(std::move(peer)), {}};
                                    }}}},
            [this](const server::HttpRequest& r) {
              server::HttpResponse answer = server::HttpResponse::Text(200, "");
              answer.headers = {{"content-type", "application/json"}};
              // at() throws std::out_of_range for a path without an entry, and the map is read
              // without a lock, so it must be complete before the first call.
              answer.body = answers_.at(r.path);
              return answer;
            });
    ASSERT_TRUE(server_->Start().ok());
    // Port 0 lets the system pick a free port, so the address can be built only after Start.
    url_ = "http://127.0.0.1:" + std::to_string(server_->port());
  }
  void TearDown() override {
    // The clients hold the loop, so they go first, on its own thread and while it still runs. Each
    // test makes just one of the two; reset() on the other does nothing.
    OnLoop([&] {
      realtime_.reset();
      backend_.reset();
    });
    loop_.Stop();
    server_->Stop();
  }

  // What the engine makes of the answer to one procedure call.
  Result<json> Call(const std::string& procedure) {
    // Turns the callback into a blocking call: the lambda on the loop only starts the request,
    // then get() holds the test thread until the callback has set the promise. That wait also
    // keeps the local promise alive for the callback's reference.
    std::promise<Result<json>> answer;
    OnLoop([&] {
      backend_->Rpc(procedure, json::object(),
                    [&answer](Result<json> result) { answer.set_value(std::move(result)); });
      return 0;
    });
    return answer.get_future().get();
  }

  // Answers by path; filled before the calls.
  std::map<std::string, std::string> answers_;
  std::unique_ptr<server::HttpServer> server_;
  std::string url_;
  runtime::EventLoop loop_{1};
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<RealtimeClient> realtime_;
};

TEST_F(HostileServerTest, AnswersPastTheBoundsAreErrorsNotCrashes) {
  const struct {
    const char* procedure;
    // A std::string so that a body can hold a NUL. "cut_at_a_nul" passes its length, 3 + 1 + 3 =
    // 7; without it the string would end at the NUL and the valid "[1]" would be sent.
    std::string body;
    const char* failure;  // nullptr: read as sent
  } kCases[] = {
      {"deep", NestedJson(150'000), "BAD_RESPONSE:depth"},
      {"deep_in_an_object", R"({"rows":)" + NestedJson(100'000) + "}", "BAD_RESPONSE:depth"},
      {"cut_at_a_nul", std::string("[1]\0[2]", 7), "BAD_RESPONSE:syntax"},
      {"two_values", "[1] [2]", "BAD_RESPONSE:syntax"},
      {"at_the_depth_bound", NestedJson(64), nullptr},
      {"wide", WideJson(200'000), nullptr},
  };
  for (const auto& c : kCases) answers_["/rest/v1/rpc/" + std::string(c.procedure)] = c.body;
  OnLoop([&] {
    // One Backend serves all the cases in turn, so a rejected answer must also leave it able to
    // read the next one.
    backend_ = std::make_unique<Backend>(loop_, std::make_shared<platform::CurlTransport>(),
                                         std::make_shared<platform::ManualClock>(),
                                         BackendSettings{.url = url_}, "hostile");
    return 0;
  });
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.procedure);
    const Result<json> answer = Call(c.procedure);
    if (c.failure) {
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.status().message(), c.failure);
    } else {
      ASSERT_TRUE(answer.ok()) << answer.status().message();
      EXPECT_EQ(*answer, json::parse(c.body));
    }
  }
}

TEST_F(HostileServerTest, RealtimeFramesPastTheBoundsOrOfTheWrongShapeAreIgnored) {
  std::promise<void> subscribed, noticed;
  OnLoop([&] {
    realtime_ = std::make_unique<RealtimeClient>(loop_, platform::MakeBeastWebSocketTransport(),
                                                 std::make_shared<platform::SystemRandom>(),
                                                 RealtimeSettings{.backend_url = url_});
    // Both handlers are set before SetSession, so nothing that follows from the session can arrive
    // unheard.
    realtime_->OnSubscribed([&](bool) { subscribed.set_value(); });
    realtime_->OnNotice([&](const std::string& event, const json&) {
      // A promise can be set once and a second set_value throws, so the handlers count on one
      // subscription and one "item" notice.
      if (event == "item") noticed.set_value();
    });
    realtime_->SetSession(kUser, "token");
    return 0;
  });
  // The waits are bounded so that a client that stopped listening fails the test instead of
  // hanging it.
  EXPECT_EQ(subscribed.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(noticed.get_future().wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace korvalen::client
