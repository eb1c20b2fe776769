/*
 * Decides when the device copy is loaded again or its stamp checked, from a one-second tick,
 * focus, visibility, connectivity and explicit requests. The work itself is done by the callbacks
 * in Deps, whose completions clear the running flags and start at most one follow-up. The flags
 * have no lock, so calls and completions belong on one loop.
 */
#include "korvalen/sync/refresh_triggers.h"

namespace korvalen::sync {

RefreshTriggers::RefreshTriggers(Deps deps) : d_(std::move(deps)) {}

RefreshTriggers::~RefreshTriggers() {
  *alive_ = false;
  // Callbacks still held by the loop or a load see alive_ as false and return without touching
  // this object.
  Stop();
}

void RefreshTriggers::Start() {
  if (ticking_) return;
  ticking_ = true;
  next_periodic_ = Now() + kPeriodicMillis;
  Tick();
}

void RefreshTriggers::Stop() {
  if (!ticking_) return;
  ticking_ = false;
  d_.loop.Cancel(tick_);
}

void RefreshTriggers::Tick() {
  if (focused_ && Now() >= next_periodic_) {
    // Counted from now, not from the old deadline, so a long clock jump causes one check and no
    // backlog.
    next_periodic_ = Now() + kPeriodicMillis;
    PeriodicCheck();
  }
  // The clock may be moved by hand (tests) or jump (suspend): the deadline is read from it on
  // every tick rather than left to one long timer.
  tick_ = d_.loop.RunAfter(std::chrono::seconds(1), [this, alive = alive_] {
    if (*alive && ticking_) Tick();
  });
}

void RefreshTriggers::SetFocused(bool focused) {
  // Restarts the period, so a deadline that passed while unfocused does not fire at once.
  if (focused && !focused_) next_periodic_ = Now() + kPeriodicMillis;
  focused_ = focused;
}

void RefreshTriggers::SetVisible(bool visible) {
  const bool became = visible && !visible_;
  visible_ = visible;
  if (became && online_ && d_.active() && Now() - last_load_ > kVisibleLoadMillis) {
    d_.full_load(nullptr);
  }
}

void RefreshTriggers::SetOnline(bool online) {
  const bool back = online && !online_;
  online_ = online;
  if (!back || !d_.active()) return;
  d_.full_load(nullptr);
  if (d_.back_online) d_.back_online();
}

void RefreshTriggers::RequestRefresh() {
  const int64_t now = Now();
  if (!d_.active() || !online_ || now < manual_until_ || now < d_.quiet_until()) return;
  if (requesting_) {
    // An early repeat is dropped; later ones share one flag and cause a single rerun.
    if (now - request_started_ > kRequestRerunMillis) request_again_ = true;
    return;
  }
  requesting_ = true;
  request_started_ = now;
  auto finished = [this, alive = alive_](Status) {
    if (!*alive) return;
    requesting_ = false;
    if (request_again_) {
      request_again_ = false;
      RequestRefresh();
    }
  };
  // A load already running may have read the Backend before the change: load once more after it.
  if (d_.loading()) {
    // The first call waits for the running load, and its completion starts the fresh one.
    d_.full_load([this, alive = alive_, finished](Status) {
      if (*alive) d_.full_load(finished);
    });
  } else {
    d_.full_load(finished);
  }
}

void RefreshTriggers::StampCheckSoon() {
  if (!d_.active() || !online_) return;
  if (stamp_running_) {
    stamp_again_ = true;
    return;
  }
  stamp_running_ = true;
  d_.check_stamp([this, alive = alive_](Status) {
    if (!*alive) return;
    stamp_running_ = false;
    if (stamp_again_) {
      stamp_again_ = false;
      StampCheckSoon();
    }
  });
}

void RefreshTriggers::PeriodicCheck() {
  if (!d_.active() || !online_ || !visible_ || Now() - last_stamp_check_ < kPeriodicGapMillis)
    return;
  d_.check_stamp(nullptr);
}

void RefreshTriggers::ManualRefresh(Done done) {
  auto hold = [this, alive = alive_, done = std::move(done)](Status s) {
    // The pause starts when the load finishes, not when the user asked.
    if (*alive) manual_until_ = Now() + kManualPauseMillis;
    if (done) done(s);
  };
  if (!d_.loading()) return d_.full_load(std::move(hold));
  d_.full_load([this, alive = alive_, hold = std::move(hold)](Status) mutable {
    if (*alive) d_.full_load(std::move(hold));
  });
}

}  // namespace korvalen::sync
