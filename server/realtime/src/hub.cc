/*
 * Keeps the joined subscriptions in lists by user and writes a notice to the peers of its target
 * users. Add and Remove keep the lists and the running total in step, while Deliver and Expired
 * walk the lists. One non-recursive mutex guards them, so nothing called while it is held may call
 * back into the hub.
 */
#include "hub.h"

#include <algorithm>

namespace korvalen::server {

std::string UserTopic(const std::string& user_id) {
  return "user:" + user_id;
}

bool Hub::Add(const std::shared_ptr<Subscription>& subscription, int limit) {
  std::lock_guard lock(mutex_);
  auto& list = by_user_[subscription->user_id];
  if (static_cast<int>(list.size()) >= limit) return false;
  list.push_back(subscription);
  ++size_;
  return true;
}

void Hub::Remove(const Subscription* subscription) {
  std::lock_guard lock(mutex_);
  const auto it = by_user_.find(subscription->user_id);
  if (it == by_user_.end()) return;
  const size_t before = it->second.size();
  std::erase_if(it->second, [&](const auto& s) { return s.get() == subscription; });
  size_ -= before - it->second.size();
  // Users with no subscription left leave the map, which would otherwise keep an empty list for
  // them.
  if (it->second.empty()) by_user_.erase(it);
}

void Hub::Deliver(Notice notice) {
  // A payload that is not an object becomes {}, since the origin is stored as a member; it
  // replaces an "origin" the payload already had.
  nlohmann::json payload =
      notice.payload.is_object() ? std::move(notice.payload) : nlohmann::json::object();
  payload["origin"] = std::move(notice.origin);
  // Only the envelope differs between sockets: serialise the rest once.
  const std::string body =
      nlohmann::json{{"event", std::move(notice.event)}, {"payload", std::move(payload)}}.dump(
          -1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::vector<std::string>& users = notice.user_ids;
  // Sorted so that unique drops repeats: [a, b, a] becomes [a, b], and a gets one frame.
  std::sort(users.begin(), users.end());
  users.erase(std::unique(users.begin(), users.end()), users.end());
  std::lock_guard lock(mutex_);
  for (const std::string& user_id : users) {
    const auto it = by_user_.find(user_id);
    if (it == by_user_.end()) continue;
    for (const auto& s : it->second) {
      const BroadcastEnvelope& envelope = s->broadcast;
      std::string frame;
      frame.reserve(envelope.head.size() + body.size() + envelope.tail.size());
      frame.append(envelope.head).append(body).append(envelope.tail);
      s->peer->Send(std::move(frame));
    }
  }
}

// The shared pointers keep the subscriptions alive once the lock is released, so the caller can
// close them without holding it.
std::vector<std::shared_ptr<Subscription>> Hub::Expired(TimePoint now) const {
  std::vector<std::shared_ptr<Subscription>> out;
  const int64_t now_ms = now.time_since_epoch().count();
  std::lock_guard lock(mutex_);
  for (const auto& [user, list] : by_user_) {
    for (const auto& s : list) {
      if (s->expires_at_ms <= now_ms) out.push_back(s);
    }
  }
  return out;
}

size_t Hub::size() const {
  std::lock_guard lock(mutex_);
  return size_;
}

}  // namespace korvalen::server
