// The engine through its one entry point, with a real loop, local store, vault folder and an
// in-memory credential store. The Backend address here has nobody listening: these cases are
// about what the engine does on its own and while offline.
#include "korvalen/client/engine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <thread>

#include "korvalen/platform/memory_secret_store.h"

namespace korvalen::client {
namespace {

using nlohmann::json;

// Runs an Engine on a private folder and records what it publishes. A case may rebuild engine_,
// while dir_, secrets_ and events_ stay, so a second StartEngine sees what the first run left
// behind.
class EngineTest : public ::testing::Test {
 protected:
  // The engine goes first because it writes its store when destroyed, which must not happen after
  // the folder is removed. Its subscriber also uses mutex_, changed_ and events_, which are
  // declared later and so would be destroyed before engine_.
  void TearDown() override {
    engine_.reset();
    std::filesystem::remove_all(dir_);
  }

  void StartEngine() {
    EngineOptions options;
    options.data_folder = dir_;
    options.backend.url = "http://127.0.0.1:1";  // nothing listens: offline
    options.backend.api_key = "anon";
    options.secrets = secrets_;
    engine_ = std::make_unique<Engine>(options);
    engine_->Subscribe([this](const std::string& event, const json& data) {
      std::lock_guard lock(mutex_);
      events_.emplace_back(event, data);
      changed_.notify_all();
    });
  }

  // Turns the callback interface into a blocking one. The callback refers to the local promise, so
  // the engine has to answer exactly once, and this waits without a time limit until it does.
  Result<json> Call(const std::string& op, json args = nullptr) {
    std::promise<Result<json>> result;
    engine_->Call(op, std::move(args), [&](Result<json> r) { result.set_value(std::move(r)); });
    return result.get_future().get();
  }

  // Waits until an event named `name` satisfying `match` has arrived.
  json WaitEvent(const std::string& name, std::function<bool(const json&)> match) {
    std::unique_lock lock(mutex_);
    json found;
    // The predicate scans the whole history, so an event that came before the wait began also
    // counts, even one from before a restart. After 10 seconds without a match, found is still
    // null and the caller has to test for that.
    changed_.wait_for(lock, std::chrono::seconds(10), [&] {
      for (const auto& [event, data] : events_) {
        if (event == name && match(data)) {
          found = data;
          return true;
        }
      }
      return false;
    });
    return found;
  }

