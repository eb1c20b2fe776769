/*
 * Reads the system's wall clock, which can step backwards when the time is adjusted.
 */
#include "korvalen/platform/clock.h"

#include <chrono>

namespace korvalen::platform {

int64_t SystemClock::NowMillis() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace korvalen::platform
