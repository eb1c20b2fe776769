// korvalen-server over loopback, on SQLite and on PostgreSQL. Load: 32 keep-alive connections
// calling a read procedure (my_status) and a write procedure (set_pref) for a few seconds,
// reporting requests per second and latency percentiles. Planning edits: one client's calls one
// after another (the latency of a single edit, not of a queue): closing one more day of a daily
// task that ten years of closed days made long, a status change next to a title change on a
// plain task, and a rule edit of a daily event that holds 2 000 exceptions. Edits report
// wall-clock p50/p99 and the CPU time of this process per call (the server's threads and the
// client; PostgreSQL's own processes are not in it).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "korvalen/server/testing/test_server.h"
#include "latency_measures.h"

namespace korvalen::server {
namespace {

using nlohmann::json;
using testing::HttpClient;
using testing::TestDatabase;
using testing::TestServer;

constexpr int kConnections = 32;
constexpr auto kRunTime = std::chrono::seconds(4);

// Starts the throwaway PostgreSQL cluster once for the whole run.
class PgCluster {
 public:
  static bool Ensure() {
    static PgCluster cluster;
    return cluster.ok_;
  }

 private:
  PgCluster() {
    const std::string script = KORVALEN_PG_CLUSTER_SCRIPT;
    const std::string cmd = script + " start " + state_.string();
    ok_ = std::system(cmd.c_str()) == 0;
    if (ok_) setenv("KORVALEN_TEST_PG_URL_FILE", (state_ / "url").c_str(), 1);
  }
  ~PgCluster() {
    const std::string cmd = std::string(KORVALEN_PG_CLUSTER_SCRIPT) + " stop " + state_.string();
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "stopping the cluster failed\n");
  }
  std::filesystem::path state_ = std::filesystem::temp_directory_path() / "korvalen-bench-pg";
  bool ok_ = false;
};

void RunLoad(benchmark::State& state, const std::string& store, const std::string& procedure) {
  if (store == "postgres" && !PgCluster::Ensure()) {
    state.SkipWithError("PostgreSQL cluster did not start");
    return;
  }
  TestDatabase db(store);
  TestServer server(db, [](ServerSettings& s) { s.threads = 8; });
  const auto user = server.SignUpConfirmed("bench@example.com");

  for (auto _ : state) {
    std::atomic<bool> failed{false};
    std::vector<std::vector<double>> latencies(kConnections);
    std::vector<std::thread> clients;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + kRunTime;
    for (int c = 0; c < kConnections; ++c) {
      clients.emplace_back([&, c] {
        HttpClient http(server.base_url());
        const std::vector<std::string> headers = {"Authorization: Bearer " + user.access_token,
                                                  "Content-Type: application/json"};
        for (int n = 0; std::chrono::steady_clock::now() < deadline; ++n) {
          const std::string body =
              procedure == "set_pref"
                  ? json{{"p_key", "bench." + std::to_string(c)}, {"p_value", n}}.dump()
                  : "{}";
          const auto t0 = std::chrono::steady_clock::now();
          const auto r = http.Send("POST", "/rest/v1/rpc/" + procedure, body, headers);
          latencies[c].push_back(
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                  .count());
          if (r.status != 200) failed = true;
        }
      });
    }
    for (auto& t : clients) t.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    if (failed || all.empty()) {
      state.SkipWithError("requests failed");
      return;
    }
    state.counters["req_per_s"] = all.size() / seconds;
    state.counters["p50_ms"] = bench::Percentile(all, 50);
    state.counters["p99_ms"] = bench::Percentile(all, 99);
    state.counters["requests"] = static_cast<double>(all.size());
  }
}

void BM_MyStatus(benchmark::State& state, const char* store) {
  RunLoad(state, store, "my_status");
}
void BM_SetPref(benchmark::State& state, const char* store) {
  RunLoad(state, store, "set_pref");
}

// A task or event as the benchmark edits it: the version the next call expects, and how many edits
// of the benchmark's kind it has had.
struct EditedItem {
  std::string id;
  int64_t version = 1;
  int edits = 0;
};

// One user's tasks and events on a fresh database of `store`, made through the procedures as a
// client makes them: a plain task with a due day; a daily task whose first ten years were closed
// one day per call (3 650 overrides and as many history rows); a daily event with as many
// exceptions as an event may hold, cancelled one per call. The last two are made when first
// asked for.
class PlanningFixture {
 public:
  static constexpr int kClosedDays = 3650;

