// Kills a real engine (engine_crash_driver) at random moments while it queues changes and sends
// them to a real korvalen-server, restarts it on the same vault again and again, and checks:
// groups cut off while sending come back failed ("network", "interrupted"), "Try again"
// completes them, nothing the engine acknowledged is lost, nothing is applied twice (versions
// and history on the server), and the copy ends equal to the server.
//
// The moments come from a seeded generator; the seed is printed and KORVALEN_CRASH_SEED replays
// it. Run inside a private keyring session (with_keyring.sh): the vault key lives there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "korvalen/server/testing/test_server.h"

namespace {

using korvalen::server::testing::SignedIn;
using korvalen::server::testing::TestDatabase;
using korvalen::server::testing::TestServer;
using nlohmann::json;

std::string g_driver;

// Every line the drivers printed, round by round; shown when the test fails (however it ends),
// since the order of issues, acknowledgements and kills is what explains a failure.
class DriverLog {
 public:
  ~DriverLog() {
    if (!::testing::Test::HasFailure()) return;
    std::cout << "---- driver output ----\n";
    for (const auto& line : lines_) std::cout << line << "\n";
    std::cout << "---- end of driver output ----" << std::endl;
  }
  void Add(const std::string& run, const std::vector<std::string>& lines) {
    lines_.push_back("[" + run + "] started");
    for (const auto& line : lines) lines_.push_back("[" + run + "] " + line);
  }

 private:
  std::vector<std::string> lines_;
};

// One run of the driver, its standard output read line by line as it comes; `log` gets the
// lines once the run is over.
class Driver {
 public:
  Driver(const std::vector<std::string>& args, DriverLog& log, std::string run)
      : log_(log), run_(std::move(run)) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv = {const_cast<char*>(g_driver.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(g_driver.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    reader_ = std::thread([this, fd = out[0]] {
      std::string partial;
      char buffer[4096];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        std::lock_guard lock(mu_);
        partial.append(buffer, n);
        for (size_t end; (end = partial.find('\n')) != std::string::npos;) {
          lines_.push_back(partial.substr(0, end));
          partial.erase(0, end + 1);
        }
        changed_.notify_all();
      }
      close(fd);
      std::lock_guard lock(mu_);
      closed_ = true;
      changed_.notify_all();
    });
  }
  ~Driver() {
    Kill();
    Wait();
    log_.Add(run_, lines_);
  }

  // The first line starting with `prefix`, waiting for it; empty when the output ends first or
  // `limit` passes.
  std::string WaitForLine(const std::string& prefix,
                          std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mu_);
    std::string found;
    changed_.wait_for(lock, limit, [&] {
      for (const auto& line : lines_) {
        if (line.rfind(prefix, 0) == 0) {
          found = line.substr(prefix.size());
          return true;
        }
      }
      return closed_;
    });
    return found;
  }
  // Waits until `count` lines start with `prefix` (or the output ends, or `limit` passes).
  void WaitForLines(const std::string& prefix, size_t count,
                    std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, limit, [&] {
      size_t seen = 0;
      for (const auto& line : lines_) seen += line.rfind(prefix, 0) == 0;
      return seen >= count || closed_;
    });
  }

  void Kill() {
    if (pid_ > 0 && !reaped_) kill(pid_, SIGKILL);
  }
  // The exit code, or -1 when killed by a signal.
  int Wait() {
    if (pid_ > 0 && !reaped_) {
      waitpid(pid_, &status_, 0);
      reaped_ = true;
    }
    if (reader_.joinable()) reader_.join();
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  DriverLog& log_;
  std::string run_;
  pid_t pid_ = -1;
  int status_ = 0;
  bool reaped_ = false;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool closed_ = false;
};

// What the driver asked for ("issue") and what the engine acknowledged ("ack").
struct Ledger {
  struct Op {
    std::string kind;  // create, edit, link, unlink
    std::string item;  // create, edit: the item; link, unlink: the note
    std::string task;  // link, unlink: the task
    std::string type;  // create: the item type
  };
  std::map<long, Op> issued;
  std::set<long> acked;

