#include "korvalen/time/day_label.h"

#include <algorithm>
#include <cstdint>

namespace korvalen::time {

std::optional<DayLabel> RelativeDayLabel(std::string_view at, Millis now, const Zone& viewer) {
  const auto moment = ParseInstant(at);
  if (!moment) return std::nullopt;
  // Whole days between the wall-clock days, so a 23- or 25-hour day of a clock change is one day.
  const auto days = DayNumber(viewer.WallClock(*moment)) - DayNumber(viewer.WallClock(now));
  if (days < 0) return std::nullopt;
  const int d = static_cast<int>(std::min<std::int64_t>(days, 1'000'000'000));
  switch (d) {
    case 0:
      return DayLabel{"sec.events.rel.today", 0, "error"};
    case 1:
      return DayLabel{"sec.events.rel.tomorrow", 0, "warning"};
    case 2:
      return DayLabel{"sec.events.rel.afterTomorrow", 0, "primary"};
  }
  if (d < 7) return DayLabel{"sec.events.rel.inDays", d, "primary"};
  if (d < 28) return DayLabel{"sec.events.rel.inWeeks", d / 7, "primary"};
  // Four weeks are at least one month: floor(d / 30) alone would say "in 0 months" on days 28-29.
  if (d < 365) return DayLabel{"sec.events.rel.inMonths", std::max(1, d / 30), "primary"};
  return DayLabel{"sec.events.rel.inYears", d / 365, "primary"};
}

}  // namespace korvalen::time
