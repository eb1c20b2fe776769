// The realtime channel under load: 1 000 joined WebSockets (500 users with 2 sockets each, as
// with a desktop and a phone) and 10 000 notices, each for one user: as one burst published as
// fast as the publisher takes them (argument 0; the last notice waits for all before it), and
// paced at the given number of notices per second.
// Reports the delivery latency from Publish to a client's receipt (p50, p99, max) and the
// process's resident memory with the sockets joined. Server and clients share the process, so
// the memory figure covers both ends of every socket.
#include <benchmark/benchmark.h>

#include <utility>  // before Boost.Asio 1.74, whose awaitable.hpp misses it under C++20

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "korvalen/server/auth/crypto.h"
#include "korvalen/server/base/publisher.h"
#include "korvalen/server/realtime/realtime.h"
#include "korvalen/server/testing/test_server.h"

namespace korvalen::server {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr int kUsers = 500;
constexpr int kSocketsPerUser = 2;
constexpr int kNotices = 10'000;

double NowMicros() {
  return std::chrono::duration<double, std::micro>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double ResidentMiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// One joined socket that records, for each broadcast, how long it took since publishing.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(net::io_context& io, std::vector<double>& latencies, std::mutex& mutex,
           std::atomic<int>& joined, std::atomic<int>& received)
      : ws_(io), latencies_(latencies), mutex_(mutex), joined_(joined), received_(received) {}

  void Open(uint16_t port, std::string topic, std::string token) {
    beast::error_code ec;
    ws_.next_layer().connect({net::ip::make_address("127.0.0.1"), port}, ec);
    if (!ec) ws_.handshake("127.0.0.1", kRealtimePath, ec);
    if (ec) return;
    ws_.write(net::buffer(nlohmann::json{
                  {"topic", topic},
                  {"event", "phx_join"},
                  {"payload", {{"access_token", token}}},
                  {"ref", "1"},
                  {"join_ref",
                   "1"}}.dump()),
              ec);
    Read();
  }

 private:
  void Read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return;
      const std::string text = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      const double now = NowMicros();
      if (text.find("\"phx_reply\"") != std::string::npos) {
        if (text.find("\"ok\"") != std::string::npos) ++self->joined_;
      } else if (const size_t at = text.find("\"sent_us\":"); at != std::string::npos) {
        const double sent = std::stod(text.substr(at + 10));
        std::lock_guard lock(self->mutex_);
        self->latencies_.push_back((now - sent) / 1000.0);
        ++self->received_;
      }
      self->Read();
    });
  }

  websocket::stream<tcp::socket> ws_;
  beast::flat_buffer buffer_;
  std::vector<double>& latencies_;
  std::mutex& mutex_;
  std::atomic<int>& joined_;
  std::atomic<int>& received_;
};

double Percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * v.size()));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(i), v.end());
  return v[i];
}

// Users with a live session each, written straight into the store with tokens signed by the
// server's key: signing up hundreds through the front would hit its rate limits.
std::vector<testing::SignedIn> MakeUsers(testing::TestServer& server, int count) {
  SystemRandom random;
  const auto keys = LoadOrCreateServerKeys(server.app().settings().data_dir, random);
  const TimePoint now = server.clock().Now();
  const int64_t iat =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  std::vector<testing::SignedIn> users;
  const Status st = server.app().database().Run(TxMode::kWrite, [&](Tx& tx) {
    for (int i = 0; i < count; ++i) {
      const std::string id = random.Uuid(), session = random.Uuid();
      tx.Exec(
          "INSERT INTO users (id, email, password_hash, created_at, approved) "
          "VALUES (?, ?, 'x', ?, 1)",
          {id, "user" + std::to_string(i) + "@example.org", FormatTime(now)});
      tx.Exec(
          "INSERT INTO sessions (id, user_id, aal, method, created_at, refreshed_at) "
          "VALUES (?, ?, 'aal1', 'password', ?, ?)",
          {session, id, FormatTime(now), FormatTime(now)});
      const nlohmann::json claims = {{"sub", id},     {"session_id", session},
                                     {"aal", "aal1"}, {"role", "authenticated"},
                                     {"iat", iat},    {"exp", iat + 3600}};
      users.push_back({id, SignJwt(claims, keys->token_key), ""});
    }
    return Status::Ok();
  });
  if (!st.ok()) std::fprintf(stderr, "creating users failed: %s\n", st.message().c_str());
  return users;
}

// CPU seconds the whole process (server and clients) has used, user and system.
double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

void BM_RealtimeBurst(benchmark::State& state) {
  testing::TestDatabase db("sqlite");
  testing::TestServer server(db, [](ServerSettings& s) {
    s.threads = 2;
    s.realtime_sockets_per_user = kSocketsPerUser;
  });
  const std::vector<testing::SignedIn> users = MakeUsers(server, kUsers);
  const double rss_before = ResidentMiB();

  net::io_context io;
  std::vector<double> latencies;
  std::mutex mutex;
  std::atomic<int> joined = 0, received = 0;
  std::vector<std::shared_ptr<Listener>> listeners;
  for (int u = 0; u < kUsers; ++u) {
    for (int s = 0; s < kSocketsPerUser; ++s) {
      auto l = std::make_shared<Listener>(io, latencies, mutex, joined, received);
      l->Open(server.app().port(), "user:" + users[u].user_id, users[u].access_token);
      listeners.push_back(l);
    }
  }
  std::thread client_thread([&] { io.run(); });
  const int sockets = kUsers * kSocketsPerUser;
  if (!WaitFor([&] { return joined == sockets; }, std::chrono::seconds(60))) {
    state.SkipWithError("not every socket joined");
  }
  const double rss_joined = ResidentMiB();

  const double cpu_before = ProcessCpuSeconds();
  for (auto _ : state) {
    received = 0;
    {
      std::lock_guard lock(mutex);
      latencies.clear();
    }
    const int per_second = static_cast<int>(state.range(0));
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < kNotices; ++n) {
      if (per_second > 0) {
        std::this_thread::sleep_until(start +
                                      std::chrono::microseconds(1'000'000LL * n / per_second));
      }
      const auto& user = users[n % kUsers];
      server.app().publisher().Publish(
          {{user.user_id},
           "item",
           {{"items", {{{"id", "00000000-0000-4000-8000-000000000001"}, {"rev", n}}}},
            {"sent_us", NowMicros()}},
           "bench"});
    }
    if (!WaitFor([&] { return received == kNotices * kSocketsPerUser; },
                 std::chrono::seconds(120))) {
      state.SkipWithError("not every notice arrived");
    }
  }
  std::lock_guard lock(mutex);
  state.counters["deliveries"] = static_cast<double>(latencies.size());
  state.counters["p50_ms"] = Percentile(latencies, 0.50);
  state.counters["p99_ms"] = Percentile(latencies, 0.99);
  state.counters["max_ms"] = Percentile(latencies, 1.0);
  // Load-independent: what one round of 10 000 notices costs in CPU, both ends together.
  state.counters["cpu_s_per_round"] =
      (ProcessCpuSeconds() - cpu_before) / static_cast<double>(state.iterations());
  state.counters["rss_sockets_MiB"] = rss_joined - rss_before;
  state.counters["rss_after_burst_MiB"] = ResidentMiB() - rss_before;
  io.stop();
  client_thread.join();
}
BENCHMARK(BM_RealtimeBurst)
    ->Arg(0)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace
}  // namespace korvalen::server
