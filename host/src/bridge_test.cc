#include "korvalen/host/bridge.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

namespace korvalen::host {
namespace {

using nlohmann::json;

// Stands in for the engine: answers on a thread of its own, as the real one does.
class StandInEngine final : public EngineLink {
 public:
  ~StandInEngine() override {
    // The fixture declares its queue and mutex before the engine, so they still exist during this
    // join and a late reply can be posted.
    for (std::thread& thread : threads_) thread.join();
  }
  void Call(std::string op, json args, Reply reply) override {
    threads_.emplace_back([op, args, reply] {
      if (op == "test.echo") return reply(json{{"op", op}, {"args", args}});
      if (op == "test.fail") return reply(Status("TOO_MANY", "login"));
      reply(Status("UNKNOWN_OPERATION", op));
    });
  }
  int Subscribe(Listener listener) override {
    listener_ = std::move(listener);
    // Differs from the initial 0 of `unsubscribed_`, so the lifetime test can tell that this id
    // came back.
    return 7;
  }
  void Unsubscribe(int id) override { unsubscribed_ = id; }
  void Emit(const std::string& event, const json& data) {
    // Joined at once: the captures by reference stay valid, and the listener has posted its task
    // by the time Emit returns.
    std::thread([&] { listener_(event, data); }).join();
  }
  int unsubscribed_ = 0;

 private:
  Listener listener_;
  std::vector<std::thread> threads_;
};

// A failed reply whose message has no text key of its own: the page shows the message.
json Refused(json id, std::string error) {
  return {{"id", std::move(id)},
          {"ok", false},
          {"error", error},
          {"text", {{"key", nullptr}, {"text", error}}}};
}

// The owner thread is the test's own: posted tasks run when the test waits for replies.
class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() {
    bridge_.SetEventSink(
        [this](const std::string& event) { received_.push_back(json::parse(event)); });
  }

  void Post(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
    // Called from engine and worker threads as well as the test's own, hence the lock.
    wake_.notify_one();
  }

  // Runs posted tasks until `count` messages have arrived.
  void WaitFor(std::size_t count) {
    while (received_.size() < count) {
      std::unique_lock<std::mutex> lock(mutex_);
      // The time limit turns a lost reply into a failed test instead of a hang.
      ASSERT_TRUE(wake_.wait_for(lock, std::chrono::seconds(10), [&] { return !tasks_.empty(); }));
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      // The task runs unlocked, since it may post again and Post takes the same mutex.
      lock.unlock();
      task();
    }
  }

  json Call(std::string_view message) {
    // Counted before sending, because many replies arrive inside HandleText itself; WaitFor then
    // finds its count reached and returns at once.
    std::size_t before = received_.size();
    bridge_.HandleText(message,
                       [this](std::string reply) { received_.push_back(json::parse(reply)); });
    WaitFor(before + 1);
    return received_.back();
  }

  json CallBytes(std::vector<std::uint8_t> frame) {
    std::size_t before = received_.size();
    bridge_.HandleBinary(frame,
                         [this](std::string reply) { received_.push_back(json::parse(reply)); });
    WaitFor(before + 1);
    return received_.back();
  }

