// The realtime change feed of korvalen-server: WebSockets at /realtime/v1/websocket speaking
// the Phoenix-channel wire format, where each signed-in user joins the private channel
// "user:<own id>" and receives the "item" and "inbox" notices procedures publish. With SQLite
// one process is the whole server and notices go straight to its sockets; with PostgreSQL every
// notice goes through NOTIFY and each instance LISTENs, so all instances over one database reach
// all sockets. Frames and limits are documented in docs/backend-api.md.
#pragma once

#include <memory>

#include "korvalen/model/status.h"
#include "korvalen/server/auth/services.h"
#include "korvalen/server/http/http_server.h"

namespace korvalen::server {

inline constexpr char kRealtimePath[] = "/realtime/v1/websocket";

class Realtime {
 public:
  // settings, db and clock must outlive the Realtime.
  Realtime(const ServerSettings& settings, Database& db, Clock& clock);
  ~Realtime();
  Realtime(const Realtime&) = delete;
  Realtime& operator=(const Realtime&) = delete;

  // The publisher procedures call. Publish never blocks on the network; notices published
  // before Start() are delivered once it ran.
  Publisher& publisher();

  // Starts delivery (with PostgreSQL: connects the LISTEN connection first, so notices from
  // other instances reach this one from the moment Start returns). A failed first connection is
  // logged and retried in the background.
  void Start();
  // The WebSocket route for the HTTP front. services must outlive the route's sockets.
  WebSocketRoute Route(const Services& services);
  // Stops delivery threads. Idempotent. REQUIRES: the HTTP front stopped first.
  void Stop();

  // Joined channels open right now (for tests and logs).
  size_t subscriptions() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvalen::server
