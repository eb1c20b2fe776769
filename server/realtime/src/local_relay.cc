#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "relay.h"

namespace korvalen::server {
namespace {

class LocalRelay final : public Relay {
 public:
  explicit LocalRelay(Hub& hub) : hub_(hub) {}
  ~LocalRelay() override { Stop(); }

  void Publish(Notice notice) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(notice));
    }
    wake_.notify_one();
  }

  void Start() override {
    std::lock_guard lock(mutex_);
    if (thread_.joinable() || stopped_) return;
    thread_ = std::thread([this] { Run(); });
  }

  void Stop() override {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [&] { return stopped_ || !queue_.empty(); });
      if (stopped_) return;
      // Everything queued goes in one turn: a burst costs one wake-up, not one per notice.
      std::deque<Notice> batch;
      batch.swap(queue_);
      lock.unlock();
      for (Notice& notice : batch) hub_.Deliver(std::move(notice));
      lock.lock();
    }
  }

  Hub& hub_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Notice> queue_;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<Relay> MakeLocalRelay(Hub& hub) {
  return std::make_unique<LocalRelay>(hub);
}

}  // namespace korvalen::server
