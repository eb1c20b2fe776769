// The engine's one thread of control: an event loop that owns all client state, with timers,
// and a small pool of worker threads for blocking work (disk, network, the credential store)
// whose results come back to the loop. Code running on the loop never blocks on I/O.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace korvalen::runtime {

class EventLoop {
 public:
  using TimerId = uint64_t;

  // Starts the loop thread and `workers` worker threads.
  explicit EventLoop(int workers = 2);
  // Stops as Stop() does.
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Runs `task` on the loop thread, after what is already queued. Thread-safe. Tasks posted
  // after Stop() are dropped unrun.
  void Post(std::function<void()> task);

  // Runs `task` on the loop thread once `delay` has passed, unless cancelled first. Thread-safe.
  TimerId RunAfter(std::chrono::milliseconds delay, std::function<void()> task);
  // Cancels a timer; cancelling one that fired or was cancelled does nothing. Thread-safe.
  void Cancel(TimerId id);

  // Runs `work` on a worker thread, then `done` with its result on the loop thread.
  template <typename T>
  void Offload(std::function<T()> work, std::function<void(T)> done) {
    PostWork([this, work = std::move(work), done = std::move(done)]() mutable {
      auto result = std::make_shared<std::optional<T>>(work());
      Post([result, done = std::move(done)] { done(std::move(**result)); });
    });
  }
  // Runs `work` on a worker thread. Thread-safe.
  void PostWork(std::function<void()> work);

  // True when called on the loop thread.
  bool OnLoopThread() const;

  // Waits for running and queued worker tasks, then stops the loop thread after its current
  // task. Idempotent. REQUIRES: not called on the loop or a worker thread.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvalen::runtime
