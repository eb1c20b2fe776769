// The engine's end of the realtime change feed: one WebSocket to the Backend speaking the
// Phoenix-channel wire format, joined to the signed-in user's private channel "user:<id>" with
// the current access token. It sends heartbeats every 25 s, hands a refreshed token to the open
// channel, reconnects with growing delays after any failure, and leaves when the user signs out
// or changes. Broadcast notices ("item", "inbox") and the "subscribed again" signal after a
// reconnect reach their handlers on the engine loop; the sync code answers the latter with a
// stamp check, since notices sent while the socket was down are lost.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "korvalen/platform/random.h"
#include "korvalen/platform/websocket_transport.h"
#include "korvalen/runtime/event_loop.h"

namespace korvalen::client {

struct RealtimeSettings {
  std::string backend_url;  // the Backend address (http[s]://...); ws[s]:// is derived from it
  std::string api_key;      // the publishable key, sent as the "apikey" query parameter
  std::chrono::milliseconds heartbeat{25'000};
  // A join or heartbeat unanswered for this long counts as a broken connection.
  std::chrono::milliseconds reply_timeout{10'000};
  std::chrono::milliseconds first_retry{1'000};  // doubled after each failure ...
  std::chrono::milliseconds max_retry{30'000};   // ... up to this, with random spread
};

class RealtimeClient {
 public:
  using NoticeHandler =
      std::function<void(const std::string& event, const nlohmann::json& payload)>;
  using SubscribedHandler = std::function<void(bool again)>;

  RealtimeClient(runtime::EventLoop& loop, std::shared_ptr<platform::WebSocketTransport> transport,
                 std::shared_ptr<platform::Random> random, RealtimeSettings settings);
  // Closes the connection. REQUIRES: the loop thread, or the loop has stopped.
  ~RealtimeClient();
  RealtimeClient(const RealtimeClient&) = delete;
  RealtimeClient& operator=(const RealtimeClient&) = delete;

  // REQUIRES for every method below: the loop thread. Handlers are called on the loop thread.

  // Who to listen for. A new user (or the first) connects and joins; the same user with a new
  // token replaces the token on the open channel (or reconnects at once when the channel is
  // down); an empty user id leaves and disconnects.
  void SetSession(const std::string& user_id, const std::string& access_token);

  // Every broadcast event of the joined channel, with its payload ({..., "origin"}).
  int OnNotice(NoticeHandler handler);
  // After every successful join: `again` is false for the first join of a user and true for
  // every later one (after a reconnect or a closed channel).
  int OnSubscribed(SubscribedHandler handler);
  void RemoveHandler(int id);

  // True while the channel is joined.
  bool subscribed() const { return subscribed_; }

 private:
  void Connect();
  // Callbacks of the current connection, on the loop.
  void OnOpen();
  void OnMessage(const std::string& text);
  void OnClosed(const std::string& reason);
  // Drops the connection and tries again after the next delay.
  void Fail();
  void Disconnect(bool leave);
  // Sends one frame and returns its ref.
  std::string SendFrame(const std::string& topic, const std::string& event,
                        const nlohmann::json& payload);
  void ScheduleHeartbeat();
  void ExpectReply(const std::string& ref);
  void CancelTimer(std::optional<runtime::EventLoop::TimerId>& timer);
  std::string Topic() const { return "user:" + user_id_; }
  std::string Url() const;

  runtime::EventLoop& loop_;
  std::shared_ptr<platform::WebSocketTransport> transport_;
  std::shared_ptr<platform::Random> random_;
  RealtimeSettings settings_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  std::string user_id_;
  std::string token_;
  std::string joined_token_;  // the token the current join was sent with
  std::shared_ptr<platform::WebSocketConnection> connection_;
  uint64_t generation_ = 0;  // callbacks of older connections are ignored
  bool open_ = false;
  bool subscribed_ = false;
  bool joined_before_ = false;  // this user's channel was joined before on some connection
  int next_ref_ = 1;
  std::string join_ref_;
  std::optional<std::string> awaited_ref_;  // the join or heartbeat whose reply is due
  std::optional<runtime::EventLoop::TimerId> heartbeat_timer_;
  std::optional<runtime::EventLoop::TimerId> reply_timer_;
  std::optional<runtime::EventLoop::TimerId> retry_timer_;
  std::chrono::milliseconds next_retry_;
  int next_handler_ = 1;
  std::map<int, NoticeHandler> notice_handlers_;
  std::map<int, SubscribedHandler> subscribed_handlers_;
};

}  // namespace korvalen::client
