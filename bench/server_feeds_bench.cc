// Subscribed calendars on SQLite: importing a feed of 5 000 events (time, and the process's peak
// memory while it runs), and the default listing's latency while 1 000 due feeds are being
// fetched beside it against idle. Reports counters; run with scripts/bench.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>

#include "korvalen/server/rpc/feed_scheduler.h"
#include "korvalen/server/testing/scripted_feed_server.h"
#include "korvalen/server/testing/test_server.h"
#include "latency_measures.h"
#include "process_memory.h"

namespace korvalen::server {
namespace {

using bench::Percentile;
using bench::ProcessKb;
using bench::ResetPeakMemory;
using nlohmann::json;
using testing::HttpClient;
using testing::HttpResult;
using testing::IcsEvent;
using testing::ScriptedFeedServer;
using testing::SignedIn;
using testing::TestDatabase;
using testing::TestServer;

// Builds an iCalendar text whose events have the UIDs prefix0@bench, prefix1@bench and so on. Two
// calendars made with different prefixes therefore share no event. The day is 10 + i % 18, which
// stays within 10 to 27: always two digits and a real December day. Event 17 falls on 20261227 and
// event 18 is back on 20261210.
std::string Calendar(int events, const std::string& prefix) {
  std::vector<IcsEvent> list;
  for (int i = 0; i < events; ++i) {
    list.push_back({prefix + std::to_string(i) + "@bench", "Event " + std::to_string(i),
                    "202612" + std::to_string(10 + i % 18) + "T100000Z"});
  }
  return testing::Ics(list, "Bench");
}

struct Fixture {
  explicit Fixture(int workers)
      : db("sqlite"), server(db, [&](ServerSettings& s) {
          s.threads = 4;
          s.sign_up_per_hour = 1000;  // 51 users sign up and in at once
          s.sign_in_per_5_minutes = 1000;
          // The import benchmark passes 0 and calls RunDue() itself, so it can time one run; the
          // listing benchmark passes 2 and leaves the fetching to the server.
          s.feed_workers = workers;
          s.feed_test_allow = {publisher.HostPort()};
        }) {}

  // The token goes with each request rather than with the client, so one HttpClient can speak for
  // several users in turn. The status is left for the caller to check.
  HttpResult Call(HttpClient& http, const SignedIn& u, const std::string& name, const json& args) {
    return http.Send("POST", "/rest/v1/rpc/" + name, args.dump(),
                     {"Authorization: Bearer " + u.access_token, "Content-Type: application/json"});
  }
  // The name becomes the mail address, so names must differ within one fixture.
  SignedIn User(const std::string& name) {
    SignedIn u = server.SignUpConfirmed(name + "@example.com");
    server.Approve(u.user_id);
    return u;
  }

  // Declaration order matters: the settings callback asks the publisher for its host and port
  // while the server is being constructed, so the publisher must exist by then. Destruction runs
  // the other way, and the server goes before the database and the publisher it uses.
  ScriptedFeedServer publisher;
  TestDatabase db;
  TestServer server;
};

void BM_ImportFeedOf5000Events(benchmark::State& state) {
  Fixture f(0);
  HttpClient http(f.server.base_url());
  const SignedIn u = f.User("importer");
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Each round has its own path and UID prefix, /big0.ics with r0-0@bench and then /big1.ics
    // with r1-0@bench, so it imports new events instead of meeting those of the round before.
    const std::string path = "/big" + std::to_string(round) + ".ics";
    f.publisher.Set(path, {.body = Calendar(5000, "r" + std::to_string(round++) + "-")});
    const HttpResult r = f.Call(http, u, "feed_subscribe", {{"p_url", f.publisher.Url(path)}});
    if (r.status != 200) state.SkipWithError("feed_subscribe failed");
    // The peak is reset only after the calendar text is built and the subscription made, so that
    // their memory spikes do not count as the import's.
    ResetPeakMemory();
    const long before_kb = ProcessKb("VmRSS");
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    // Exactly one feed, the one just subscribed, is expected to be due. SkipWithError does not
    // leave the loop body, so the counters below are still set.
    if (f.server.app().feed_scheduler().RunDue() != 1) state.SkipWithError("nothing fetched");
    state.counters["seconds"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters["peak_rss_mib"] = ProcessKb("VmHWM") / 1024.0;
    state.counters["peak_growth_mib"] = (ProcessKb("VmHWM") - before_kb) / 1024.0;
  }
}

// 1 000 feeds of 50 users (20 each) with 20 events each, and a reader with a few hundred items.
// range(0) = 1: every feed is made due again and again while the reader lists.
void BM_ListMyCoreWhileFeedsAreFetched(benchmark::State& state) {
  const bool fetching = state.range(0) == 1;
  Fixture f(2);
  HttpClient http(f.server.base_url());
  // One body of 20 events serves all subscriptions. The query string gives a user's 20
  // subscriptions different URLs, /small.ics?0 to /small.ics?19.
  f.publisher.Set("/small.ics", {.body = Calendar(20, "s")});
  for (int n = 0; n < 50; ++n) {
    const SignedIn u = f.User("subscriber" + std::to_string(n));
    for (int i = 0; i < 20; ++i) {
      f.Call(http, u, "feed_subscribe",
             {{"p_url", f.publisher.Url("/small.ics?" + std::to_string(i))}});
    }
  }
  const SignedIn reader = f.User("reader");
  // Even numbers become tasks and odd ones notes, 150 of each.
  for (int i = 0; i < 300; ++i) {
    f.Call(http, reader, "create_item", {{"p_type", i % 2 ? "note" : "task"}, {"p_title", "Item"}});
  }
  Database& db = f.server.app().database();
  // The UPDATE has no WHERE, so a single call reschedules every feed in one transaction.
  const auto set_due = [&](const char* next_at) {
    (void)db.Run(TxMode::kWrite, [&](Tx& tx) {
      tx.Exec("UPDATE feeds SET next_at = ?, lease_until = ''", {next_at});
      return Status::Ok();
    });
  };
  std::atomic<bool> done{false};
  std::thread keeper;
  if (fetching) {
    keeper = std::thread([&] {
      while (!done) {
        set_due("");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
      }
    });
  } else {
    set_due("9999-12-31T00:00:00.000Z");
  }
  const json args = {{"p_show_all", false}, {"p_desc", true}};
  const int requests_before = f.publisher.Requests("/small.ics");
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const HttpResult r = f.Call(http, reader, "list_my_core", args);
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (r.status != 200) state.SkipWithError("list_my_core failed");
  }
  // The flag must be set before the join, or the keeper would loop forever; it may still finish a
  // sleep of up to 500 ms. In the idle run no thread was started, and joining it would throw.
  done = true;
  if (keeper.joinable()) keeper.join();
  state.counters["p50_ms"] = Percentile(ms, 50);
  state.counters["p99_ms"] = Percentile(ms, 99);
  // Fetches made while the listings ran.
  state.counters["fetches"] = f.publisher.Requests("/small.ics") - requests_before;
}

BENCHMARK(BM_ImportFeedOf5000Events)->Iterations(3)->Unit(benchmark::kMillisecond);
// Arg(0) is the idle run and Arg(1) the one with fetching. With 5 000 listings, about 50 lie above
// the p99.
BENCHMARK(BM_ListMyCoreWhileFeedsAreFetched)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvalen::server
