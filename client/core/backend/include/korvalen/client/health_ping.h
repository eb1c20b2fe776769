// Keeps the Backend connection warm while the user edits something whose save must not wait for
// a cold connection (a checklist in edit mode or with unsaved changes): while at least one
// holder asks for it, GET /auth/v1/health goes out at once and then every period. Answers and
// failures are ignored. Holders are counted, so two screens may ask at once.
// REQUIRES for every method: the loop thread.
#pragma once

#include <chrono>
#include <memory>

#include "korvalen/client/backend.h"
#include "korvalen/runtime/event_loop.h"

namespace korvalen::client {

inline constexpr std::chrono::milliseconds kHealthPingPeriod{20'000};

class HealthPing {
 public:
  HealthPing(runtime::EventLoop& loop, Backend& backend,
             std::chrono::milliseconds period = kHealthPingPeriod);
  ~HealthPing();
  HealthPing(const HealthPing&) = delete;
  HealthPing& operator=(const HealthPing&) = delete;

  // One more holder; the first one sends a ping at once and starts the period.
  void Hold();
  // One holder fewer; the last one stops the pings. A release without a hold does nothing.
  void Release();

 private:
  void PingAndSchedule();

  runtime::EventLoop& loop_;
  Backend& backend_;
  std::chrono::milliseconds period_;
  int holders_ = 0;
  runtime::EventLoop::TimerId timer_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvalen::client
