// One running korvalen-server: owns the store, the keys, mail, captcha, the publisher, the
// procedure registry and the HTTP front, and routes requests between them.
#pragma once

#include <memory>

#include "korvalen/model/status.h"
#include "korvalen/server/base/clock.h"
#include "korvalen/server/base/publisher.h"
#include "korvalen/server/base/random.h"
#include "korvalen/server/base/settings.h"
#include "korvalen/server/http/http_server.h"
#include "korvalen/server/store/database.h"

namespace korvalen::server {

class FeedScheduler;
class Publisher;
class Realtime;

class App {
 public:
  // Prepares the data folder (mode 0700), the key file, the store (with migrations) and the
  // services. clock and random must outlive the App. Fails with "BAD_CONFIG", "KEY_FILE",
  // "STORE_UNAVAILABLE" or "INTERNAL".
  // publisher: where change notices go (must outlive the App); nullptr: the built-in one.
  static Result<std::unique_ptr<App>> Create(ServerSettings settings, Clock& clock, Random& random,
                                             Publisher* publisher = nullptr);
  ~App();

  // Starts listening, the feed scheduler and the periodic jobs (at once, then hourly). Fails with
  // "LISTEN_FAILED:<reason>".
  Status Start();
  // The bound port. REQUIRES: Start() succeeded.
  uint16_t port() const;
  // Stops the HTTP front, the feed scheduler and the periodic jobs and waits for requests and
  // fetches in progress. Idempotent.
  void Stop();

  // One pass of the periodic jobs (the trash purge, feeds' leftovers), by the App's clock.
  // Thread-safe.
  void RunPeriodicJobs();

  // Answers one request as the HTTP front would (routing, CORS, API key).
  HttpResponse Handle(const HttpRequest& request);

  Database& database();
  // Where procedures announce changes; delivered to the realtime channels.
  Publisher& publisher();
  Realtime& realtime();
  // Fetches subscribed calendars; started by Start() unless the settings give it no workers.
  FeedScheduler& feed_scheduler();
  const ServerSettings& settings() const;

 private:
  struct Parts;
  explicit App(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace korvalen::server
