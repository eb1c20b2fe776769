/*
 * Reads the system clock at millisecond precision and leaves text conversion to the model's
 * instant functions, so both share one format.
 */
#include "korvalen/server/base/clock.h"

#include "korvalen/model/timestamp.h"

namespace korvalen::server {

TimePoint SystemClock::Now() const {
  return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

std::string FormatTime(TimePoint t) {
  return model::FormatInstant(t);
}

std::optional<TimePoint> ParseTime(std::string_view text) {
  return model::ParseInstant(text);
}

}  // namespace korvalen::server
