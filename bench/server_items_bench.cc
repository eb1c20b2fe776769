// Item reads and edits of one user with many items, on SQLite (the one-machine store): the
// default listing (`list_my_core`), the whole bundle (`sync_bundle`, time and the server's memory
// while answering) and edits (`update_item`, per second). Reports counters; run with scripts/bench.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "korvalen/server/testing/test_server.h"
#include "latency_measures.h"
#include "process_memory.h"

namespace korvalen::server {
namespace {

using bench::Percentile;
using bench::ProcessCpuMs;
using bench::ProcessKb;
using bench::ResetPeakMemory;
using nlohmann::json;
using testing::HttpClient;
using testing::HttpResult;
using testing::TestDatabase;
using testing::TestServer;

// A random-looking version 4 UUID made from a number, so runs are repeatable. Devices make ids
// at random, and the store's indexes compare them: ids sharing a long prefix would make every
// comparison read most of the id.
std::string Id(int n) {
  // splitmix64, one step for each half.
  const auto mix = [](std::uint64_t z) {
    // Unsigned arithmetic wraps modulo 2^64, so the overflowing products are well defined and the
    // same on every run.
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
  };
  // The halves start from 2n and 2n + 1, so no two items share a starting value: item 0 uses 0 and
  // 1, item 1 uses 2 and 3. The cast comes before the multiplication to keep it in 64 bits.
  const std::uint64_t high = mix(2 * static_cast<std::uint64_t>(n) + 0x9e3779b97f4a7c15);
  const std::uint64_t low = mix(2 * static_cast<std::uint64_t>(n) + 1 + 0x9e3779b97f4a7c15);
  char text[40];
  // The literal 4 is the version digit. OR-ing 0x8000 onto 14 bits gives 8000 to bfff, so the
  // variant digit is 8, 9, a or b. The text takes 36 characters and a terminator, which fits the
  // buffer.
  std::snprintf(text, sizeof text, "%08llx-%04llx-4%03llx-%04llx-%012llx",
                static_cast<unsigned long long>(high >> 32),
                static_cast<unsigned long long>((high >> 16) & 0xffff),
                static_cast<unsigned long long>(high & 0xfff),
                static_cast<unsigned long long>(0x8000 | ((low >> 48) & 0x3fff)),
                static_cast<unsigned long long>(low & 0xffffffffffff));
  return text;
}

// When item `n` was made: one a minute from 2025-01-01, as a user's items come one at a time.
std::string CreatedAt(int n) {
  // The constant is 2025-01-01T00:00:00Z in Unix seconds. Item 1440 is thus made at
  // 2025-01-02T00:00:00.000Z, and item 99999 on 2025-03-11 at 10:39. gmtime_r keeps the result in
  // UTC, as the Z in the text says.
  const std::time_t at = 1735689600 + 60 * static_cast<std::time_t>(n);
  std::tm tm{};
  gmtime_r(&at, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
  return text;
}

// A server with one user who owns `count` items of mixed types: a project for every 10 items
// holding them, tasks (a third done), notes, events spread over two years, contacts and places.
struct Fixture {
  explicit Fixture(int count) : db("sqlite"), server(db, [](ServerSettings& s) { s.threads = 4; }) {
    user = server.SignUpConfirmed("bench@example.com");
    // The rows are written straight into the tables in one write transaction, instead of through
    // one procedure call per item. Whatever the procedures would store for an item has to be
    // written here by hand: the item, its access row and its relation.
    const Status st = server.app().database().Run(TxMode::kWrite, [&](Tx& tx) {
      for (int n = 0; n < count; ++n) {
        const std::string id = Id(n);
        std::string type;
        json body = json::object();
        // Each block of ten holds one project, three tasks, two notes, two events, a contact and a
        // place. With 10 000 items that makes 1 000 projects, 3 000 tasks, 2 000 notes, 2 000
        // events, 1 000 contacts and 1 000 places.
        switch (n % 10) {
          case 0:
            type = "project";
            break;
          case 1:
          case 2:
          case 3:
            type = "task";
            // A block's tasks have three consecutive numbers, so exactly one is divisible by 3 and
            // done: 3 in the first block, 12 in the second.
            body = {{"status", n % 3 == 0 ? "done" : "todo"}, {"due_date", "2026-12-20"}};
            break;
          case 4:
          case 5:
            type = "note";
            body = {{"body", "<p>Note number " + std::to_string(n) + "</p>"}};
            break;
          case 6:
          case 7: {
            type = "event";
            // Months count from 1 to 24 across 2025 and 2026. Item 6 gets month 7, which is
            // 2025-07-10; item 17 gets month 18, which is 2026-06-10.
            const int month = 1 + n % 24;
            char day[16];
            std::snprintf(day, sizeof day, "%04d-%02d-10", 2025 + (month - 1) / 12,
                          1 + (month - 1) % 12);
            body = {{"start_date", day}};
            break;
          }
          case 8:
            type = "contact";
            body = {{"first_name", "Person"}, {"emails", {"p" + std::to_string(n) + "@ex.org"}}};
            break;
          default:
            type = "place";
            body = {{"lat", 55.7}, {"lng", 37.6}, {"address", "Street " + std::to_string(n)}};
        }
        const std::string at = CreatedAt(n);
        tx.Exec(
            "INSERT INTO items (id, type, title, version, created_at, created_by, updated_at, "
            "updated_by, details, body, rev) VALUES (?, ?, ?, 1, ?, ?, ?, ?, ?, ?, 1)",
            {id, type, type + " " + std::to_string(n), at, user.user_id, at, user.user_id,
             body.dump(), body.dump()});
        // Ownership is a row of its own beside the item's created_by, so each item needs one here.
        tx.Exec(
            "INSERT INTO item_access (item_id, user_id, state, level, by_id, created_at, "
            "updated_at) VALUES (?, ?, 'owner', 4, '', ?, ?)",
            {id, user.user_id, at, at});
        // The project is the item whose number is rounded down to a ten: item 37 belongs to
        // Id(30). Since n rises, that project is already inserted, and Id() gives its id again
        // without a lookup table.
        if (n % 10 != 0) {
          tx.Exec(
              "INSERT INTO relations (from_id, to_id, kind, created_by, created_at) VALUES "
              "(?, ?, 'belongs_to', ?, ?)",
              {id, Id(n - n % 10), user.user_id, at});
        }
      }
      return Status::Ok();
    });
    // Throwing here leaves the slot in FixtureOf() empty, so a later call tries to build the
    // fixture again.
    if (!st.ok()) throw std::runtime_error(st.message());
  }

  HttpResult Call(HttpClient& http, const std::string& name, const json& args) {
    return http.Send(
        "POST", "/rest/v1/rpc/" + name, args.dump(),
        {"Authorization: Bearer " + user.access_token, "Content-Type: application/json"});
  }

  // The server is built on db, so db must be declared first; it is then also destroyed after the
  // server.
  TestDatabase db;
  TestServer server;
  testing::SignedIn user;
};

// Fixtures are built once per size and kept until the process ends, because filling one is slow.
// Benchmarks of the same size share the data, so edits by BM_UpdateItem remain for whatever runs
// after it. The map has no lock: call this before starting client threads. References stay valid
// as other sizes are added, since the map holds pointers.
Fixture& FixtureOf(int count) {
  static std::map<int, std::unique_ptr<Fixture>> fixtures;
  auto& fixture = fixtures[count];
  if (!fixture) fixture = std::make_unique<Fixture>(count);
  return *fixture;
}

void BM_ListMyCoreDefaultWindow(benchmark::State& state) {
  auto& f = FixtureOf(static_cast<int>(state.range(0)));
  HttpClient http(f.server.base_url());
  const json args = {{"p_show_all", false},
                     {"p_types", nullptr},
                     {"p_orphans", nullptr},
                     {"p_host", nullptr},
                     {"p_desc", true},
                     {"p_via_nested", false},
                     {"p_from", "2026-11-24T00:00:00.000Z"},
                     {"p_to", nullptr}};
  std::vector<double> ms, cpu_ms;
  size_t rows = 0;
  for (auto _ : state) {
    // Client and server share this process, so the CPU time includes both.
    const double cpu0 = ProcessCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = f.Call(http, "list_my_core", args);
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    cpu_ms.push_back(ProcessCpuMs() - cpu0);
    if (r.status != 200) state.SkipWithError("list_my_core failed");
    // Parsing the answer comes after both readings, so it adds nothing to the latency or CPU
    // counters.
    rows = r.json().size();
  }
  state.counters["p50_ms"] = Percentile(ms, 50);
  state.counters["p99_ms"] = Percentile(ms, 99);
  state.counters["cpu_p50_ms"] = Percentile(cpu_ms, 50);
  // The first listing reads the user's data from the store; the others find it kept.
  state.counters["first_ms"] = ms.front();
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_SyncBundle(benchmark::State& state) {
  auto& f = FixtureOf(static_cast<int>(state.range(0)));
  HttpClient http(f.server.base_url());
  for (auto _ : state) {
    // The resident size before the call is the base line from which the peak's growth is counted
    // below.
    const long before_kb = ProcessKb("VmRSS");
    ResetPeakMemory();
    const double cpu0 = ProcessCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = f.Call(http, "sync_bundle", json::object());
    state.counters["cpu_ms"] = ProcessCpuMs() - cpu0;
    // The registration uses manual time, so only the call itself is reported, without the memory
    // readings around it. Each iteration must set it.
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (r.status != 200) state.SkipWithError("sync_bundle failed");
    // The client's copy of the answer is counted too, so this overstates the server's share.
    state.counters["peak_extra_mb"] = (ProcessKb("VmHWM") - before_kb) / 1024.0;
    state.counters["answer_mb"] = r.body.size() / 1048576.0;
  }
}

// Four clients edit for about three seconds, each sending its next edit once the last is answered.
// They use items 4, 14, 24 and 34, which are notes in the fixture's layout.
void BM_UpdateItem(benchmark::State& state) {
  auto& f = FixtureOf(static_cast<int>(state.range(0)));
  constexpr int kClients = 4;
  constexpr auto kRunTime = std::chrono::seconds(3);
  for (auto _ : state) {
    std::atomic<long> done{0};
    std::atomic<bool> failed{false};
    // Sized before the threads start, so each client appends to its own vector without a lock and
    // no element moves.
    std::vector<std::vector<double>> latencies(kClients);
    std::vector<std::thread> clients;
    const double cpu_start = ProcessCpuMs();
    const auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < kClients; ++c) {
      // The client number is captured by value because the loop goes on changing it. The rest is
      // captured by reference and outlives the threads, which are joined within the iteration.
      clients.emplace_back([&, c] {
        HttpClient http(f.server.base_url());
        // Each client edits its own note, so versions never collide.
        const std::string id = Id(4 + 10 * c);
        // The clock is checked before a call, so the last one may end after the three seconds. The
        // number only makes each title new; no expected version is sent.
        for (int version = 1; std::chrono::steady_clock::now() - start < kRunTime; ++version) {
          const auto t0 = std::chrono::steady_clock::now();
          const auto r = f.Call(http, "update_item",
                                {{"p_id", id},
                                 {"p_expected_version", nullptr},
                                 {"p_title", "Edit " + std::to_string(version)},
                                 {"p_body", nullptr}});
          latencies[c].push_back(
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                  .count());
          if (r.status != 200) failed = true;
          ++done;
        }
      });
    }
    for (auto& t : clients) t.join();
    // The rate uses the time that really passed, up to the last answer: 6 000 edits in 3.0 s give
    // 2 000 per second.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    if (failed) state.SkipWithError("update_item failed");
    // The lower bound of 1 avoids dividing by zero when no edit was made.
    state.counters["cpu_ms_per_edit"] = (ProcessCpuMs() - cpu_start) / std::max<long>(done, 1);
    // Percentiles are taken over all clients' edits together, as averaging the four separate
    // percentiles would not give the same figure.
    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    state.counters["edits_per_s"] = done / seconds;
    state.counters["p50_ms"] = Percentile(all, 50);
    state.counters["p99_ms"] = Percentile(all, 99);
  }
}

BENCHMARK(BM_ListMyCoreDefaultWindow)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncBundle)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// One iteration is enough, as it already repeats edits for three seconds. Registered last, it
// leaves the items unedited for the two reading benchmarks when they run in this order.
BENCHMARK(BM_UpdateItem)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace korvalen::server
