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

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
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

// One joined socket that records, for each broadcast, how long it took since publishing. It
// speaks just enough WebSocket to join and then parses only frame headers and the "sent_us"
// field, so that the 1 000 clients, which share the process and its cores with the server,
// cost as little as a browser's socket would cost the server's machine: nothing.
class Listener {
 public:
  Listener(net::io_context& io, std::vector<double>& latencies, std::mutex& mutex,
           std::atomic<int>& joined, std::atomic<int>& received)
      : socket_(io), latencies_(latencies), mutex_(mutex), joined_(joined), received_(received) {}

  // Connects, upgrades and sends the join (blocking); the reply arrives once reading starts.
  bool Open(uint16_t port, const std::string& topic, const std::string& token) {
    beast::error_code ec;
    socket_.connect({net::ip::make_address("127.0.0.1"), port}, ec);
    if (ec) return false;
    socket_.set_option(tcp::no_delay(true));
    const std::string upgrade = std::string("GET ") + kRealtimePath +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    net::write(socket_, net::buffer(upgrade), ec);
    std::string head;
    net::read_until(socket_, net::dynamic_buffer(head), "\r\n\r\n", ec);
    if (ec || !head.starts_with("HTTP/1.1 101")) return false;
    const size_t end = head.find("\r\n\r\n") + 4;
    buffer_.assign(head.begin() + static_cast<long>(end), head.end());  // early frame bytes
    const std::string join = nlohmann::json{
        {"topic", topic},
        {"event", "phx_join"},
        {"payload", {{"access_token", token}}},
        {"ref", "1"},
        {"join_ref", "1"}}.dump();
    net::write(socket_, net::buffer(MaskedTextFrame(join)), ec);
    return !ec;
  }

  void Read() {
    const size_t have = buffer_.size();
    buffer_.resize(std::max<size_t>(have + 4096, 2 * have));
    socket_.async_read_some(net::buffer(buffer_.data() + have, buffer_.size() - have),
                            [this, have](beast::error_code ec, size_t n) {
                              buffer_.resize(have + n);
                              if (ec) return;
                              Parse();
                              Read();
                            });
  }

 private:
  // A client's frame must be masked; the key may be any four bytes.
  static std::string MaskedTextFrame(const std::string& text) {
    std::string frame = {'\x81'};
    if (text.size() < 126) {
      frame += static_cast<char>(0x80 | text.size());
    } else {
      frame += {'\xfe', static_cast<char>(text.size() >> 8), static_cast<char>(text.size())};
    }
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    frame.append(mask, 4);
    for (size_t i = 0; i < text.size(); ++i) frame += static_cast<char>(text[i] ^ mask[i % 4]);
    return frame;
  }

  // Takes every whole frame from the buffer. The server's frames are unmasked and unfragmented.
  void Parse() {
    const double now = NowMicros();
    size_t at = 0;
    while (buffer_.size() - at >= 2) {
      const auto* b = reinterpret_cast<const unsigned char*>(buffer_.data() + at);
      size_t head = 2, length = b[1] & 0x7f;
      if (length == 126) {
        head = 4;
        if (buffer_.size() - at < head) break;
        length = (size_t{b[2]} << 8) | b[3];
      } else if (length == 127) {
        head = 10;
        if (buffer_.size() - at < head) break;
        length = 0;
        for (int i = 2; i < 10; ++i) length = (length << 8) | b[i];
      }
      if (buffer_.size() - at < head + length) break;
      if ((b[0] & 0x0f) == 1) Take(std::string_view(buffer_.data() + at + head, length), now);
      at += head + length;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(at));
  }

  void Take(std::string_view text, double now) {
    if (const size_t at = text.find("\"sent_us\":"); at != std::string_view::npos) {
      const double sent = std::strtod(text.data() + at + 10, nullptr);
      std::lock_guard lock(mutex_);
      latencies_.push_back((now - sent) / 1000.0);
      ++received_;
    } else if (text.find("\"phx_reply\"") != std::string_view::npos &&
               text.find("\"ok\"") != std::string_view::npos) {
      ++joined_;
    }
  }

  tcp::socket socket_;
  std::vector<char> buffer_;  // received bytes not parsed yet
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
  std::vector<std::unique_ptr<Listener>> listeners;
  for (int u = 0; u < kUsers; ++u) {
    for (int s = 0; s < kSocketsPerUser; ++s) {
      auto l = std::make_unique<Listener>(io, latencies, mutex, joined, received);
      if (l->Open(server.app().port(), "user:" + users[u].user_id, users[u].access_token)) {
        l->Read();
      }
      listeners.push_back(std::move(l));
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
