#include "korvalen/sync/refresh_triggers.h"
#include "korvalen/runtime/run_on_loop.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace korvalen::sync {
namespace {

// The triggers on a real loop with a hand-moved clock; loads and stamp checks are recorded and
// finished by the test, as the device copy would finish them.
class RefreshTriggersTest : public ::testing::Test {
 protected:
  RefreshTriggersTest() {
    OnLoop([&] {
      triggers_ = std::make_unique<RefreshTriggers>(RefreshTriggers::Deps{
          loop_, clock_, [&] { return active_; },
          [&](RefreshTriggers::Done done) {
            ++loads_started_;
            if (!loads_.empty()) {  // callers share the running load
              shared_.push_back(std::move(done));
              return;
            }
            loads_.push_back(std::move(done));
          },
          [&](RefreshTriggers::Done done) { checks_.push_back(std::move(done)); },
          [&] { return !loads_.empty(); }, [&] { return quiet_until_; }, [&] { ++back_online_; }});
    });
  }
  ~RefreshTriggersTest() override {
    OnLoop([&] { triggers_.reset(); });
  }

  void OnLoop(const std::function<void()>& task) { runtime::RunOnLoop(loop_, task); }
  // Finishes the running load (and the callers sharing it).
  void FinishLoad() {
    OnLoop([&] {
      ASSERT_FALSE(loads_.empty());
      auto done = std::move(loads_.front());
      loads_.erase(loads_.begin());
      auto shared = std::move(shared_);
      shared_.clear();
      if (done) done(Status::Ok());
      for (auto& s : shared) {
        if (s) s(Status::Ok());
      }
    });
  }
  void FinishCheck() {
    OnLoop([&] {
      ASSERT_FALSE(checks_.empty());
      auto done = std::move(checks_.front());
      checks_.erase(checks_.begin());
      if (done) done(Status::Ok());
    });
  }
  int Started() {
    int n = 0;
    OnLoop([&] { n = loads_started_; });
    return n;
  }
  size_t Checks() {
    size_t n = 0;
    OnLoop([&] { n = checks_.size(); });
    return n;
  }

  runtime::EventLoop loop_{1};
  std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
  std::unique_ptr<RefreshTriggers> triggers_;
  bool active_ = true;
  int64_t quiet_until_ = 0;
  int loads_started_ = 0;
  int back_online_ = 0;
  std::vector<RefreshTriggers::Done> loads_;
  std::vector<RefreshTriggers::Done> shared_;
  std::vector<RefreshTriggers::Done> checks_;
};

TEST_F(RefreshTriggersTest, RequestedRefreshesWaitForQuietAndCoalesce) {
  // Within the quiet window after a queued change, offline, or with the mode off: nothing.
  quiet_until_ = clock_->NowMillis() + 1'500;
  OnLoop([&] { triggers_->RequestRefresh(); });
  OnLoop([&] { triggers_->SetOnline(false); });
  clock_->Advance(1'500);
  OnLoop([&] { triggers_->RequestRefresh(); });
  OnLoop([&] { triggers_->SetOnline(true); });  // back online: a load of its own
  EXPECT_EQ(Started(), 1);
  EXPECT_EQ(back_online_, 1);
  FinishLoad();

  // A request starts a load; another one early in it is dropped, a late one runs after it.
  OnLoop([&] { triggers_->RequestRefresh(); });
  EXPECT_EQ(Started(), 2);
  OnLoop([&] { triggers_->RequestRefresh(); });
  clock_->Advance(1'501);
  OnLoop([&] { triggers_->RequestRefresh(); });
  OnLoop([&] { triggers_->RequestRefresh(); });
  EXPECT_EQ(Started(), 2);
  FinishLoad();
  EXPECT_EQ(Started(), 3) << "one rerun after the running refresh";
  FinishLoad();

  // The user's Refresh holds requests back for a second after it.
  std::promise<Status> manual;
  OnLoop([&] { triggers_->ManualRefresh([&](Status s) { manual.set_value(s); }); });
  FinishLoad();
  EXPECT_TRUE(manual.get_future().get().ok());
  OnLoop([&] { triggers_->RequestRefresh(); });
  EXPECT_EQ(Started(), 4);
  clock_->Advance(1'000);
  OnLoop([&] { triggers_->RequestRefresh(); });
  EXPECT_EQ(Started(), 5);
  FinishLoad();
}

TEST_F(RefreshTriggersTest, ARefreshRequestedDuringAnotherLoadLoadsAgainAfterIt) {
  OnLoop([&] { triggers_->ManualRefresh(nullptr); });
  EXPECT_EQ(Started(), 1);
  clock_->Advance(1'000);
  OnLoop([&] { triggers_->RequestRefresh(); });  // that load may have read before the change
  FinishLoad();
  EXPECT_EQ(Started(), 3);
  FinishLoad();
}

TEST_F(RefreshTriggersTest, StampChecksRunOneAtATimeWithOneMoreAfter) {
  for (int i = 0; i < 3; ++i) OnLoop([&] { triggers_->StampCheckSoon(); });
  EXPECT_EQ(Checks(), 1u);
  FinishCheck();
  EXPECT_EQ(Checks(), 1u) << "the calls meanwhile make one more";
  FinishCheck();
  EXPECT_EQ(Checks(), 0u);
  OnLoop([&] { triggers_->SetOnline(false); });
  OnLoop([&] { triggers_->StampCheckSoon(); });
  EXPECT_EQ(Checks(), 0u) << "offline";
}

TEST_F(RefreshTriggersTest, PeriodicCheckWhileFocusedAndVisible) {
  OnLoop([&] { triggers_->Start(); });
  // Fifteen minutes later the tick runs the check.
  clock_->Advance(15 * 60'000);
  for (int i = 0; i < 300 && Checks() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(Checks(), 1u);
  FinishCheck();

  // The check itself is skipped while hidden and right after another check.
  OnLoop([&] {
    triggers_->NoteStampCheck();
    triggers_->PeriodicCheck();
  });
  EXPECT_EQ(Checks(), 0u) << "a check ran less than 5 s ago";
  clock_->Advance(5'000);
  OnLoop([&] { triggers_->SetVisible(false); });
  OnLoop([&] { triggers_->PeriodicCheck(); });
  EXPECT_EQ(Checks(), 0u) << "hidden";
  OnLoop([&] { triggers_->SetVisible(true); });
  OnLoop([&] { triggers_->PeriodicCheck(); });
  EXPECT_EQ(Checks(), 1u);
  FinishCheck();
}

TEST_F(RefreshTriggersTest, BecomingVisibleLoadsOnlyAfterFiveMinutes) {
  OnLoop([&] { triggers_->NoteLoad(); });
  clock_->Advance(5 * 60'000);
  OnLoop([&] {
    triggers_->SetVisible(false);
    triggers_->SetVisible(true);
  });
  EXPECT_EQ(Started(), 0);
  clock_->Advance(1);
  OnLoop([&] {
    triggers_->SetVisible(false);
    triggers_->SetVisible(true);
  });
  EXPECT_EQ(Started(), 1);
  FinishLoad();
}

}  // namespace
}  // namespace korvalen::sync
