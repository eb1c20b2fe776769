/*
 * Keeps one user's notice channel joined over a websocket for as long as SetSession names a user.
 * Connect opens the socket, OnOpen sends the join, and the accepted join reply in OnMessage marks
 * the channel subscribed and runs the subscribed handlers; broadcasts then go to the notice
 * handlers. A refused join, a missed reply, a closed channel or a closed socket goes to Fail,
 * which tears the connection down and sets a timer for the next Connect. Connect and Disconnect
 * raise generation_, so callbacks and timers of an earlier connection do nothing.
 */
#include "korvalen/client/realtime.h"

#include <array>

#include "korvalen/model/bounded_json.h"
#include "korvalen/platform/query_value.h"

namespace korvalen::client {
namespace {

using nlohmann::json;

constexpr char kPhoenixTopic[] = "phoenix";

// What an absent member reads as.
const json kNull;
const json kEmptyObject = json::object();

// A member of a frame, or `absent` when the frame has none: frames come from the network.
// REQUIRES: `absent` outlives the answer (one of the constants above).
const json& Member(const json& object, const char* name, const json& absent) {
  // On a value that is not an object, find() gives end(), so `absent` is the answer there too.
  const auto it = object.find(name);
  return it == object.end() ? absent : *it;
}

// A string member, or "" when absent or of another type.
std::string TextMember(const json& object, const char* name) {
  const json& v = Member(object, name, kNull);
  return v.is_string() ? v.get<std::string>() : std::string();
}

}  // namespace

RealtimeClient::RealtimeClient(runtime::EventLoop& loop,
                               std::shared_ptr<platform::WebSocketTransport> transport,
                               std::shared_ptr<platform::Random> random, RealtimeSettings settings)
    : loop_(loop),
      transport_(std::move(transport)),
      random_(std::move(random)),
      settings_(std::move(settings)),
      next_retry_(settings_.first_retry) {}

// Callbacks and timers still queued hold a copy of the alive_ pointer, so clearing the flag makes
// them return before they touch the destroyed object.
RealtimeClient::~RealtimeClient() {
  *alive_ = false;
  Disconnect(false);
}

std::string RealtimeClient::Url() const {
  std::string base = settings_.backend_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.starts_with("https://")) {
    base = "wss://" + base.substr(8);
  } else if (base.starts_with("http://")) {
    base = "ws://" + base.substr(7);
  }
  std::string url = base + "/realtime/v1/websocket?vsn=1.0.0";
  if (!settings_.api_key.empty()) url += "&apikey=" + platform::EncodeQueryValue(settings_.api_key);
  return url;
}

// An empty user_id only disconnects. For the same user a new token is sent over a joined channel,
// or cuts a retry wait short; while connecting it is just kept in token_, for OnOpen or the join
// reply to pick up.
void RealtimeClient::SetSession(const std::string& user_id, const std::string& access_token) {
  if (user_id != user_id_) {
    if (!user_id_.empty()) Disconnect(true);
    user_id_ = user_id;
    token_ = access_token;
    joined_before_ = false;
    next_retry_ = settings_.first_retry;
    if (!user_id_.empty()) Connect();
    return;
  }
  if (user_id_.empty() || access_token == token_) return;
  token_ = access_token;
  if (subscribed_) {
    SendFrame(Topic(), "access_token", {{"access_token", token_}});
  } else if (retry_timer_) {
    // Waiting to retry, perhaps because the old token had expired: the new one may work now.
    CancelTimer(retry_timer_);
    next_retry_ = settings_.first_retry;
    Connect();
  }
}

int RealtimeClient::OnNotice(NoticeHandler handler) {
  notice_handlers_.emplace(next_handler_, std::move(handler));
  return next_handler_++;
}

int RealtimeClient::OnSubscribed(SubscribedHandler handler) {
  subscribed_handlers_.emplace(next_handler_, std::move(handler));
  return next_handler_++;
}

// Both handler maps draw their ids from next_handler_, so an id is in one map at most and erasing
// it from both removes just that handler.
void RealtimeClient::RemoveHandler(int id) {
  notice_handlers_.erase(id);
  subscribed_handlers_.erase(id);
}

void RealtimeClient::Connect() {
  const uint64_t generation = ++generation_;
  open_ = false;
  subscribed_ = false;
  // The transport calls back on its own thread; everything is handed to the loop.
  const auto on_loop = [this, alive = alive_, generation](auto member) {
    return [this, alive, generation, member](auto&&... args) {
      loop_.Post([this, alive, generation, member, args...] {
        // `alive` is tested first because generation_ is a member and must not be read once the
        // object is gone.
        if (*alive && generation == generation_) (this->*member)(args...);
      });
    };
  };
  platform::WebSocketCallbacks callbacks;
  callbacks.on_open = on_loop(&RealtimeClient::OnOpen);
  callbacks.on_message = on_loop(&RealtimeClient::OnMessage);
  callbacks.on_closed = [post = on_loop(&RealtimeClient::OnClosed)](const Status& reason) {
    post(reason.message());
  };
  connection_ = transport_->Connect(Url(), std::move(callbacks));
}

void RealtimeClient::OnOpen() {
  open_ = true;
  joined_token_ = token_;
  ExpectReply(SendFrame(Topic(), "phx_join", {{"access_token", token_}}));
  ScheduleHeartbeat();
}

