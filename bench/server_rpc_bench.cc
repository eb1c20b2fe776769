// Load on korvalen-server over loopback: 32 keep-alive connections calling a read procedure
// (my_status) and a write procedure (set_pref) for a few seconds, on SQLite and on PostgreSQL.
// Reports requests per second and latency percentiles as counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "korvalen/server/testing/test_server.h"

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
    std::sort(all.begin(), all.end());
    if (failed || all.empty()) {
      state.SkipWithError("requests failed");
      return;
    }
    state.counters["req_per_s"] = all.size() / seconds;
    state.counters["p50_ms"] = all[all.size() / 2];
    state.counters["p99_ms"] = all[all.size() * 99 / 100];
    state.counters["requests"] = static_cast<double>(all.size());
  }
}

void BM_MyStatus(benchmark::State& state, const char* store) {
  RunLoad(state, store, "my_status");
}
void BM_SetPref(benchmark::State& state, const char* store) {
  RunLoad(state, store, "set_pref");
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

}  // namespace
}  // namespace korvalen::server
