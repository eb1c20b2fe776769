/*
 * Handles one client's frames: each is decoded, then treated under mutex_ as a heartbeat, join,
 * token change or leave. channel_ is both this socket's joined state and the entry registered with
 * the hub, so code that gives it up removes it from the hub first. Tokens pass through Authorize
 * on join and on replacement, and heartbeats check expiry and session again in between. Answers
 * and close notices leave through Send, which encodes them in the client's layout.
 */
#include "channel_socket.h"

#include "korvalen/server/auth/session.h"

namespace korvalen::server {
namespace {

using nlohmann::json;

constexpr char kPhoenixTopic[] = "phoenix";

// The reason a refused or closed channel carries: the failure's "CODE[:detail]".
json Reason(const Status& status) {
  return {{"reason", status.message()}};
}

}  // namespace

ChannelSocket::ChannelSocket(const Services& services, Hub& hub, FrameCodec codec,
                             std::shared_ptr<WebSocketPeer> peer)
    : services_(services), hub_(hub), codec_(codec), peer_(std::move(peer)) {}

void ChannelSocket::OnMessage(std::string text) {
  auto decoded = codec_.Decode(text);
  // Text that cannot be decoded closes the whole socket with code 1003; a readable frame with an
  // unknown event just gets an error reply.
  if (!decoded.ok()) return peer_->Close(1003, decoded.status().message());
  const Frame& f = *decoded;
  // Held until the handler returns, database reads included. The mutex is not recursive, so a
  // handler must call DropChannel and not CloseChannel, which locks again.
  std::lock_guard lock(mutex_);
  if (f.topic == kPhoenixTopic) {
    if (f.event == "heartbeat") return Heartbeat(f);
    return Reply(f, false, {{"reason", "UNKNOWN_EVENT:" + f.event}});
  }
  if (f.event == "phx_join") return Join(f);
  const bool joined = channel_ && f.topic == UserTopic(channel_->user_id);
  if (!joined) return Reply(f, false, {{"reason", "unmatched topic"}});
  if (f.event == "access_token") return ReplaceToken(f);
  if (f.event == "phx_leave") return Leave(f);
  Reply(f, false, {{"reason", "UNKNOWN_EVENT:" + f.event}});
}

void ChannelSocket::OnClosed() {
  std::lock_guard lock(mutex_);
  if (channel_) hub_.Remove(channel_.get());
  channel_.reset();
  peer_.reset();
}

void ChannelSocket::CloseChannel(const Subscription* subscription, const std::string& reason) {
  std::lock_guard lock(mutex_);
  // The pointer is compared but not followed, so a request meant for a channel that was since
  // replaced does nothing.
  if (channel_.get() == subscription) DropChannel(reason);
}

void ChannelSocket::Join(const Frame& f) {
  auto caller = Authorize(f.payload.is_object() ? f.payload.value("access_token", json()) : json());
  if (!caller.ok()) return Reply(f, false, Reason(caller.status()));
  if (f.topic != UserTopic(caller->user_id)) {
    return Reply(f, false, {{"reason", "FORBIDDEN:topic"}});
  }
  // Joining again replaces the earlier channel, as a client does after a lost reply.
  if (channel_) hub_.Remove(channel_.get());
  // The old channel is gone before Add is asked for the new one, so after a refusal the socket
  // stays open without a channel.
  channel_.reset();
  auto sub = std::make_shared<Subscription>();
  sub->user_id = caller->user_id;
  // A join without a join_ref falls back on its own ref: ref "1" alone gives join_ref "1".
  sub->join_ref = f.join_ref.is_null() ? f.ref : f.join_ref;
  sub->broadcast = codec_.Broadcast(UserTopic(sub->user_id), sub->join_ref);
  sub->peer = peer_;
  // Weak, because the socket owns the subscription and a strong pointer back would keep both
  // alive.
  sub->owner = weak_from_this();
  sub->expires_at_ms = caller->expires_at.time_since_epoch().count();
  if (!hub_.Add(sub, services_.settings.realtime_sockets_per_user)) {
    return Reply(f, false, {{"reason", "RATE_LIMITED:sockets"}});
  }
  channel_ = std::move(sub);
  session_id_ = caller->session_id;
  Reply(f, true, json::object());
}

void ChannelSocket::ReplaceToken(const Frame& f) {
  auto caller = Authorize(f.payload.is_object() ? f.payload.value("access_token", json()) : json());
  // A token of another user is treated like an invalid one: the client gets an error reply and
  // then phx_close.
  if (caller.ok() && caller->user_id != channel_->user_id) {
    caller = Status("FORBIDDEN", "another user");
  }
  if (!caller.ok()) {
    Reply(f, false, Reason(caller.status()));
    return DropChannel(caller.status().message());
  }
  channel_->expires_at_ms = caller->expires_at.time_since_epoch().count();
  session_id_ = caller->session_id;
  Reply(f, true, json::object());
}

void ChannelSocket::Leave(const Frame& f) {
  Reply(f, true, json::object());
  DropChannel("leave");
}

void ChannelSocket::Heartbeat(const Frame& f) {
  if (channel_) {
    const int64_t now = services_.clock.Now().time_since_epoch().count();
    // Expiry is inclusive: with expires_at_ms equal to now the channel is dropped, without asking
    // the database.
    if (channel_->expires_at_ms <= now) {
      DropChannel("JWT_EXPIRED");
    } else {
      // A signed-out or ended session stops the channel at the next heartbeat.
      bool live = false;
      const Caller caller{channel_->user_id, session_id_, "", "", {}};
      const Status st = services_.db.Run(TxMode::kRead, [&](Tx& tx) {
        live = LoadAccountState(tx, caller).has_value();
        return Status::Ok();
      });
      // A failed read proves nothing about the session, so the channel is kept and the next
      // heartbeat checks again.
      if (st.ok() && !live) DropChannel("UNAUTHORIZED:session ended");
    }
  }
  // Sent even after a drop above, since the socket itself stays open and the client may join
  // again.
  Reply(f, true, json::object());
}

Result<Caller> ChannelSocket::Authorize(const json& token) {
  if (!token.is_string()) return Status("UNAUTHORIZED", "access_token needed");
  auto caller = CallerFromToken(token.get<std::string>(), services_);
  if (!caller.ok()) return caller.status();
  std::optional<AccountState> account;
  const Status st = services_.db.Run(TxMode::kRead, [&](Tx& tx) {
    account = LoadAccountState(tx, *caller);
    return Status::Ok();
  });
  if (!st.ok()) return st;
  if (!account) return Status("UNAUTHORIZED", "session ended");
  if (account->mfa_enabled && caller->aal != "aal2") return Status("MFA_REQUIRED");
  return caller;
}

void ChannelSocket::Reply(const Frame& f, bool ok, const json& response) {
  Send(f.topic, "phx_reply", {{"status", ok ? "ok" : "error"}, {"response", response}}, f.ref,
       f.join_ref);
}

void ChannelSocket::Send(const std::string& topic, const std::string& event, const json& payload,
                         const json& ref, const json& join_ref) {
  if (peer_) peer_->Send(codec_.Encode(topic, event, payload, ref, join_ref));
}

void ChannelSocket::DropChannel(const std::string& reason) {
  if (!channel_) return;
  hub_.Remove(channel_.get());
  // Topic and join_ref are copied before the reset, which may free the subscription, because the
  // close frame still needs both.
  const std::string topic = UserTopic(channel_->user_id);
  const json join_ref = channel_->join_ref;
  channel_.reset();
  session_id_.clear();
  Send(topic, "phx_close", {{"reason", reason}}, nullptr, join_ref);
}

}  // namespace korvalen::server
