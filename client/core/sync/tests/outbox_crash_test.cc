// Kills a process at random moments while it queues edits, again and again, and checks after
// each kill that every edit the process was told was queued is still queued, once, in order.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks that a queue on disk survives sudden process death. Each round starts the driver in queue
// mode, kills it, then starts it again in dump mode on the same folder and compares the titles
// found with the numbers acknowledged so far. The folder and the set of acknowledged numbers carry
// over between rounds, so a later kill must not damage earlier edits either. main must set the
// driver path before the tests run.
std::string g_driver;

// Runs the driver with `args`, killing it after `kill_after` (never when zero); returns its
// standard output.
std::string RunDriver(const std::vector<std::string>& args, std::chrono::milliseconds kill_after) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv = {const_cast<char*>(g_driver.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(g_driver.c_str(), argv.data());
    _exit(127);
  }
  // The parent's copy of the write end must go, or the read loop below would never see end of file
  // after the child dies.
  close(out[1]);
  std::thread killer;
  if (kill_after.count() > 0) {
    killer = std::thread([pid, kill_after] {
      std::this_thread::sleep_for(kill_after);
      kill(pid, SIGKILL);
    });
  }
  std::string text;
  char buffer[4096];
  // Drains the pipe before waiting, since a child blocked on a full pipe would never exit.
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (killer.joinable()) killer.join();
  return text;
}

std::vector<long> Numbers(const std::string& text, const std::string& prefix) {
  std::vector<long> numbers;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(prefix, 0) == 0) numbers.push_back(std::stol(line.substr(prefix.size())));
  }
  return numbers;
}

TEST(OutboxCrashTest, NothingAcknowledgedIsLostOrQueuedTwice) {
  const std::string folder =
      testing::TempDir() + "korvalen-outbox-crash-" + std::to_string(getpid());
  std::mt19937 random(std::random_device{}());
  long next = 0;
  std::set<long> acknowledged;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto kill_after = std::chrono::milliseconds(150 + random() % 600);
    // The queue may hold more than was acknowledged: a kill can land after an edit is stored but
    // before its "acked" line is printed.
    for (long n :
         Numbers(RunDriver({"queue", folder, std::to_string(next)}, kill_after), "acked ")) {
      acknowledged.insert(n);
    }
    const std::vector<long> queued = Numbers(RunDriver({"dump", folder}, {}), "t");
    const std::set<long> unique(queued.begin(), queued.end());
    ASSERT_EQ(unique.size(), queued.size()) << "an edit was queued twice";
    ASSERT_TRUE(std::is_sorted(queued.begin(), queued.end())) << "edits out of order";
    for (long n : acknowledged) ASSERT_TRUE(unique.contains(n)) << "lost acknowledged edit " << n;
    // Continues after the last stored edit, acknowledged or not, so no title is reused: a queue
    // ending in t41 makes the next round start at 42.
    next = queued.empty() ? next : queued.back() + 1;
  }
  EXPECT_FALSE(acknowledged.empty()) << "the driver never got to queue anything";
  std::filesystem::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already removed its own flags from argv, leaving the driver path.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <driver>\n", argv[0]);
    return 2;
  }
  g_driver = argv[1];
  return RUN_ALL_TESTS();
}
