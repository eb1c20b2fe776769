// The device copy and the outbox of the client engine against a real korvalen-server (SQLite) on
// loopback: a full load of 10 000 and 100 000 items, opening the copy from the vault at start,
// local listings of a section and of the home page, 100 item briefs read from the copy, laying
// 1 000 queued operations over the copy, queueing one edit from the router to the vault write
// (p50/p99), and the resident memory of a copy of 100 000 items. Run with scripts/bench.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvalen/client/backend.h"
#include "korvalen/model/timestamp.h"
#include "korvalen/platform/curl_transport.h"
#include "korvalen/platform/memory_secret_store.h"
#include "korvalen/runtime/event_loop.h"
#include "korvalen/server/store/database.h"
#include "korvalen/server/testing/test_server.h"
#include "korvalen/storage/local_store.h"
#include "korvalen/sync/local_readers.h"
#include "korvalen/sync/sync_service.h"
#include "korvalen/vault/vault_service.h"

namespace korvalen {
namespace {

using nlohmann::json;
using server::testing::SignedIn;
using server::testing::TestDatabase;
using server::testing::TestServer;

std::string Id(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return text;
}

// A server whose one user owns `count` items: a project for every 20 items holding them, open
// and done tasks with due days, notes with a body, events over two years.
struct Server {
  explicit Server(int count) : db("sqlite"), server(db) {
    user = server.SignUpConfirmed("bench@example.org");
    const std::string at = "2026-01-01T00:00:00.000Z";
    const Status seeded = server.app().database().Run(server::TxMode::kWrite, [&](server::Tx& tx) {
      for (int n = 0; n < count; ++n) {
        std::string type = "note";
        json body = {{"body", "<p>Note " + std::to_string(n) + "</p>"}};
        if (n % 20 == 0) {
          type = "project";
          body = json::object();
        } else if (n % 4 == 1) {
          type = "task";
          body = {{"status", n % 3 == 0 ? "done" : "todo"}, {"due_date", "2026-12-20"}};
        } else if (n % 4 == 2) {
          type = "event";
          body = {{"start_date", n % 2 ? "2026-12-18" : "2025-06-10"}};
        }
        const json details = type == "note" ? json::object() : body;
        tx.Exec(
            "INSERT INTO items (id, type, title, version, created_at, created_by, updated_at, "
            "updated_by, details, body, rev) VALUES (?, ?, ?, 1, ?, ?, ?, ?, ?, ?, 1)",
            {Id(n), type, type + " " + std::to_string(n), at, user.user_id, at, user.user_id,
             details.dump(), body.dump()});
        tx.Exec(
            "INSERT INTO item_access (item_id, user_id, state, level, by_id, created_at, "
            "updated_at) VALUES (?, ?, 'owner', 4, '', ?, ?)",
            {Id(n), user.user_id, at, at});
        if (n % 20 != 0) {
          tx.Exec(
              "INSERT INTO relations (from_id, to_id, kind, created_by, created_at) VALUES "
              "(?, ?, 'belongs_to', ?, ?)",
              {Id(n), Id(n - n % 20), user.user_id, at});
        }
      }
      return Status::Ok();
    });
    if (!seeded.ok()) throw std::runtime_error(seeded.message());
  }

  TestDatabase db;
  TestServer server;
  SignedIn user;
};

Server& ServerWith(int count) {
  static std::map<int, std::unique_ptr<Server>> servers;
  auto& s = servers[count];
  if (!s) s = std::make_unique<Server>(count);
  return *s;
}

// One device: the engine's sync service with a real vault, a real HTTP transport and the user's
// token; everything runs on its loop, and Run() waits for a step there.
struct Device {
  Device(Server& s, const std::filesystem::path& folder, bool online = true)
      : local(folder / "local-storage.json", &loop),
        vaults(loop, local, secrets, random, folder / "vault"),
        backend(loop, std::make_shared<platform::CurlTransport>(), clock,
                client::BackendSettings{.url = s.server.base_url()}, "bench"),
        sync({loop, backend, vaults, clock, random, [online] { return online; }}),
        user(s.user.user_id) {
    backend.SetAccessToken(s.user.access_token);
  }
  ~Device() { loop.Stop(); }

