// When the device copy is brought up to date: on request after a change (held back for 1 500 ms
// after a change was queued and 1 000 ms after the user's Refresh), on the user's Refresh, on
// realtime notices, every 15 minutes while the window has focus, when the window becomes visible
// more than 5 minutes after the last load, and when the device comes back online. The page (or
// the host) reports focus, visibility and the connection; times are read from the injected clock,
// which a one-second tick of the loop consults, so tests move time by hand.
// REQUIRES for every method: the engine loop thread. Callbacks run on the loop thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "korvalen/model/status.h"
#include "korvalen/platform/clock.h"
#include "korvalen/runtime/event_loop.h"

namespace korvalen::sync {

inline constexpr int64_t kManualPauseMillis = 1'000;       // no requested refresh after Refresh
inline constexpr int64_t kRequestRerunMillis = 1'500;      // a request this late in a run reruns
inline constexpr int64_t kPeriodicMillis = 15 * 60'000;    // stamp check while focused
inline constexpr int64_t kVisibleLoadMillis = 5 * 60'000;  // load on becoming visible after this
inline constexpr int64_t kPeriodicGapMillis = 5'000;       // periodic check this soon: skipped

class RefreshTriggers {
 public:
  using Done = std::function<void(Status)>;
  struct Deps {
    runtime::EventLoop& loop;
    std::shared_ptr<platform::Clock> clock;
    std::function<bool()> active;         // device-copy mode is on
    std::function<void(Done)> full_load;  // shared with a running load
    std::function<void(Done)> check_stamp;
    std::function<bool()> loading;         // a full load is running
    std::function<int64_t()> quiet_until;  // end of the quiet window after queueing
    std::function<void()> back_online;     // the device came back online
  };

  explicit RefreshTriggers(Deps deps);
  ~RefreshTriggers();

  // Starts (or stops) the tick of the periodic check; runs while device-copy mode is on.
  void Start();
  void Stop();

  // What the page reports. A change to visible, focused or online may start a load or a check.
  void SetFocused(bool focused);
  void SetVisible(bool visible);
  void SetOnline(bool online);
  bool online() const { return online_; }

  // A refresh wanted by a change (see the header comment for when it is held back).
  void RequestRefresh();
  // A check of the stamp soon: one at a time, with one more after it when asked meanwhile.
  void StampCheckSoon();
  // The 15-minute check: skipped when hidden, offline or a check ran less than 5 s ago.
  void PeriodicCheck();
  // The user's Refresh: waits for a running load, loads again, then holds requests for 1 s.
  void ManualRefresh(Done done);

  // Bookkeeping the loads and checks report, whoever started them.
  void NoteLoad() { last_load_ = Now(); }
  void NoteStampCheck() { last_stamp_check_ = Now(); }

 private:
  int64_t Now() const { return d_.clock->NowMillis(); }
  void Tick();
  void AfterLoad(Done done);

  Deps d_;
  bool focused_ = true;
  bool visible_ = true;
  bool online_ = true;
  int64_t last_load_ = INT64_MIN / 2;
  int64_t last_stamp_check_ = INT64_MIN / 2;
  int64_t manual_until_ = 0;
  int64_t next_periodic_ = 0;
  bool requesting_ = false;
  int64_t request_started_ = 0;
  bool request_again_ = false;
  bool stamp_running_ = false;
  bool stamp_again_ = false;
  bool ticking_ = false;
  runtime::EventLoop::TimerId tick_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvalen::sync