  explicit PlanningFixture(const std::string& store) : db_(store), server_(db_) {
    user_ = server_.SignUpConfirmed("bench@example.com");
    plain_.id =
        Create("create_task", {{"p_title", "File the tax return"}, {"p_due_date", "2026-12-20"}});
  }

  // Calls `procedure` with `args` on `task`; true on success, with the task's new version.
  bool Edit(EditedItem& task, const std::string& procedure, const json& args) {
    const auto r = server_.Rpc(procedure, args, user_.access_token);
    if (r.status != 200) return false;
    task.version = r.json().get<int64_t>();
    ++task.edits;
    return true;
  }

  // What the client sends to close the task's next open day: that day done, settled up to it.
  static json CloseNextDay(const EditedItem& task) {
    const std::string day = DayAfterFirst(task.edits);
    return {{"p_item", task.id},
            {"p_expected_version", task.version},
            {"p_status", "done"},
            {"p_dates", {day}},
            {"p_settled_until", day}};
  }

  EditedItem& daily() {
    if (daily_.id.empty()) {
      daily_.id = Create("create_task", {{"p_title", "Water the plants"},
                                         {"p_due_date", DayAfterFirst(0)},
                                         {"p_rrule", "FREQ=DAILY"}});
      while (daily_.edits < kClosedDays) {
        if (!Edit(daily_, "set_task_occurrences", CloseNextDay(daily_))) {
          throw std::runtime_error("closing a day failed");
        }
      }
    }
    return daily_;
  }
  EditedItem& plain() { return plain_; }

  static constexpr int kExceptions = 2000;

  EditedItem& event() {
    if (event_.id.empty()) {
      event_.id = Create("create_event", {{"p_title", "Stand-up"},
                                          {"p_starts_at", "2015-01-01T09:00:00Z"},
                                          {"p_ends_at", "2015-01-01T09:15:00Z"},
                                          {"p_timezone", "Europe/Berlin"},
                                          {"p_rrule", "FREQ=DAILY"}});
      for (int n = 0; n < kExceptions; ++n) {
        const json cancel = {{"p_item", event_.id},
                             {"p_original_start", DayAfterFirst(n) + "T09:00:00Z"}};
        if (!Edit(event_, "cancel_event_instance", cancel)) {
          throw std::runtime_error("cancelling an occurrence failed");
        }
      }
    }
    return event_;
  }

