// A few threads for commands that may block (the map-link resolver), so that neither the window's
// thread nor the --serve loop ever waits on the network.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace korvalen::host {

class WorkerPool {
 public:
  explicit WorkerPool(int threads);
  // Finishes the queued tasks, then joins the threads.
  ~WorkerPool();

  void Run(std::function<void()> task);

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;  // guarded by mutex_
  bool stopping_ = false;                    // guarded by mutex_
  std::vector<std::thread> threads_;
};

}  // namespace korvalen::host