  // Runs `step` on the loop; it calls its argument once done.
  void Run(const std::function<void(std::function<void(Status)>)>& step) {
    std::promise<Status> done;
    loop.Post([&] { step([&](Status s) { done.set_value(s); }); });
    const Status s = done.get_future().get();
    if (!s.ok()) throw std::runtime_error(s.message());
  }
  template <typename T>
  T OnLoop(const std::function<T()>& f) {
    std::promise<T> result;
    loop.Post([&] { result.set_value(f()); });
    return result.get_future().get();
  }
  void Activate() {
    Run([&](auto done) { sync.Activate(user, done); });
  }
  void FullLoad() {
    Run([&](auto done) { sync.FullLoad(done); });
  }

  std::shared_ptr<platform::Clock> clock = std::make_shared<platform::SystemClock>();
  std::shared_ptr<platform::Random> random = std::make_shared<platform::SystemRandom>();
  // One credential store for the process, as on a real machine: a device opened again on the
  // same folder finds its vault key.
  std::shared_ptr<platform::SecretStore> secrets = [] {
    static auto store = std::make_shared<platform::MemorySecretStore>();
    return store;
  }();
  runtime::EventLoop loop{2};
  storage::LocalStore local;
  vault::VaultService vaults;
  client::Backend backend;
  sync::SyncService sync;
  std::string user;
};

std::filesystem::path FreshFolder(const std::string& name) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("korvalen-engine-bench-" + std::to_string(getpid()) + "-" + name);
  std::filesystem::remove_all(folder);
  return folder;
}

double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// CPU time of the whole process (every thread: the engine's loop and workers, and the in-process
// server), so a figure taken on a loaded machine can be told apart from waiting for a core.
double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A memory figure of this process from /proc/self/status ("VmRSS:" now, "VmHWM:" its peak), in KiB.
long StatusKb(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) return std::stol(line.substr(field.size()));
  }
  return 0;
}

long ResidentKb() {
  return StatusKb("VmRSS:");
}

// The time a load spends in each of its phases (stamp, bundle, bodies, threads, write), from the
// sync service's progress events, reported as counters "<phase>_ms".
class PhaseClock {
 public:
  explicit PhaseClock(sync::SyncService& sync) : sync_(sync) {
    sync_.OnEvent([this](const std::string& event) {
      if (event != "sync.progress") return;
      const json& progress = sync_.load_progress();
      const std::string phase = progress.is_object() ? progress.value("phase", "") : "";
      if (phase == current_) return;
      const auto now = std::chrono::steady_clock::now();
      if (!current_.empty()) spent_[current_] += Ms(now - since_);
      current_ = phase;
      since_ = now;
    });
  }
  ~PhaseClock() { sync_.OnEvent(nullptr); }

  void Report(benchmark::State& state) const {
    for (const auto& [phase, ms] : spent_) state.counters[phase + "_ms"] = ms;
  }

 private:
  sync::SyncService& sync_;
  std::string current_;
  std::chrono::steady_clock::time_point since_;
  std::map<std::string, double> spent_;
};

