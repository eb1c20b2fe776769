/*
 * Fetches subscribed calendars when they fall due and stores what came of it. TakeDue leases a
 * batch in the database, RunDue shares it among worker threads, and FetchOne loads a feed,
 * downloads and parses it with no transaction open, then has Record write the outcome. The lease
 * is what keeps several instances on one database apart; Record and GiveBack clear it, and
 * otherwise it ends when its time passes. Notices go out only once Record has succeeded. A
 * separate purge deletes event items that no feed holds any longer.
 */
#include "korvalen/server/rpc/feed_scheduler.h"

#include <algorithm>
#include <deque>
#include <set>

#include "feeds/feed_apply.h"
#include "feeds/feed_store.h"
#include "korvalen/server/base/encoding.h"
#include "korvalen/server/base/log.h"
#include "korvalen/server/feeds/ical_parse.h"

namespace korvalen::server {
namespace {

using feeds::FeedRow;

struct Taken {
  std::string calendar_id;
  std::string host;
};

// Leases the due feeds for this instance. On PostgreSQL rows another instance is leasing right
// now are skipped rather than waited for; the lease condition keeps SQLite and late readers
// from taking a feed twice.
std::vector<Taken> TakeDue(Services& s, const FeedSchedulerOptions& o) {
  std::vector<Taken> taken;
  const Status st = s.db.Run(TxMode::kWrite, [&](Tx& tx) -> Status {
    // Start from an empty list, so that a body run more than once does not keep feeds from an
    // earlier run.
    taken.clear();
    const TimePoint now = s.clock.Now();
    // One reading of the clock serves the due check, the lease check and fetch_started_at. The
    // conditions compare formatted text, so FormatTime has to sort in time order.
    const std::string now_text = FormatTime(now);
    const std::string lock = *tx.ForUpdate() ? std::string(tx.ForUpdate()) + " SKIP LOCKED" : "";
    const Rows due = tx.Query(
        "SELECT calendar_id, host FROM feeds WHERE paused = 0 AND next_at <= ? AND lease_until < "
        "? ORDER BY next_at LIMIT ?" + lock,
        {now_text, now_text, static_cast<int64_t>(o.batch)});
    const std::string until = FormatTime(now + o.lease);
    for (const Row& r : due) {
      // The lease is checked again in the update itself. If another instance has leased the feed
      // since the query, its lease_until is no longer below now, the update changes 0 rows and the
      // feed is left out.
      if (tx.Exec("UPDATE feeds SET lease_until = ?, fetch_started_at = ? WHERE calendar_id = ? "
                  "AND lease_until < ?",
                  {until, now_text, r.Text(0), now_text}) == 1) {
        taken.push_back({r.Text(0), r.Text(1)});
      }
    }
    return Status::Ok();
  });
  if (!st.ok()) LogError("feed_take_failed", {{"error", st.message()}});
  return taken;
}

// Clears the lease but not next_at, so the feed stays due and the next TakeDue can pick it up. If
// the write fails, the feed has to wait until its lease runs out.
void GiveBack(Services& s, const std::string& calendar_id) {
  const Status st = s.db.Run(TxMode::kWrite, [&](Tx& tx) -> Status {
    tx.Exec("UPDATE feeds SET lease_until = '' WHERE calendar_id = ?", {calendar_id});
    return Status::Ok();
  });
  if (!st.ok()) LogError("feed_release_failed", {{"error", st.message()}});
}

// The outcome of one fetch as the feed row stores it. Written only while the feed still has the
// address that was fetched: a replaced one is fetched again at once instead.
struct Outcome {
  // With neither error nor calendar set, the content was unchanged and Record only renews the
  // schedule and the validators.
  std::optional<std::string> error;  // set: the fetch or the parse failed
  // content_hash is set together with calendar, never alone.
  std::optional<std::string> etag, last_modified, content_hash;
  std::optional<feeds::ParsedCalendar> calendar;  // set: events to apply
};

// Reads the row again under a lock, because the user may have unsubscribed, paused or changed the
// address while the download ran. The caller's notices and counts are reset first and stay empty
// on every path that applies no events.
Status Record(Services& s, const FeedRow& fetched, Outcome& outcome,
              std::vector<Notice>& notices, feeds::ApplyCounts& counts) {
  return s.db.Run(TxMode::kWrite, [&](Tx& tx) -> Status {
    notices.clear();
    counts = {};
    const TimePoint now = s.clock.Now();
    const auto row = tx.QueryOne(
        std::string("SELECT url_sealed, failures, refresh_hours, paused FROM feeds WHERE "
                    "calendar_id = ?") +
            tx.ForUpdate(),
        {fetched.calendar_id});
    if (!row) return Status::Ok();  // unsubscribed meanwhile
    // Drops the result and clears only the lease. next_at, failures and error stay as they are, so
    // this fetch neither delays the new address nor counts against it.
    if (row->Text(0) != fetched.url_sealed || row->Bool(3)) {
      tx.Exec("UPDATE feeds SET lease_until = '' WHERE calendar_id = ?", {fetched.calendar_id});
      return Status::Ok();
    }
    const int64_t hours = row->Int(2);
    if (outcome.error) {
      // Counted from the locked row, not from the copy loaded before the fetch. With 2 failures
      // stored and a 6 hour interval, this one makes 3 and the next try comes in 60 minutes. The
      // failure path leaves etag, last_modified and content_hash alone, so they still describe the
      // last content that was accepted.
      const int64_t failures = row->Int(1) + 1;
      tx.Exec("UPDATE feeds SET error = ?, failures = ?, next_at = ?, lease_until = '' WHERE "
              "calendar_id = ?",
              {*outcome.error, failures, feeds::RetryAt(now, failures, hours),
               fetched.calendar_id});
      return Status::Ok();
    }
    const std::string at = FormatTime(now);
    if (outcome.calendar) {
      counts = feeds::ApplyCalendar(tx, s.random, fetched, *outcome.calendar, at, notices);
      // The hash is stored in the transaction that applies the events. Stored without them, it
      // would make FetchOne skip this content next time.
      tx.Exec("UPDATE feeds SET events = ?, content_hash = ? WHERE calendar_id = ?",
              {static_cast<int64_t>(outcome.calendar->events.size()), outcome.content_hash,
               fetched.calendar_id});
    }
    // Unchanged content writes no more than this.
    tx.Exec(
        "UPDATE feeds SET ok_at = ?, error = NULL, failures = 0, next_at = ?, lease_until = '', "
        "etag = COALESCE(?, etag), last_modified = COALESCE(?, last_modified) WHERE "
        "calendar_id = ?",
        {at, feeds::NextFetchAt(s, now, hours), outcome.etag, outcome.last_modified,
         fetched.calendar_id});
    return Status::Ok();
  });
}

}  // namespace

FeedScheduler::FeedScheduler(Services& services, FeedSchedulerOptions options)
    : services_(services), options_(std::move(options)) {}

FeedScheduler::~FeedScheduler() {
  Stop();
}

void FeedScheduler::Start() {
  // With no workers configured there is no background polling, though RunDue can still be called
  // directly. A second Start while the poller exists does nothing.
  if (options_.workers <= 0 || poller_.joinable()) return;
  poller_ = std::jthread([this](std::stop_token stop) {
    while (!stop.stop_requested()) {
      // A full batch means more may be waiting: look again at once.
      if (RunDue() >= options_.batch) continue;
      std::unique_lock lock(mu_);
      // The predicate is always false, so the wait ends only when the poll time is over or a stop
      // is requested.
      wake_.wait_for(lock, stop, options_.poll, [] { return false; });
    }
  });
}

void FeedScheduler::Stop() {
  // This has to come before the join: it makes a RunDue in progress give back its queue, so the
  // join waits only for fetches already under way and not for the whole batch. The poller's own
  // stop request then ends its wait between rounds.
  stopping_.request_stop();
  if (poller_.joinable()) {
    poller_.request_stop();
    poller_.join();
  }
}

// Takes one batch and returns when all of it is fetched or given back. The result counts the feeds
// taken, which Start compares with the batch size.
size_t FeedScheduler::RunDue() {
  std::deque<Taken> queue;
  for (Taken& t : TakeDue(services_, options_)) queue.push_back(std::move(t));
  const size_t total = queue.size();
  if (total == 0) return 0;
  std::mutex mu;
  std::condition_variable ready;
  std::set<std::string> busy_hosts;
  // Each worker holds mu except while it fetches; queue and busy_hosts are touched only under it.
  const auto work = [&] {
    std::unique_lock lock(mu);
    while (true) {
      if (stopping_.stop_requested()) {
        // Taken but not fetched: give them back for whichever instance runs next.
        for (const Taken& t : queue) GiveBack(services_, t.calendar_id);
        queue.clear();
      }
      if (queue.empty()) return;
      // Picks the first feed whose host nobody is fetching from, so a host gets one request at a
      // time from this batch. With feeds a1, a2, b1 on hosts a and b, two workers take a1 and b1,
      // and a2 waits for a1.
      const auto next = std::find_if(queue.begin(), queue.end(), [&](const Taken& t) {
        return !busy_hosts.contains(t.host);
      });
      if (next == queue.end()) {
        // A queue that is not empty while all its hosts are busy means another worker is fetching
        // and will notify when done. The search then starts over, as the queue may have changed.
        ready.wait(lock);
        continue;
      }
      // Copied, because the erase destroys the element and the host is needed again after the
      // fetch.
      const Taken t = *next;
      queue.erase(next);
      busy_hosts.insert(t.host);
      lock.unlock();
      FetchOne(t.calendar_id);
      lock.lock();
      busy_hosts.erase(t.host);
      ready.notify_all();
    }
  };
  // Never more threads than feeds, and at least one: 4 workers and 2 feeds give 2 threads. The
  // calling thread is one of them, so the pool starts at 1.
  const int threads = std::max(1, std::min<int>(options_.workers, static_cast<int>(total)));
  std::vector<std::jthread> pool;
  for (int i = 1; i < threads; ++i) pool.emplace_back(work);
  work();
  // Destroying the jthreads joins them, so each feed taken has been dealt with before the count is
  // returned.
  pool.clear();
  return total;
}

void FeedScheduler::FetchOne(const std::string& calendar_id) {
  std::optional<FeedRow> feed;
  const Status read = services_.db.Run(TxMode::kRead, [&](Tx& tx) -> Status {
    feed = feeds::LoadFeed(tx, services_, calendar_id);
    return Status::Ok();
  });
  // Without a row there is nothing to record. After a failed read the lease simply runs out.
  if (!read.ok() || !feed) return;
  const feeds::FetchResult fetched =
      feeds::FetchFeed({.url = feed->url, .etag = feed->etag, .last_modified = feed->last_modified},
                       options_.limits);
  Outcome outcome{.etag = fetched.etag, .last_modified = fetched.last_modified};
  if (!fetched.error.empty()) {
    outcome.error = fetched.error;
  } else if (!fetched.not_modified) {
    const std::string hash = Sha256Hex(fetched.body);
    // A server may send the same body again without answering "not modified"; the hash then saves
    // parsing and applying it. A feed with no stored hash never matches, so its first body is
    // always parsed.
    if (hash != feed->content_hash) {
      auto parsed = feeds::ParseCalendar(fetched.body);
      if (parsed.ok()) {
        outcome.calendar = std::move(*parsed);
        outcome.content_hash = hash;
      } else {
        outcome.error = parsed.status().detail().empty() ? parsed.status().code()
                                                         : parsed.status().detail();
      }
    }
  }
  std::vector<Notice> notices;
  feeds::ApplyCounts counts;
  const Status written = Record(services_, *feed, outcome, notices, counts);
  if (!written.ok()) {
    LogError("feed_record_failed", {{"host", feed->host}, {"error", written.message()}});
    return;
  }
  // Published after the write succeeded, so clients hear of no change that was not stored.
  for (Notice& n : notices) services_.publisher.Publish(std::move(n));
  if (outcome.error) {
    LogWarn("feed_fetch_failed", {{"host", feed->host}, {"error", *outcome.error}});
  } else {
    LogInfo("feed_fetched", {{"host", feed->host},
                             {"created", counts.created},
                             {"updated", counts.updated},
                             {"hidden", counts.hidden}});
  }
}

// Deletes in two steps: events missing from their feed for kGoneKeep, then event items with no
// feed_events row at all. Events a feed still holds have a NULL gone_at, which the cutoff
// comparison never matches.
Result<int64_t> PurgeFeedLeftovers(Services& s) {
  int64_t deleted = 0;
  const Status st = s.db.Run(TxMode::kWrite, [&](Tx& tx) -> Status {
    const std::string cutoff = FormatTime(s.clock.Now() - feeds::kGoneKeep);
    // Assigned rather than added, so the count starts afresh if the body runs again.
    deleted = tx.Exec(
        "DELETE FROM items WHERE id IN (SELECT item_id FROM feed_events WHERE gone_at <= ?)",
        {cutoff});
    // A purged calendar took its feed and the feed's UIDs with it; its events stayed behind.
    deleted += tx.Exec(
        "DELETE FROM items WHERE type = 'event' AND ext IS NOT NULL AND NOT EXISTS (SELECT 1 "
        "FROM feed_events f WHERE f.item_id = items.id)");
    return Status::Ok();
  });
  if (!st.ok()) return st;
  if (deleted > 0) LogInfo("feed_leftovers_purged", {{"items", deleted}});
  return deleted;
}

}  // namespace korvalen::server