 private:
  // The day `n` days after the daily task's first, 2015-01-01.
  static std::string DayAfterFirst(int n) {
    using namespace std::chrono;
    const year_month_day day{sys_days{2015y / January / 1} + days{n}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return text;
  }

  std::string Create(const std::string& procedure, const json& args) {
    const auto r = server_.Rpc(procedure, args, user_.access_token);
    if (r.status != 200) throw std::runtime_error(procedure + " failed: " + r.body);
    return r.json().get<std::string>();
  }

  TestDatabase db_;
  TestServer server_;
  testing::SignedIn user_;
  EditedItem daily_;
  EditedItem plain_;
  EditedItem event_;
};

// The fixture of `store`, made on first use and kept for the run; nullptr when PostgreSQL is
// asked for and its cluster did not start.
PlanningFixture* PlanningFixtureOf(const std::string& store) {
  static std::map<std::string, std::unique_ptr<PlanningFixture>> fixtures;
  if (store == "postgres" && !PgCluster::Ensure()) return nullptr;
  auto& fixture = fixtures[store];
  if (!fixture) fixture = std::make_unique<PlanningFixture>(store);
  return fixture.get();
}

// One edit of `task` per iteration, each call sent after the last one answered.
void TimeEdits(benchmark::State& state, PlanningFixture& fixture, EditedItem& task,
               const std::string& procedure, json (*args_of)(const EditedItem&)) {
  std::vector<double> ms, cpu_ms;
  for (auto _ : state) {
    const double cpu0 = bench::ProcessCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = fixture.Edit(task, procedure, args_of(task));
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    cpu_ms.push_back(bench::ProcessCpuMs() - cpu0);
    if (!ok) {
      state.SkipWithError((procedure + " failed").c_str());
      return;
    }
  }
  state.counters["p50_ms"] = bench::Percentile(ms, 50);
  state.counters["p99_ms"] = bench::Percentile(ms, 99);
  state.counters["cpu_p50_ms"] = bench::Percentile(cpu_ms, 50);
  state.counters["cpu_p99_ms"] = bench::Percentile(cpu_ms, 99);
}

// Target: p99 under 20 ms.
void BM_CloseOneMoreDay(benchmark::State& state, const char* store) {
  PlanningFixture* f = PlanningFixtureOf(store);
  if (f == nullptr) return state.SkipWithError("PostgreSQL cluster did not start");
  TimeEdits(state, *f, f->daily(), "set_task_occurrences", PlanningFixture::CloseNextDay);
}

// Target: as fast as the title change below on the same task.
void BM_TaskStatusChange(benchmark::State& state, const char* store) {
  PlanningFixture* f = PlanningFixtureOf(store);
  if (f == nullptr) return state.SkipWithError("PostgreSQL cluster did not start");
  TimeEdits(state, *f, f->plain(), "update_task_details", [](const EditedItem& task) {
    return json{{"p_id", task.id},
                {"p_expected_version", task.version},
                {"p_status", task.edits % 2 == 0 ? "done" : "todo"}};
  });
}

void BM_TaskTitleChange(benchmark::State& state, const char* store) {
  PlanningFixture* f = PlanningFixtureOf(store);
  if (f == nullptr) return state.SkipWithError("PostgreSQL cluster did not start");
  TimeEdits(state, *f, f->plain(), "update_item", [](const EditedItem& task) {
    return json{{"p_id", task.id},
                {"p_expected_version", task.version},
                {"p_title", "File the tax return " + std::to_string(task.edits)}};
  });
}

// Target: p99 under 20 ms. The outbox sends rule changes without a version.
void BM_EventRuleEdit(benchmark::State& state, const char* store) {
  PlanningFixture* f = PlanningFixtureOf(store);
  if (f == nullptr) return state.SkipWithError("PostgreSQL cluster did not start");
  TimeEdits(state, *f, f->event(), "event_rule_set", [](const EditedItem& event) {
    return json{{"p_item", event.id},
                {"p_expected_version", nullptr},
                {"p_mode", "edit"},
                {"p_rule", ""},
                {"p_location_text", "Room " + std::to_string(event.edits)}};
  });
}

BENCHMARK_CAPTURE(BM_MyStatus, sqlite, "sqlite")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_SetPref, sqlite, "sqlite")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_MyStatus, postgres, "postgres")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_SetPref, postgres, "postgres")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

constexpr int kEditCalls = 300;

BENCHMARK_CAPTURE(BM_CloseOneMoreDay, sqlite, "sqlite")->Iterations(kEditCalls);
BENCHMARK_CAPTURE(BM_CloseOneMoreDay, postgres, "postgres")->Iterations(kEditCalls);
BENCHMARK_CAPTURE(BM_TaskStatusChange, sqlite, "sqlite")->Iterations(kEditCalls);
BENCHMARK_CAPTURE(BM_TaskTitleChange, sqlite, "sqlite")->Iterations(kEditCalls);
BENCHMARK_CAPTURE(BM_TaskStatusChange, postgres, "postgres")->Iterations(kEditCalls);
BENCHMARK_CAPTURE(BM_TaskTitleChange, postgres, "postgres")->Iterations(kEditCalls);
BENCHMARK_CAPTURE(BM_EventRuleEdit, sqlite, "sqlite")->Iterations(kEditCalls);
BENCHMARK_CAPTURE(BM_EventRuleEdit, postgres, "postgres")->Iterations(kEditCalls);

}  // namespace
}  // namespace korvalen::server
