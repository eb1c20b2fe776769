// Who is listening where: the joined channels of this process by user, and the fan-out of one
// notice to every channel of its target users.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "frame_codec.h"
#include "korvalen/server/base/clock.h"
#include "korvalen/server/base/publisher.h"
#include "korvalen/server/http/http_server.h"

namespace korvalen::server {

class ChannelSocket;

// One joined "user:<id>" channel on one socket.
struct Subscription {
  std::string user_id;
  nlohmann::json join_ref;      // as the client sent it (string or null)
  BroadcastEnvelope broadcast;  // what surrounds each notice in the socket's frame version
  std::shared_ptr<WebSocketPeer> peer;
  std::weak_ptr<ChannelSocket> owner;
  std::atomic<int64_t> expires_at_ms = 0;  // when the channel's access token stops working
};

// Thread-safe.
class Hub {
 public:
  // Adds the subscription unless its user already holds `limit` of them; false then.
  bool Add(const std::shared_ptr<Subscription>& subscription, int limit);
  void Remove(const Subscription* subscription);
  // Sends the notice as a "broadcast" frame to every subscription of its users. Never blocks on
  // the network (peers queue what they are sent).
  void Deliver(Notice notice);
  // The subscriptions whose token has expired at `now`.
  std::vector<std::shared_ptr<Subscription>> Expired(TimePoint now) const;
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::vector<std::shared_ptr<Subscription>>> by_user_;
  size_t size_ = 0;
};

// The Phoenix-channel topic of a user's private channel.
std::string UserTopic(const std::string& user_id);

}  // namespace korvalen::server