  static std::vector<std::uint8_t> Frame(std::uint32_t id, std::string_view name,
                                         std::string_view body) {
    // Each cast keeps the low byte, so id 0x01020304 gives 01 02 03 04, and a 12-letter name gives
    // 00 0c.
    std::vector<std::uint8_t> frame = {std::uint8_t(id >> 24),         std::uint8_t(id >> 16),
                                       std::uint8_t(id >> 8),          std::uint8_t(id),
                                       std::uint8_t(name.size() >> 8), std::uint8_t(name.size())};
    frame.insert(frame.end(), name.begin(), name.end());
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<json> received_;
  StandInEngine engine_;
  NativeCommands natives_{NativeServices{}};
  // Declared last, so it is built after the engine and natives it refers to and destroyed before
  // them; its destructor still calls the engine.
  Bridge bridge_{natives_, &engine_, [this](std::function<void()> task) { Post(std::move(task)); }};
};

// Requests 4 and 8 expect the same unknown-command wording, and request 2 an engine failure in the
// form code, colon, detail. The ids differ, so a reply given to the wrong request would fail the
// comparison.
TEST_F(BridgeTest, RoutesEachNameToItsTarget) {
  bridge_.AddShellCommand("dialog_folder", [](const json&, auto done) {
    done(CommandReply::Value("/home/user/Documents"));
  });
  struct Case {
    std::string request;
    json reply;
  } cases[] = {
      {R"({"id": 1, "command": "test.echo", "arguments": {"a": 1}})",
       {{"id", 1}, {"ok", true}, {"result", {{"op", "test.echo"}, {"args", {{"a", 1}}}}}}},
      {R"({"id": 2, "command": "session.missing"})",
       Refused(2, "UNKNOWN_OPERATION:session.missing")},
      {R"({"id": 3, "command": "set_window_bg", "arguments": {"r": 1, "g": 2, "b": 3}})",
       {{"id", 3}, {"ok", true}, {"result", nullptr}}},
      {R"({"id": 4, "command": "secret_get", "arguments": {"name": "offline.key.ab"}})",
       Refused(4, "неизвестная команда: secret_get")},
      {R"({"id": 5, "command": "dialog_folder"})",
       {{"id", 5}, {"ok", true}, {"result", "/home/user/Documents"}}},
      {R"({"id": 6, "command": "resolve_map_link", "arguments": {"url": "http://x"}})",
       Refused(6, "не ссылка на Google Карты")},
      {R"({"id": 7, "command": "export_chunk", "arguments": {}})", Refused(7, "ожидались байты")},
      {R"({"id": 8, "command": "reload_app"})", Refused(8, "неизвестная команда: reload_app")},
      // A failure the user has a text for carries its key.
      {R"({"id": 9, "command": "test.fail"})",
       {{"id", 9},
        {"ok", false},
        {"error", "TOO_MANY:login"},
        {"text", {{"key", "misc.err.tooMany"}, {"values", json::object()}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(Call(c.request), c.reply);
  }
}

// Only the last request has an integer id, so only its refusal carries one; the text id "1" is
// answered with null.
TEST_F(BridgeTest, MalformedMessagesGetAnErrorReply) {
  struct Case {
    std::string request;
    json id;
  } cases[] = {
      {"not json", nullptr},
      {"[1, 2]", nullptr},
      {R"({"command": "device_name"})", nullptr},
      {R"({"id": "1", "command": "device_name"})", nullptr},
      {R"({"id": 9, "command": 5})", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(Call(c.request), (Refused(c.id, "неверное сообщение")));
  }
}

TEST_F(BridgeTest, RawByteCallsCarryTheirIdAndBody) {
  namespace fs = std::filesystem;
  fs::path path = fs::temp_directory_path() / "korvalen-bridge-export-test.bin";
  // dump() quotes and escapes the path, so it can be spliced into the JSON text.
  ASSERT_TRUE(Call(R"({"id": 1, "command": "export_begin", "arguments": {"path": )" +
                   json(path.string()).dump() + "}}")["ok"]);
  // The explicit length 2 keeps the leading zero byte, at which a plain literal would end. With
  // "body" the frame carries 6 bytes.
  EXPECT_EQ(CallBytes(Frame(0x01020304, "export_chunk", std::string("\0\xff", 2) + "body")),
            (json{{"id", 0x01020304}, {"ok", true}, {"result", nullptr}}));
  EXPECT_EQ(CallBytes(Frame(5, "export_begin", "x"))["error"],
            "команда export_begin: ожидался объект аргументов");
  EXPECT_EQ(CallBytes(Frame(6, "secret_set", "x"))["error"], "неизвестная команда: secret_set");
  // Three bytes do not even fill the 6-byte header, so there is no id to echo.
  EXPECT_EQ(CallBytes({0, 0, 0}), (Refused(nullptr, "неверное сообщение")));
  std::vector<std::uint8_t> overlong = Frame(7, "export_chunk", "");
  // Byte 5 is the low half of the name length: 12 becomes 200, while the frame holds 18 bytes.
  overlong[5] = 200;  // the name would run past the end
  EXPECT_EQ(CallBytes(overlong), (Refused(7, "неверное сообщение")));
  ASSERT_TRUE(Call(R"({"id": 2, "command": "export_end"})")["ok"]);
  // Just the 6 bytes of the one good chunk: the refused frames in between wrote nothing.
  EXPECT_EQ(fs::file_size(path), 6u);
  fs::remove(path);
}

TEST_F(BridgeTest, EngineEventsReachTheSinkOnTheOwnerThread) {
  engine_.Emit("session.changed", {{"state", "signedIn"}});
  WaitFor(1);
  EXPECT_EQ(received_[0], (json{{"event", "session.changed"}, {"data", {{"state", "signedIn"}}}}));
}

TEST(BridgeLifetimeTest, UnsubscribesFromTheEngineWhenDestroyed) {
  StandInEngine engine;
  NativeCommands natives{NativeServices{}};
  {
    // This post function drops its tasks; the test needs only the destructor's call to the engine,
    // which outlives the inner scope.
    Bridge bridge(natives, &engine, [](std::function<void()>) {});
  }
  EXPECT_EQ(engine.unsubscribed_, 7);
}

}  // namespace
}  // namespace korvalen::host
