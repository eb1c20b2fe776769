/*
 * Exercises the event loop with real threads and short real delays. The tests block on promises
 * set by the loop's tasks, which also makes what those tasks wrote visible to the test thread
 * without a lock.
 */
#include "korvalen/runtime/event_loop.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace korvalen::runtime {
namespace {

using namespace std::chrono_literals;

TEST(EventLoopTest, RunsPostedTasksInOrderOnTheLoopThread) {
  EventLoop loop;
  std::vector<int> order;  // touched only on the loop thread
  std::promise<void> done;
  for (int i = 0; i < 5; ++i) {
    loop.Post([&, i] {
      EXPECT_TRUE(loop.OnLoopThread());
      order.push_back(i);
    });
  }
  // Queued behind the five tasks, so once it has run `order` is complete.
  loop.Post([&] { done.set_value(); });
  done.get_future().wait();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_FALSE(loop.OnLoopThread());
}

TEST(EventLoopTest, OffloadRunsWorkOffTheLoopAndDeliversOnIt) {
  EventLoop loop;
  std::promise<std::pair<bool, int>> result;
  // The type is spelled out because T cannot be deduced from lambdas passed as std::function.
  loop.Offload<int>(
      [&] {
        EXPECT_FALSE(loop.OnLoopThread());
        return 42;
      },
      [&](int value) {
        result.set_value({loop.OnLoopThread(), value});
      });
  EXPECT_EQ(result.get_future().get(), std::make_pair(true, 42));
}

// Started as 30, 10 (cancelled), 1 and 60 ms, the timers must leave {1, 30}. The 60 ms one only
// ends the wait, late enough for the cancelled timer to have shown up if it still fired.
TEST(EventLoopTest, TimersFireInDelayOrderAndCancelledOnesNever) {
  EventLoop loop;
  std::vector<int> fired;
  std::promise<void> done;
  loop.RunAfter(30ms, [&] { fired.push_back(30); });
  const EventLoop::TimerId cancelled = loop.RunAfter(10ms, [&] { fired.push_back(10); });
  loop.Cancel(cancelled);
  loop.RunAfter(1ms, [&] { fired.push_back(1); });
  loop.RunAfter(60ms, [&] { done.set_value(); });
  done.get_future().wait();
  EXPECT_EQ(fired, (std::vector<int>{1, 30}));
}

TEST(EventLoopTest, StopWaitsForWorkersAndDropsLaterTasks) {
  EventLoop loop;
  std::atomic<bool> worked = false;
  loop.PostWork([&] {
    std::this_thread::sleep_for(20ms);
    worked = true;
  });
  // Has to block through the worker's 20 ms sleep, otherwise `worked` would still be false below.
  loop.Stop();
  EXPECT_TRUE(worked);
  loop.Post([] { FAIL() << "ran after Stop"; });
  // Shows that a repeated stop is harmless; the fixture-less loop is then stopped a third time by
  // its destructor.
  loop.Stop();
}

}  // namespace
}  // namespace korvalen::runtime
