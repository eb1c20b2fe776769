// Running one task on the loop thread from another thread and waiting for its result: for tests
// and for threads outside the engine that need an answer from the state the loop owns.
#pragma once

#include <future>
#include <utility>

#include "korvalen/runtime/event_loop.h"

namespace korvalen::runtime {

// Posts `task` to the loop and returns what it returned, once it has run.
// REQUIRES: the loop is running and the caller is not on the loop thread (it would wait for
// itself).
template <class F>
auto RunOnLoop(EventLoop& loop, F task) -> decltype(task()) {
  std::packaged_task<decltype(task())()> packaged(std::move(task));
  auto result = packaged.get_future();
  loop.Post([&packaged] { packaged(); });
  return result.get();
}

}  // namespace korvalen::runtime
