/*
 * Tests the store against real files in a temporary folder and a real event loop, along with the
 * atomic file replacement beneath it. Store calls are sent to the loop thread, and a flush is
 * awaited before the file is inspected. The session-scoped store has no loop and is called
 * directly.
 */
#include "korvalen/storage/local_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <nlohmann/json.hpp>

#include "korvalen/runtime/run_on_loop.h"
#include "korvalen/storage/atomic_file.h"

namespace korvalen::storage {
namespace {

class LocalStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep parallel runs apart; the folder is still emptied first in case
    // an earlier run left one with the same name.
    dir_ = std::filesystem::temp_directory_path() /
           ("korvalen-local-store-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    file_ = dir_ / "local-storage.json";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs `fn` on the loop thread and waits for it.
  template <typename Fn>
  void OnLoop(Fn fn) {
    runtime::RunOnLoop(loop_, std::move(fn));
  }

  // Flush has to be called on the loop, while its answer is awaited on the test thread. Blocking
  // inside the loop task instead would keep the write's completion from ever running.
  Status FlushAndWait(LocalStore& store) {
    std::promise<Status> flushed;
    loop_.Post([&] { store.Flush([&](Status s) { flushed.set_value(s); }); });
    return flushed.get_future().get();
  }

  std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path dir_;
  std::filesystem::path file_;
  runtime::EventLoop loop_;
};

TEST_F(LocalStoreTest, ChangesSurviveReopening) {
  {
    LocalStore store(file_, &loop_);
    OnLoop([&] {
      // This starts a write holding only this key. Its completion needs the loop, which is busy
      // with this task, so all the later changes just mark the store dirty and share a second
      // write, in which the counter is 49.
      store.Set("kv.deviceId", "d1");
      store.SetJson("prefs.cache", {{"ui.mode", "dark"}});
      store.Set("gone", "x");
      store.Remove("gone");
      // Many quick changes coalesce; the last one wins.
      for (int i = 0; i < 50; ++i) store.Set("offline.loginFails", std::to_string(i));
    });
    // After this no write is outstanding, so the store can leave scope, and the reopened one can
    // only know what the file holds.
    ASSERT_TRUE(FlushAndWait(store).ok());
  }
  LocalStore reopened(file_, &loop_);
  OnLoop([&] {
    EXPECT_EQ(reopened.Get("kv.deviceId"), "d1");
    EXPECT_EQ(reopened.GetJson("prefs.cache"), (nlohmann::json{{"ui.mode", "dark"}}));
    EXPECT_EQ(reopened.Get("gone"), std::nullopt);
    EXPECT_EQ(reopened.Get("offline.loginFails"), "49");
  });
}

TEST_F(LocalStoreTest, MalformedValuesReadAsNull) {
  LocalStore store;  // session-scoped
  store.Set("prefs.held", "{not json");
  EXPECT_TRUE(store.GetJson("prefs.held").is_null());
  EXPECT_TRUE(store.GetJson("absent").is_null());
  // Runs its callback before returning, since there is no file to wait for.
  store.Flush([](Status s) { EXPECT_TRUE(s.ok()); });
}

TEST_F(LocalStoreTest, DamagedFileIsSetAsideNotOverwritten) {
  { std::ofstream(file_) << "{\"kv.deviceId\": \"d1\""; }  // cut off by a crash of some tool
  // The constructor has already moved the damaged file aside, so the write after Set creates a
  // fresh file and both can be checked.
  LocalStore store(file_, &loop_);
  OnLoop([&] {
    EXPECT_EQ(store.Get("kv.deviceId"), std::nullopt);
    store.Set("kv.deviceId", "d2");
  });
  ASSERT_TRUE(FlushAndWait(store).ok());
  EXPECT_EQ(ReadFile(file_.string() + ".damaged"), "{\"kv.deviceId\": \"d1\"");
  EXPECT_EQ(nlohmann::json::parse(ReadFile(file_)), (nlohmann::json{{"kv.deviceId", "d2"}}));
}

TEST_F(LocalStoreTest, FailedWriteIsReportedAndKeepsTheOldFile) {
  ASSERT_TRUE(ReplaceFileAtomically(file_, "old").ok());
  // A leftover temporary file from a crash mid-write does not disturb the next write.
  { std::ofstream(file_.string() + ".tmp") << "half"; }
  ASSERT_TRUE(ReplaceFileAtomically(file_, "new").ok());
  EXPECT_EQ(ReadFile(file_), "new");
  EXPECT_FALSE(std::filesystem::exists(file_.string() + ".tmp"));

  // The parent folder does not exist, so creating the temporary file already fails and `file_` is
  // never involved.
  const Status missing_folder = ReplaceFileAtomically(dir_ / "no" / "such" / "file", "x");
  EXPECT_EQ(missing_folder.code(), "IO");
  EXPECT_EQ(ReadFile(file_), "new");

  // Opening works, because a missing file just reads as empty; the missing folder shows up only
  // when the change is written, and Flush is where the caller learns of it.
  LocalStore store(dir_ / "no" / "folder.json", &loop_);
  OnLoop([&] { store.Set("k", "v"); });
  EXPECT_EQ(FlushAndWait(store).code(), "IO");
}

}  // namespace
}  // namespace korvalen::storage
