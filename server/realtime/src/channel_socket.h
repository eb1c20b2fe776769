// One realtime WebSocket speaking the Phoenix-channel wire format, in the frame version its
// client chose (frame_codec.h). It answers "heartbeat" on topic "phoenix", lets the
// signed-in user join (with an access token) and leave the channel "user:<own id>", takes a
// replacement token ("access_token"), and closes the channel when the token expires or its
// session ends.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "frame_codec.h"
#include "hub.h"
#include "korvalen/server/auth/session.h"
#include "korvalen/server/http/http_server.h"

namespace korvalen::server {

class ChannelSocket final : public WebSocketSession,
                            public std::enable_shared_from_this<ChannelSocket> {
 public:
  ChannelSocket(const Services& services, Hub& hub, FrameCodec codec,
                std::shared_ptr<WebSocketPeer> peer);

  void OnMessage(std::string text) override;
  void OnClosed() override;

  // Closes `subscription` (if it is still this socket's channel) with a "phx_close" frame
  // carrying `reason`. Thread-safe.
  void CloseChannel(const Subscription* subscription, const std::string& reason);

 private:
  using Frame = ChannelFrame;

  void Join(const Frame& frame);
  void ReplaceToken(const Frame& frame);
  void Leave(const Frame& frame);
  void Heartbeat(const Frame& frame);
  // Who the token speaks for, checked like a procedure's caller: a valid, unexpired token of a
  // live session, at "aal2" when the user has a verified second factor. Fails with
  // "JWT_EXPIRED", "UNAUTHORIZED[:...]" or "MFA_REQUIRED".
  Result<Caller> Authorize(const nlohmann::json& token);
  void Reply(const Frame& frame, bool ok, const nlohmann::json& response);
  void Send(const std::string& topic, const std::string& event, const nlohmann::json& payload,
            const nlohmann::json& ref, const nlohmann::json& join_ref);
  // REQUIRES: mutex_ held.
  void DropChannel(const std::string& reason);

  const Services& services_;
  Hub& hub_;
  const FrameCodec codec_;
  std::shared_ptr<WebSocketPeer> peer_;
  std::mutex mutex_;
  std::shared_ptr<Subscription> channel_;  // the joined channel, or null
  std::string session_id_;                 // the session of the channel's current token
};

}  // namespace korvalen::server
