// Notices handed from publishing threads to one worker thread of a relay. Publishing costs the
// caller a queue push; the worker takes everything queued in one turn, so a burst costs one
// wake-up rather than one per notice.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "korvalen/server/base/publisher.h"

namespace korvalen::server {

class NoticeQueue {
 public:
  // `handle` runs on the worker thread, once per notice, in the order they were pushed.
  explicit NoticeQueue(std::function<void(Notice)> handle) : handle_(std::move(handle)) {}
  ~NoticeQueue() { Stop(); }

  void Push(Notice notice);
  // Starts the worker; false when it runs already or the queue has stopped.
  bool Start();
  // Stops the worker; notices still queued are dropped. Idempotent.
  void Stop();
  // Waits up to `delay` and says whether the queue has stopped, returning as soon as it does.
  bool WaitStopped(std::chrono::milliseconds delay);

 private:
  void Run();

  const std::function<void(Notice)> handle_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Notice> queue_;
  bool stopped_ = false;
  std::thread worker_;
};

}  // namespace korvalen::server
