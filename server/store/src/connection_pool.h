// A bounded pool of database connections shared by the server's worker threads; not for use
// outside server/store.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "korvalen/model/status.h"

namespace korvalen::server {

template <typename Handle>
class ConnectionPool {
 public:
  using Connector = std::function<Result<Handle>()>;
  using Closer = void (*)(Handle);
  using LivenessCheck = bool (*)(Handle);

  // `connect` opens one connection and `close` ends one. `is_alive`, when set, is asked before an
  // idle connection is handed out, so one the database dropped (a restart) is replaced.
  ConnectionPool(int size, Connector connect, Closer close, LivenessCheck is_alive = nullptr)
      : size_(size), connect_(std::move(connect)), close_(close), is_alive_(is_alive) {}
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;
  ~ConnectionPool() {
    for (Handle handle : idle_) close_(handle);
  }

  // Opens the first connection, so that a wrong address or file fails at start.
  Status Open() {
    Result<Handle> first = Acquire();
    if (!first.ok()) return first.status();
    Release(*first);
    return Status::Ok();
  }

  // Hands out an idle connection, or opens one while fewer than `size` are open, else waits.
  // A connection that fails to open gives its place back.
  Result<Handle> Acquire() {
    std::unique_lock lock(mu_);
    available_.wait(lock, [&] { return !idle_.empty() || open_ < size_; });
    if (!idle_.empty()) {
      Handle handle = idle_.back();
      idle_.pop_back();
      if (is_alive_ == nullptr || is_alive_(handle)) return handle;
      close_(handle);  // its place stays counted and is refilled below
    } else {
      ++open_;
    }
    lock.unlock();
    Result<Handle> opened = connect_();
    if (!opened.ok()) {
      std::lock_guard relock(mu_);
      --open_;
      available_.notify_one();
    }
    return opened;
  }

  // Returns a connection taken with Acquire.
  void Release(Handle handle) {
    std::lock_guard lock(mu_);
    idle_.push_back(handle);
    available_.notify_one();
  }

 private:
  const int size_;
  const Connector connect_;
  const Closer close_;
  const LivenessCheck is_alive_;
  std::mutex mu_;
  std::condition_variable available_;
  std::vector<Handle> idle_;
  int open_ = 0;
};

}  // namespace korvalen::server