void RealtimeClient::OnMessage(const std::string& text) {
  // Bounded in depth like every answer of the server, so a broken or hostile one cannot crash
  // the engine; a notice may name many items.
  const auto parsed = model::ParseBoundedJson(text, model::kDepthBounds);
  if (!parsed.ok() || !parsed->is_object()) return;
  const json& frame = *parsed;
  const std::string event = TextMember(frame, "event");
  const json& ref = Member(frame, "ref", kNull);
  const bool own_topic = TextMember(frame, "topic") == Topic();
  if (event == "phx_reply") {
    // Heartbeats go out on kPhoenixTopic, so the awaited ref must be settled before the own-topic
    // check returns. A ref that is not a JSON string matches nothing.
    if (awaited_ref_ && ref == *awaited_ref_) {
      awaited_ref_.reset();
      CancelTimer(reply_timer_);
    }
    if (!own_topic || ref != join_ref_ || subscribed_) return;
    const json& payload = Member(frame, "payload", kEmptyObject);
    if (!payload.is_object() || TextMember(payload, "status") != "ok") return Fail();
    subscribed_ = true;
    next_retry_ = settings_.first_retry;
    const bool again = joined_before_;
    joined_before_ = true;
    // A token that arrived while the join was on its way goes to the channel now.
    if (joined_token_ != token_) SendFrame(Topic(), "access_token", {{"access_token", token_}});
    // Iterates over a copy, because a handler may add or remove handlers and so invalidate the
    // map's iterators.
    auto handlers = subscribed_handlers_;
    for (auto& [id, handler] : handlers) handler(again);
    return;
  }
  if (!own_topic) return;
  if (event == "broadcast" && subscribed_) {
    const json& payload = Member(frame, "payload", kEmptyObject);
    if (!payload.is_object()) return;
    const std::string notice = TextMember(payload, "event");
    if (notice.empty()) return;
    const json& body = Member(payload, "payload", kEmptyObject);
    auto handlers = notice_handlers_;
    for (auto& [id, handler] : handlers) handler(notice, body);
    return;
  }
  // The server closed the channel (an expired token, an ended session): start over.
  if (event == "phx_close" || event == "phx_error") Fail();
}

void RealtimeClient::OnClosed(const std::string&) {
  // Dropped first, so that Disconnect does not call Close() on a socket that has already closed.
  connection_.reset();
  Fail();
}

void RealtimeClient::Fail() {
  Disconnect(false);
  if (user_id_.empty()) return;
  std::array<uint8_t, 2> bytes{};
  random_->Fill(bytes);
  // The two random bytes scale the wait to between half and all of next_retry_, which spreads out
  // clients that were cut off together. With next_retry_ at 50 ms the delay is 25 ms for bytes 0,
  // 0 and 50 ms for 255, 255; the next base is then 100 ms, capped at max_retry.
  const double spread = 0.5 + 0.5 * ((bytes[0] << 8) | bytes[1]) / 65535.0;
  const auto delay = std::chrono::milliseconds(static_cast<int64_t>(next_retry_.count() * spread));
  next_retry_ = std::min(next_retry_ * 2, settings_.max_retry);
  retry_timer_ = loop_.RunAfter(delay, [this, alive = alive_] {
    if (!*alive) return;
    retry_timer_.reset();
    Connect();
  });
}

void RealtimeClient::Disconnect(bool leave) {
  if (leave && subscribed_) SendFrame(Topic(), "phx_leave", json::object());
  // Raised before Close(), so an on_closed that follows belongs to an old generation and does not
  // start a retry. The leave frame above needs connection_, so it goes first.
  ++generation_;
  if (connection_) connection_->Close();
  connection_.reset();
  open_ = false;
  subscribed_ = false;
  awaited_ref_.reset();
  CancelTimer(heartbeat_timer_);
  CancelTimer(reply_timer_);
  CancelTimer(retry_timer_);
}

std::string RealtimeClient::SendFrame(const std::string& topic, const std::string& event,
                                      const json& payload) {
  const std::string ref = std::to_string(next_ref_++);
  // Set before the frame is built, so a join carries its own ref as join_ref and later channel
  // frames repeat it. Without a connection nothing is sent, though a ref is still used up.
  if (event == "phx_join") join_ref_ = ref;
  if (connection_) {
    connection_->Send(json{{"topic", topic},
                           {"event", event},
                           {"payload", payload},
                           {"ref", ref},
                           {"join_ref", topic == kPhoenixTopic ? json() : json(join_ref_)}}
                          .dump());
  }
  return ref;
}

void RealtimeClient::ScheduleHeartbeat() {
  heartbeat_timer_ =
      loop_.RunAfter(settings_.heartbeat, [this, alive = alive_, generation = generation_] {
        if (!*alive || generation != generation_) return;
        heartbeat_timer_.reset();
        ExpectReply(SendFrame(kPhoenixTopic, "heartbeat", json::object()));
        ScheduleHeartbeat();
      });
}

// One reply is awaited at a time: a newer call replaces the ref and the timer, and OnMessage
// clears both when the reply comes in time.
void RealtimeClient::ExpectReply(const std::string& ref) {
  awaited_ref_ = ref;
  CancelTimer(reply_timer_);
  reply_timer_ = loop_.RunAfter(settings_.reply_timeout,
                                [this, alive = alive_, generation = generation_, ref] {
                                  if (!*alive || generation != generation_) return;
                                  reply_timer_.reset();
                                  if (awaited_ref_ == ref)
                                    Fail();  // no answer: the connection is as good as gone
                                });
}

void RealtimeClient::CancelTimer(std::optional<runtime::EventLoop::TimerId>& timer) {
  if (timer) loop_.Cancel(*timer);
  timer.reset();
}

}  // namespace korvalen::client
