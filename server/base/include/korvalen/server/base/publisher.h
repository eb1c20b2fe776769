// How procedures announce changes to users: an event ("item", "inbox") with a payload for the
// private channel of each target user, carrying the writer's window id as origin so the writing
// client can ignore its own notice. The realtime layer (server/realtime) delivers.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvalen::server {

struct Notice {
  std::vector<std::string> user_ids;
  std::string event;
  nlohmann::json payload;
  std::string origin;  // the x-korvalen-window header of the request that made the change
};

class Publisher {
 public:
  virtual ~Publisher() = default;
  // Queues the notice for delivery; never blocks on the network. Thread-safe. Callers publish
  // only after their transaction committed.
  virtual void Publish(Notice notice) = 0;
};

}  // namespace korvalen::server