// A full load into an empty vault: every body is fetched.
void BM_FullLoadFirst(benchmark::State& state) {
  Server& s = ServerWith(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    const auto folder = FreshFolder("first");
    auto device = std::make_unique<Device>(s, folder);
    device->Activate();
    PhaseClock phases(device->sync);
    const double cpu = ProcessCpuMs();
    state.ResumeTiming();
    device->FullLoad();
    state.PauseTiming();
    state.counters["cpu_ms"] = ProcessCpuMs() - cpu;
    // The whole process's peak, the in-process server and its seeding included: an upper bound.
    state.counters["peak_MiB"] = StatusKb("VmHWM:") / 1024.0;
    phases.Report(state);
    device.reset();
    std::filesystem::remove_all(folder);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FullLoadFirst)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A full load over a copy that has every body already: stamp, bundle and the blobs.
void BM_FullLoadAgain(benchmark::State& state) {
  Server& s = ServerWith(static_cast<int>(state.range(0)));
  const auto folder = FreshFolder("again");
  Device device(s, folder);
  device.Activate();
  device.FullLoad();
  const double cpu = ProcessCpuMs();
  for (auto _ : state) device.FullLoad();
  state.counters["cpu_ms"] =
      benchmark::Counter(ProcessCpuMs() - cpu, benchmark::Counter::kAvgIterations);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_FullLoadAgain)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Opening the copy at start: the vault, the outbox and the snapshot back in memory.
void BM_OpenCopy(benchmark::State& state) {
  Server& s = ServerWith(static_cast<int>(state.range(0)));
  const auto folder = FreshFolder("open");
  {
    Device loaded(s, folder);
    loaded.Activate();
    loaded.FullLoad();
  }
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto device = std::make_unique<Device>(s, folder, /*online=*/false);
    const double before = ProcessCpuMs();
    state.ResumeTiming();
    device->Activate();
    state.PauseTiming();
    cpu += ProcessCpuMs() - before;
    if (device->OnLoop<bool>([&] { return device->sync.snapshot() == nullptr; })) {
      state.SkipWithError("no copy opened");
    }
    device.reset();  // tearing the process's engine down is not part of opening
    state.ResumeTiming();
  }
  state.counters["cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_OpenCopy)->Arg(10'000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// A device with a loaded copy of `count` items that cannot send (no session), so queued
// operations stay in its outbox.
Device& LoadedDevice(int count) {
  static std::map<int, std::unique_ptr<Device>> devices;
  auto& d = devices[count];
  if (!d) {
    d = std::make_unique<Device>(ServerWith(count), FreshFolder("loaded-" + std::to_string(count)),
                                 /*online=*/false);
    d->Activate();
    d->FullLoad();
  }
  return *d;
}

// The listings a screen asks for, read over the copy with the outbox laid over it.
void Listing(benchmark::State& state, const json& args) {
  Device& device = LoadedDevice(static_cast<int>(state.range(0)));
  size_t rows = 0;
  const double cpu = ProcessCpuMs();
  for (auto _ : state) {
    rows = device.OnLoop<size_t>([&] {
      std::shared_ptr<const model::CoreSnapshot> merged = device.sync.ReadSnapshot("list");
      const model::Instant now(std::chrono::milliseconds(device.clock->NowMillis()));
      Result<json> listed = sync::ListLocal(*merged, args, device.user, now);
      return listed.ok() ? (*listed)["items"].size() : 0;
    });
  }
  state.counters["cpu_ms"] =
      benchmark::Counter(ProcessCpuMs() - cpu, benchmark::Counter::kAvgIterations);
  state.counters["rows"] = static_cast<double>(rows);
}
void BM_ListSection(benchmark::State& state) {
  Listing(state, {{"p_show_all", false},
                  {"p_types", {"task"}},
                  {"p_desc", true},
                  {"p_from", "2026-11-24T00:00:00.000Z"}});
}
void BM_ListHome(benchmark::State& state) {
  Listing(state, {{"p_show_all", false}, {"p_desc", true}, {"p_from", "2026-11-24T00:00:00.000Z"}});
}
BENCHMARK(BM_ListSection)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListHome)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The briefs a note's references ask for: 100 ids, spread over the copy, read from it.
void BM_BriefsFromCopy(benchmark::State& state) {
  Device& device = LoadedDevice(static_cast<int>(state.range(0)));
  std::vector<std::string> ids;
  for (int n = 0; n < 100; ++n) ids.push_back(Id(n * 97 + 3));
  size_t found = 0;
  const double cpu = ProcessCpuMs();
  for (auto _ : state) {
    found = device.OnLoop<size_t>([&] {
      const json briefs = sync::BriefsLocal(*device.sync.ReadSnapshot(""), ids);
      return static_cast<size_t>(
          std::count_if(briefs.begin(), briefs.end(), [](const json& b) { return !b.is_null(); }));
    });
  }
  state.counters["cpu_ms"] =
      benchmark::Counter(ProcessCpuMs() - cpu, benchmark::Counter::kAvgIterations);
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_BriefsFromCopy)->Arg(10'000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Queues `count` title edits of distinct items through the router and waits for each.
void QueueEdits(Device& device, int count) {
  for (int n = 0; n < count; ++n) {
    device.Run([&](auto done) {
      device.sync.router().Call(
          "update_item", {{"p_id", Id(n * 7 + 1)}, {"p_title", "edit " + std::to_string(n)}},
          [done](Result<json> r) { done(r.ok() ? Status::Ok() : r.status()); });
    });
  }
}
void DiscardAll(Device& device) {
  device.OnLoop<bool>([&] {
    std::vector<std::string> ids;
    for (const auto& g : device.sync.outbox().groups()) ids.push_back(g.id);
    for (const auto& id : ids) (void)device.sync.outbox().Discard(id);
    return true;
  });
}

// The three layers over a copy of 10 000 items with 1 000 queued edits.
void BM_MergePending(benchmark::State& state) {
  Device& device = LoadedDevice(10'000);
  QueueEdits(device, static_cast<int>(state.range(0)));
  const double cpu = ProcessCpuMs();
  for (auto _ : state) {
    device.OnLoop<bool>([&] {
      benchmark::DoNotOptimize(sync::MergePending(*device.sync.snapshot(), device.sync.outbox(), {},
                                                  "2026-12-16T00:00:00.000Z"));
      return true;
    });
  }
  state.counters["cpu_ms"] =
      benchmark::Counter(ProcessCpuMs() - cpu, benchmark::Counter::kAvgIterations);
  DiscardAll(device);
}
BENCHMARK(BM_MergePending)->Arg(1'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One change from the router until the outbox holding it is in the vault (p50/p99); the outbox
// is emptied every 50 changes, as sending would. `call(n)` gives the n-th change.
void QueueLatency(benchmark::State& state,
                  const std::function<std::pair<std::string, json>(int)>& call) {
  Device& device = LoadedDevice(10'000);
  std::vector<double> ms;
  int n = 0;
  const double cpu = ProcessCpuMs();
  for (auto _ : state) {
    const auto [fn, args] = call(n);
    const auto start = std::chrono::steady_clock::now();
    device.Run([&](auto done) {
      device.sync.router().Call(
          fn, args, [done](Result<json> r) { done(r.ok() ? Status::Ok() : r.status()); });
    });
    ms.push_back(Ms(std::chrono::steady_clock::now() - start));
    if (++n % 50 == 0) {
      state.PauseTiming();
      DiscardAll(device);
      state.ResumeTiming();
    }
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
  state.counters["cpu_ms"] =
      benchmark::Counter(ProcessCpuMs() - cpu, benchmark::Counter::kAvgIterations);
  DiscardAll(device);
}

void BM_QueueEdit(benchmark::State& state) {
  QueueLatency(state, [](int n) {
    return std::pair<std::string, json>(
        "update_item", {{"p_id", Id(1 + (n % 50) * 3)}, {"p_title", "t" + std::to_string(n)}});
  });
}
BENCHMARK(BM_QueueEdit)->Iterations(500)->Unit(benchmark::kMillisecond)->UseRealTime();

// A task's status changed from its row: update_task_details, its arguments checked by the task
// model before the change is queued.
void BM_QueueTaskStatus(benchmark::State& state) {
  QueueLatency(state, [](int n) {
    return std::pair<std::string, json>(
        "update_task_details",
        {{"p_id", Id(1 + (n % 50) * 4)}, {"p_status", n % 2 ? "done" : "in_progress"}});
  });
}
BENCHMARK(BM_QueueTaskStatus)->Iterations(500)->Unit(benchmark::kMillisecond)->UseRealTime();

// Resident memory the copy of 100 000 items adds to the process, measured once the load's
// transient buffers (and the in-process server's) are handed back.
void BM_ResidentCopy(benchmark::State& state) {
  Server& s = ServerWith(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const auto folder = FreshFolder("resident");
    malloc_trim(0);
    const long before = ResidentKb();
    auto device = std::make_unique<Device>(s, folder);
    device->Activate();
    device->FullLoad();
    malloc_trim(0);
    const long after = ResidentKb();
    state.counters["copy_MiB"] = (after - before) / 1024.0;
    state.counters["process_MiB"] = after / 1024.0;
    device.reset();
    std::filesystem::remove_all(folder);
  }
}
BENCHMARK(BM_ResidentCopy)
    ->Arg(100'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace korvalen
