/*
 * Hands notices to one worker thread, which swaps out the whole queue under the lock and handles
 * it unlocked, so Push never waits for a handler.
 */
#include "notice_queue.h"

namespace korvalen::server {

void NoticeQueue::Push(Notice notice) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(notice));
  }
  // Wakes all, because a thread in WaitStopped shares this condition and could swallow a single
  // wake-up.
  wake_.notify_all();
}

bool NoticeQueue::Start() {
  std::lock_guard lock(mutex_);
  if (worker_.joinable() || stopped_) return false;
  worker_ = std::thread([this] { Run(); });
  return true;
}

void NoticeQueue::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

bool NoticeQueue::WaitStopped(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, delay, [&] { return stopped_; });
}

void NoticeQueue::Run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [&] { return stopped_ || !queue_.empty(); });
    // Checked before the queue: a batch already taken is finished, later notices are dropped.
    if (stopped_) return;
    std::deque<Notice> batch;
    batch.swap(queue_);
    lock.unlock();
    for (Notice& notice : batch) handle_(std::move(notice));
    lock.lock();
  }
}

}  // namespace korvalen::server