  void Read(const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
      std::istringstream in(line);
      std::string word;
      long n = 0;
      in >> word >> n;
      if (word == "ack") acked.insert(n);
      if (word != "issue") continue;
      Op op;
      in >> op.kind;
      if (op.kind == "create") in >> op.type;
      in >> op.item >> op.task;
      issued[n] = op;
    }
  }
  long Next() const { return issued.empty() ? 0 : issued.rbegin()->first + 1; }
};

// The seed of this run: KORVALEN_CRASH_SEED when set, else a fresh one.
uint64_t Seed() {
  if (const char* given = std::getenv("KORVALEN_CRASH_SEED")) return std::stoull(given);
  return std::random_device{}();
}

class EngineCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = std::make_unique<TestDatabase>("sqlite");
    server_ = std::make_unique<TestServer>(*db_);
    me_ = server_->SignUpConfirmed(kEmail, "crash1");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  json ServerRpc(const std::string& fn, const json& args) {
    const auto answer = server_->Rpc(fn, args, me_.access_token);
    EXPECT_LT(answer.status, 300) << fn << " " << answer.body;
    return json::parse(answer.body, nullptr, false);
  }
  std::vector<std::string> DriverArgs(const std::vector<std::string>& rest) {
    std::vector<std::string> args = {folder_.string(), server_->base_url(), kEmail};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
  }

  static constexpr char kEmail[] = "crash@example.org";
  std::filesystem::path folder_ = std::filesystem::temp_directory_path() /
                                  ("korvalen-engine-crash-" + std::to_string(getpid()));
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<TestServer> server_;
  SignedIn me_;
};

