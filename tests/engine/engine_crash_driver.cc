// A process the engine crash test kills at random moments: a real Engine (real vault, real
// credential store, real korvalen-server) that queues changes while its outbox sends them.
//
//   engine_crash_driver <data folder> <server url> <email> work <seed> <first number>
//   engine_crash_driver <data folder> <server url> <email> settle
//
// Both modes sign in when the stored session does not reach the app, wait for the device copy,
// print "restored <outbox.state>" and press "Try again" on every failed group. "work" then
// queues, forever, creations of notes and tasks, title edits ("t<n>") and links and unlinks
// between a note and a task, chosen by a generator seeded with <seed>; before each call it
// prints "issue <n> create <type> <id>", "issue <n> edit <id>" or "issue <n> link|unlink
// <note> <task>", and "ack <n>" once the engine answered (the change is on the device).
// "settle" waits until nothing is sending or failed, loads the copy from the server and prints
// "settled <rows of the copy>"; it exits 1 when that does not happen in time.
#include <cstdio>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "korvalen/platform/libsecret_store.h"

namespace {

using korvalen::Result;
using korvalen::client::EngineOptions;
using korvalen::client::testing::EngineHarness;
using nlohmann::json;

constexpr char kPassword[] = "Abcdef1!";

void Line(const std::string& text) {
  std::cout << text << std::endl;  // flushed: the test reads it before the kill
}

std::string Uuid(std::mt19937_64& random) {
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) id += '-';
    const int digit = i == 12   ? 4
                      : i == 16 ? 8 + static_cast<int>(random() % 4)
                                : static_cast<int>(random() % 16);
    id += kHex[digit];
  }
  return id;
}

// The rows of the copy as readers see them (queued creations included).
json Rows(EngineHarness& engine) {
  return engine.Value("items.list", {{"args", {{"p_show_all", true}, {"p_desc", true}}}})
      .value("items", json::array());
}

void RetryFailed(EngineHarness& engine) {
  for (const auto& group : engine.Value("outbox.state").value("failed", json::array())) {
    (void)engine.Call("outbox.retry", {{"id", group["id"]}});
  }
}

// Queues changes until the process is killed.
[[noreturn]] void Work(EngineHarness& engine, uint64_t seed, long n) {
  std::mt19937_64 random(seed);
  for (;; ++n) {
    std::vector<json> notes;
    std::vector<json> tasks;
    for (const auto& row : Rows(engine)) (row["type"] == "note" ? notes : tasks).push_back(row);
    const int pick = static_cast<int>(random() % 10);
    const std::string title = "t" + std::to_string(n);
    Result<json> answer = json();
    if (notes.empty() || tasks.empty() || pick < 3) {
      const std::string type = notes.size() <= tasks.size() ? "note" : "task";
      const std::string id = Uuid(random);
      Line("issue " + std::to_string(n) + " create " + type + " " + id);
      answer = engine.Rpc("create_item", {{"p_id", id}, {"p_type", type}, {"p_title", title}});
    } else if (pick < 7) {
      const json& row =
          random() % 2 ? notes[random() % notes.size()] : tasks[random() % tasks.size()];
      Line("issue " + std::to_string(n) + " edit " + row["id"].get<std::string>());
      answer = engine.Rpc(
          "update_item",
          {{"p_id", row["id"]}, {"p_expected_version", row["version"]}, {"p_title", title}});
    } else {
      const std::string fn = random() % 2 ? "link" : "unlink";
      const std::string note = notes[random() % notes.size()]["id"];
      const std::string task = tasks[random() % tasks.size()]["id"];
      Line("issue " + std::to_string(n) + " " + fn + " " + note + " " + task);
      answer = engine.Rpc(fn, {{"p_from", note}, {"p_to", task}, {"p_kind", "connected_to"}});
    }
    if (!answer.ok()) {
      std::cerr << "refused: " << answer.status().message() << "\n";
      std::_Exit(3);
    }
    Line("ack " + std::to_string(n));
  }
}

int Settle(EngineHarness& engine) {
  const bool settled = EngineHarness::WaitUntil([&] {
    const json state = engine.Value("outbox.state");
    return state.value("sending", -1) == 0 && state.value("failed", json::array()).empty();
  });
  if (!settled) {
    std::cerr << "never settled: " << engine.Value("outbox.state").dump() << "\n";
    return 1;
  }
  if (Result<json> loaded = engine.Call("sync.refresh"); !loaded.ok()) {
    std::cerr << "refresh: " << loaded.status().message() << "\n";
    return 1;
  }
  Line("settled " + Rows(engine).dump());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 4 || (args[3] == "work" && args.size() != 6)) {
    std::cerr << "usage: " << argv[0] << " <folder> <url> <email> work <seed> <first> | settle\n";
    return 2;
  }
  EngineOptions options;
  options.data_folder = args[0];
  options.backend.url = args[1];
  options.secrets = std::make_shared<korvalen::platform::LibsecretStore>();
  EngineHarness engine(std::move(options));
  if (!engine.SignInAndActivate(args[2], kPassword)) {
    std::cerr << "no device copy: " << engine.Value("session.state").dump() << "\n";
    return 1;
  }
  Line("restored " + engine.Value("outbox.state").dump());
  RetryFailed(engine);
  if (args[3] == "work") Work(engine, std::stoull(args[4]), std::stol(args[5]));
  return Settle(engine);
}
