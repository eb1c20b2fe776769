// Fetching subscribed calendars on their schedule. Every server instance over one database may
// run a scheduler: a feed that is due is taken with a lease in the store, so only one instance
// fetches it; a fetch holds no transaction, and its outcome is written in one short one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvalen/server/auth/services.h"
#include "korvalen/server/feeds/feed_fetch.h"

namespace korvalen::server {

struct FeedSchedulerOptions {
  int workers = 2;                          // fetches at once (never two to one host)
  std::chrono::milliseconds poll{2000};     // how often due feeds are looked for
  std::chrono::minutes lease{10};           // longer than any fetch and its apply take
  size_t batch = 50;                        // feeds taken at once
  feeds::FetchLimits limits;
};

class FeedScheduler {
 public:
  // Times come from services.clock, so tests move them. services must outlive the scheduler.
  FeedScheduler(Services& services, FeedSchedulerOptions options);
  ~FeedScheduler();
  FeedScheduler(const FeedScheduler&) = delete;
  FeedScheduler& operator=(const FeedScheduler&) = delete;

  // Starts looking for due feeds every poll interval; with no workers it does nothing.
  void Start();
  // Stops looking and waits for the fetches in progress; feeds taken but not fetched yet are
  // given back. Idempotent.
  void Stop();

  // Takes the feeds due now (at most a batch: next_at passed, not paused, not leased by anyone)
  // and fetches them on up to `workers` threads, one per host at a time. Returns when all are
  // done, with how many were taken. Thread-safe.
  size_t RunDue();

 private:
  void FetchOne(const std::string& calendar_id);

  Services& services_;
  FeedSchedulerOptions options_;
  std::mutex mu_;
  std::condition_variable_any wake_;
  std::jthread poller_;
  std::stop_source stopping_;
};

// Deletes what feeds leave behind: events hidden 30 days since their UID left the feed, and the
// events of calendars that were purged. Answers how many items went. Safe from several servers.
Result<int64_t> PurgeFeedLeftovers(Services& services);

}  // namespace korvalen::server