TEST_F(EngineCrashTest, KilledWhileQueueingAndSendingLosesNothingAndAppliesNothingTwice) {
  const uint64_t seed = Seed();
  std::cout << "[   SEED   ] KORVALEN_CRASH_SEED=" << seed << std::endl;
  SCOPED_TRACE("KORVALEN_CRASH_SEED=" + std::to_string(seed));
  std::mt19937_64 random(seed);
  DriverLog log;
  Ledger ledger;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Driver driver(DriverArgs({"work", std::to_string(random()), std::to_string(ledger.Next())}),
                  log, "round " + std::to_string(round));
    const std::string restored = driver.WaitForLine("restored ");
    ASSERT_FALSE(restored.empty()) << "the driver did not start";
    // Groups cut off while sending come back failed for the network, and nothing else fails.
    const json state = json::parse(restored);
    EXPECT_EQ(state["sending"], 0) << restored;
    for (const auto& group : state["failed"]) {
      EXPECT_EQ(group["reason"], "network") << group.dump();
      EXPECT_EQ(group["message"], "interrupted") << group.dump();
      EXPECT_EQ(group["retryable"], true) << group.dump();
    }
    // Killed after a random number of acknowledged changes, at a random moment after that.
    driver.WaitForLines("ack ", 1 + random() % 16);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20'000));
    driver.Kill();
    driver.Wait();
    ledger.Read(driver.Lines());
  }
  ASSERT_FALSE(ledger.acked.empty()) << "the driver never queued anything";

  // A last start: "Try again" on what was cut off, then everything reaches the server.
  Driver settle(DriverArgs({"settle"}), log, "settle");
  const std::string settled = settle.WaitForLine("settled ", std::chrono::seconds(120));
  ASSERT_EQ(settle.Wait(), 0) << "the outbox did not settle";
  ASSERT_FALSE(settled.empty());

  const json rows = ServerRpc("list_my_core", {{"p_show_all", true}, {"p_desc", true}});
  std::map<std::string, json> on_server;
  for (const auto& row : rows) {
    if (row.contains("id")) on_server[row["id"].get<std::string>()] = row;
  }
  std::map<std::string, std::map<std::string, int>> history;  // item -> what -> rows
  for (const auto& row : ServerRpc("history", {{"p_items", nullptr}, {"p_limit", 1000}})) {
    ++history[row["item_id"].get<std::string>()][row["what"].get<std::string>()];
  }

  // Per item: the titles it was given in order, and the last one the engine acknowledged.
  struct Expect {
    std::string type;
    std::vector<long> titles;
    long last_acked = -1;
    int edits = 0;
    int acked_edits = 0;
  };
  std::map<std::string, Expect> items;
  for (const auto& [n, op] : ledger.issued) {
    if (op.kind != "create" && op.kind != "edit") continue;
    Expect& e = items[op.item];
    if (op.kind == "create") e.type = op.type;
    e.titles.push_back(n);
    e.edits += op.kind == "edit";
    if (ledger.acked.contains(n)) {
      e.last_acked = n;
      e.acked_edits += op.kind == "edit";
    }
  }
  for (const auto& [id, row] : on_server) {
    EXPECT_TRUE(items.contains(id) && !items[id].type.empty()) << "not created here: " << id;
  }
  for (const auto& [id, e] : items) {
    SCOPED_TRACE("item " + id);
    auto row = on_server.find(id);
    if (row == on_server.end()) {
      EXPECT_EQ(e.last_acked, -1) << "an acknowledged creation never reached the server";
      continue;
    }
    EXPECT_EQ(row->second["type"], e.type);
    // The last title is the last acknowledged one or one queued after it.
    const std::string title = row->second["title"];
    const long shown = std::stol(title.substr(1));
    EXPECT_NE(std::find(e.titles.begin(), e.titles.end(), shown), e.titles.end()) << title;
    EXPECT_GE(shown, e.last_acked) << "an acknowledged edit was lost";
    // Every applied edit gave one version and one history row: none twice, none lost.
    const int64_t version = row->second["version"];
    EXPECT_EQ(history[id]["created"], 1);
    EXPECT_EQ(history[id]["updated"], version - 1);
    EXPECT_GE(version - 1, e.acked_edits) << "an acknowledged edit was lost";
    EXPECT_LE(version - 1, e.edits) << "an edit was applied twice";
  }

  // Per pair: the link is as the last acknowledged link or unlink left it, or a later one.
  std::map<std::pair<std::string, std::string>, std::vector<long>> pairs;
  for (const auto& [n, op] : ledger.issued) {
    if (op.kind == "link" || op.kind == "unlink") pairs[{op.item, op.task}].push_back(n);
  }
  for (const auto& [pair, ops] : pairs) {
    SCOPED_TRACE("link " + pair.first + " -> " + pair.second);
    if (!on_server.contains(pair.first) || !on_server.contains(pair.second)) continue;
    const json state = ServerRpc("link_state", {{"p_a", pair.first}, {"p_b", pair.second}});
    const bool linked = !state["edges"].empty();
    std::set<bool> allowed;
    bool from_acked = false;
    for (auto n = ops.rbegin(); n != ops.rend() && !from_acked; ++n) {
      allowed.insert(ledger.issued[*n].kind == "link");
      from_acked = ledger.acked.contains(*n);
    }
    if (!from_acked) allowed.insert(false);  // none acknowledged: maybe none arrived
    EXPECT_TRUE(allowed.contains(linked)) << state.dump();
  }

  // The device copy ends equal to the server.
  std::map<std::string, std::pair<json, json>> copy;
  for (const auto& row : json::parse(settled))
    copy[row["id"].get<std::string>()] = {row["title"], row["version"]};
  std::map<std::string, std::pair<json, json>> server;
  for (const auto& [id, row] : on_server) server[id] = {row["title"], row["version"]};
  EXPECT_EQ(copy, server);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <engine_crash_driver>\n", argv[0]);
    return 2;
  }
  g_driver = argv[1];
  return RUN_ALL_TESTS();
}