  // Process id and test name make the folder differ between cases, so parallel runs do not share a
  // store.
  std::filesystem::path dir_ = std::filesystem::temp_directory_path() /
                               ("korvalen-engine-" + std::to_string(::getpid()) + "-" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::shared_ptr<platform::MemorySecretStore> secrets_ =
      std::make_shared<platform::MemorySecretStore>();
  std::unique_ptr<Engine> engine_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, json>> events_;
};

TEST_F(EngineTest, DispatchesOperationsAndRefusesUnknownOnesAndBadArguments) {
  StartEngine();
  Result<json> info = Call("engine.info");
  ASSERT_TRUE(info.ok());
  EXPECT_EQ((*info)["version"], "0.9.77");
  EXPECT_EQ((*info)["vaultAvailable"], true);
  EXPECT_EQ((*info)["instance"].get<std::string>().size(), 36u);

  // The expected message is a code, a colon and a detail. For a bad argument the detail names the
  // field, or is the word arguments when the whole value has the wrong shape, as with the array.
  const struct {
    const char* op;
    json args;
    const char* error;
  } kRefusals[] = {
      {"engine.nothing", nullptr, "UNKNOWN_OPERATION:engine.nothing"},
      {"prefs.get", json::array(), "BAD_ARG:arguments"},
      {"prefs.get", {{"key", 5}}, "BAD_ARG:key"},
      {"prefs.set", {{"key", "ui.mode"}}, "BAD_ARG:value"},
      {"session.signOut", {{"wipe", "yes"}}, "BAD_ARG:wipe"},
  };
  for (const auto& c : kRefusals) {
    SCOPED_TRACE(c.op);
    EXPECT_EQ(Call(c.op, c.args).status().message(), c.error);
  }
}

TEST_F(EngineTest, WithoutStoredSessionTheGateAsksForSignIn) {
  StartEngine();
  const json state = *Call("session.state");
  EXPECT_EQ(state["gate"], "signIn");
  EXPECT_EQ(state["user"], nullptr);
  EXPECT_EQ(state["loading"], false);
}

TEST_F(EngineTest, OfflineSignInFailsWithoutCountingAsARejectedPassword) {
  StartEngine();
  const Result<json> result =
      Call("session.signIn", {{"email", "a@example.org"}, {"password", "Secret-Pass1"}});
  EXPECT_EQ(result.status().code(), "NETWORK");
  EXPECT_EQ(result.status().message().find("Secret-Pass1"), std::string::npos);
  // Destroying the engine writes the store, so the file is read after that. Parsing without
  // exceptions yields a discarded value when there is no file, which is not an object and so
  // passes the check.
  engine_.reset();
  std::ifstream in(dir_ / "local-storage.json");
  const json stored = json::parse(in, nullptr, false);
  EXPECT_FALSE(stored.is_object() && stored.contains("offline.loginFails"));
}

TEST_F(EngineTest, PreferenceSetOfflineIsKeptAcrossRestartsAsPending) {
  StartEngine();
  EXPECT_EQ(*Call("prefs.get", {{"key", "task.sortField"}}), "urgency");
  const Result<json> set = Call("prefs.set", {{"key", "task.sortField"}, {"value", "due"}});
  // The call reports the failed sending, yet the new value already holds locally: the next read
  // gives due, not the default urgency.
  EXPECT_EQ(set.status().code(), "NETWORK");
  EXPECT_EQ(*Call("prefs.get", {{"key", "task.sortField"}}), "due");
  EXPECT_FALSE(WaitEvent("prefs.changed", [](const json& d) {
                 return d["data"].value("task.sortField", "") == "due";
               }).is_null());

  engine_.reset();  // writes the local store
  StartEngine();
  EXPECT_EQ(*Call("prefs.get", {{"key", "task.sortField"}}), "due");
  engine_.reset();
  std::ifstream in(dir_ / "local-storage.json");
  const json stored = json::parse(in);
  // The store keeps this entry as text that is itself JSON, so it is parsed a second time before
  // the comparison.
  EXPECT_EQ(json::parse(stored["prefs.pending"].get<std::string>()),
            (json{{"task.sortField", "due"}}));
}

TEST_F(EngineTest, PageKeysAreStoredOthersAreOutOfReach) {
  StartEngine();
  ASSERT_TRUE(Call("storage.set", {{"key", "i18n.pre"}, {"value", "es"}}).ok());
  ASSERT_TRUE(Call("storage.set", {{"key", "navState.v1"}, {"value", "{}"}}).ok());
  EXPECT_EQ(*Call("storage.get", {{"key", "i18n.pre"}}), "es");
  // The same refusal is expected for reading and for writing, so a page can neither see nor
  // replace these entries.
  for (const char* key : {"sb-127-auth-token", "offline.users", "prefs.pending", "kv.deviceId"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(Call("storage.get", {{"key", key}}).status().message(), "BAD_ARG:key");
    EXPECT_EQ(Call("storage.set", {{"key", key}, {"value", "x"}}).status().message(),
              "BAD_ARG:key");
  }
  engine_.reset();
  StartEngine();
  EXPECT_EQ(*Call("storage.get", {{"key", "i18n.pre"}}), "es");
  EXPECT_TRUE(Call("storage.get", {{"key", "navState.v1"}})->is_null()) << "session-scoped";
  ASSERT_TRUE(Call("storage.set", {{"key", "i18n.pre"}, {"value", nullptr}}).ok());
  EXPECT_TRUE(Call("storage.get", {{"key", "i18n.pre"}})->is_null());
}

TEST_F(EngineTest, StoredSessionOpensTheAppOfflineOnlyWithItsRefreshToken) {
  const std::string uid = "aaaaaaaa-0000-4000-8000-000000000001";
  const int64_t expires_at = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count() +
                             3600;
  const json stored = {{"access_token", "e30.e30.sig"},
                       {"expires_at", expires_at},
                       {"user", {{"id", uid}, {"email", "a@example.org"}}}};
  std::filesystem::create_directories(dir_);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the engine starts. Session and status are nested as text, hence their own dump calls.
  std::ofstream(dir_ / "local-storage.json") << json{
      {"sb-127-auth-token", stored.dump()},
      {"status.cache", json{{"uid", uid}, {"st", {{"approved", true}}}}.dump()},
      {"prefs.cache", "{}"}}.dump();

  // Polls until the gate has left the splash (the credential store is read off the loop).
  auto settled_gate = [&] {
    json state;
    // 200 tries of 10 ms bound the sleeping to about 2 seconds; if the gate never moves, the last
    // state is returned and the comparison fails on splash.
    for (int i = 0; i < 200; ++i) {
      state = *Call("session.state");
      if (state["gate"] != "splash") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return state;
  };

  // Without the refresh token in the credential store it is no session.
  StartEngine();
  EXPECT_EQ(settled_gate()["gate"], "signIn");
  engine_.reset();

  ASSERT_TRUE(secrets_->Set("offline.key.00000000-0000-0000-0000-000000000000", "refresh-1").ok());
  StartEngine();
  const json state = settled_gate();
  EXPECT_EQ(state["gate"], "app") << state.dump();  // from the cached status, offline
  EXPECT_EQ(state["user"]["email"], "a@example.org");
}

}  // namespace
}  // namespace korvalen::client
