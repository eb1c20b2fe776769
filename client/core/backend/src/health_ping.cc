/*
 * Sends a health request through the Backend at once when the first holder arrives, then again
 * after every period while one remains. The last Release cancels the timer.
 */
#include "korvalen/client/health_ping.h"

namespace korvalen::client {

HealthPing::HealthPing(runtime::EventLoop& loop, Backend& backend, std::chrono::milliseconds period)
    : loop_(loop), backend_(backend), period_(period) {}

HealthPing::~HealthPing() {
  *alive_ = false;
  loop_.Cancel(timer_);
}

void HealthPing::Hold() {
  if (++holders_ == 1) PingAndSchedule();
}

void HealthPing::Release() {
  if (holders_ == 0) return;
  if (--holders_ == 0) loop_.Cancel(timer_);
}

void HealthPing::PingAndSchedule() {
  platform::HttpRequest request;
  request.url = "/auth/v1/health";
  // A cached answer would not touch the connection at all.
  request.headers.emplace_back("cache-control", "no-store");
  backend_.Send(std::move(request), [](Result<platform::HttpResponse>) {});
  // The callback tests its own copy of alive_ first, so one that runs after destruction returns
  // without reading holders_.
  timer_ = loop_.RunAfter(period_, [this, alive = alive_] {
    if (*alive && holders_ > 0) PingAndSchedule();
  });
}

}  // namespace korvalen::client
