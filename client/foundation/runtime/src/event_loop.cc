/*
 * Runs one Boost.Asio io_context on a dedicated thread and blocking work on a thread pool.
 * Posting, timers and cancellation all become tasks on that io_context, so the timer map needs no
 * lock while the loop runs. Shutdown drains the pool first and only then stops the loop, so that
 * finishing workers can still post to it.
 */
#include "korvalen/runtime/event_loop.h"

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cassert>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace korvalen::runtime {

namespace asio = boost::asio;

struct EventLoop::Impl {
  explicit Impl(int workers) : pool(static_cast<size_t>(workers)) {}

  asio::io_context io;
  // Keeps io.run() from returning while the queue is empty; without it the loop thread would end
  // as soon as it had nothing to do.
  asio::executor_work_guard<asio::io_context::executor_type> guard = asio::make_work_guard(io);
  asio::thread_pool pool;
  std::thread thread;
  // A copy, because `thread` no longer reports the loop's id once it has been joined.
  std::thread::id thread_id;
  std::atomic<bool> stopped = false;
  // Atomic because RunAfter hands out ids on the caller's thread, before the timer itself exists.
  std::atomic<TimerId> next_timer = 1;
  // Touched only on the loop thread.
  std::unordered_map<TimerId, std::unique_ptr<asio::steady_timer>> timers;
  std::mutex stop_mutex;
};

EventLoop::EventLoop(int workers) : impl_(std::make_unique<Impl>(workers)) {
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
  impl_->thread_id = impl_->thread.get_id();
}

EventLoop::~EventLoop() {
  Stop();
}

void EventLoop::Post(std::function<void()> task) {
  if (impl_->stopped) return;
  asio::post(impl_->io, std::move(task));
}

EventLoop::TimerId EventLoop::RunAfter(std::chrono::milliseconds delay,
                                       std::function<void()> task) {
  const TimerId id = impl_->next_timer++;
  Post([impl = impl_.get(), id, delay, task = std::move(task)]() mutable {
    // The delay counts from here, when the loop reaches this task, so a busy loop adds its backlog
    // to it.
    auto timer = std::make_unique<asio::steady_timer>(impl->io, delay);
    timer->async_wait([impl, id, task = std::move(task)](const boost::system::error_code& ec) {
      if (ec) return;  // cancelled
      impl->timers.erase(id);
      task();
    });
    // The map keeps the timer alive, since destroying a steady_timer cancels its wait. Asio never
    // runs the handler from inside async_wait, so the entry is in place before the handler erases
    // it.
    impl->timers.emplace(id, std::move(timer));
  });
  return id;
}

void EventLoop::Cancel(TimerId id) {
  // Posted, so a cancel issued right after RunAfter finds the timer already registered.
  Post([impl = impl_.get(), id] {
    if (auto it = impl->timers.find(id); it != impl->timers.end()) {
      it->second->cancel();
      impl->timers.erase(it);
    }
  });
}

void EventLoop::PostWork(std::function<void()> work) {
  if (impl_->stopped) return;
  asio::post(impl_->pool, std::move(work));
}

bool EventLoop::OnLoopThread() const {
  return std::this_thread::get_id() == impl_->thread_id;
}

void EventLoop::Stop() {
  // A second concurrent caller waits here, then finds the thread already joined and returns.
  std::lock_guard lock(impl_->stop_mutex);
  if (!impl_->thread.joinable()) return;
  assert(!OnLoopThread());  // the loop cannot join itself
  // Must come before `stopped` is set, or Post would drop what the last workers send back. Results
  // still queued when io.stop() takes effect are not run.
  impl_->pool.join();
  impl_->stopped = true;
  impl_->guard.reset();
  impl_->io.stop();
  impl_->thread.join();
  // The map belongs to the loop thread, so it is touched here only after that thread has ended.
  impl_->timers.clear();
}

}  // namespace korvalen::runtime
