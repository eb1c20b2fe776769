#include "korvalen/time/day_label.h"

#include <gtest/gtest.h>

namespace korvalen::time {
namespace {

TEST(DayLabelTest, CountsWholeLocalDaysFromToday) {
  const Zone berlin = Zone::Find("Europe/Berlin");
  const struct {
    const char* now;
    const char* at;
    std::optional<DayLabel> label;
  } kCases[] = {
      {"2026-12-16T10:00:00Z", "2026-12-16T22:59:59Z",
       DayLabel{"sec.events.rel.today", 0, "error"}},
      // 23:00 UTC is already the next local day in Berlin.
      {"2026-12-16T10:00:00Z", "2026-12-16T23:00:00Z",
       DayLabel{"sec.events.rel.tomorrow", 0, "warning"}},
      {"2026-12-16T22:59:00Z", "2026-12-18T00:00:00Z",
       DayLabel{"sec.events.rel.afterTomorrow", 0, "primary"}},
      {"2026-12-16T10:00:00Z", "2026-12-19T10:00:00Z",
       DayLabel{"sec.events.rel.inDays", 3, "primary"}},
      {"2026-12-16T10:00:00Z", "2026-12-22T10:00:00Z",
       DayLabel{"sec.events.rel.inDays", 6, "primary"}},
      {"2026-12-16T10:00:00Z", "2026-12-23T10:00:00Z",
       DayLabel{"sec.events.rel.inWeeks", 1, "primary"}},
      {"2026-12-16T10:00:00Z", "2027-01-12T10:00:00Z",
       DayLabel{"sec.events.rel.inWeeks", 3, "primary"}},
      // 28 days: floor(28 / 30) is 0, yet four weeks ahead reads "in 1 month".
      {"2026-12-16T10:00:00Z", "2027-01-13T10:00:00Z",
       DayLabel{"sec.events.rel.inMonths", 1, "primary"}},
      {"2026-12-16T10:00:00Z", "2027-01-15T10:00:00Z",
       DayLabel{"sec.events.rel.inMonths", 1, "primary"}},
      {"2026-12-16T10:00:00Z", "2027-12-15T10:00:00Z",
       DayLabel{"sec.events.rel.inMonths", 12, "primary"}},
      {"2026-12-16T10:00:00Z", "2027-12-16T10:00:00Z",
       DayLabel{"sec.events.rel.inYears", 1, "primary"}},
      {"2026-12-16T10:00:00Z", "2029-12-14T10:00:00Z",
       DayLabel{"sec.events.rel.inYears", 2, "primary"}},
      // Spring forward: 29 March 2026 has 23 hours; 23:30 CET to 23:30 CEST is one day.
      {"2026-03-28T22:30:00Z", "2026-03-29T21:30:00Z",
       DayLabel{"sec.events.rel.tomorrow", 0, "warning"}},
      {"2026-03-28T23:30:00Z", "2026-03-29T21:59:00Z",
       DayLabel{"sec.events.rel.today", 0, "error"}},
      // Fall back: 25 October 2026 has 25 hours; its last minute is still today.
      {"2026-10-24T22:30:00Z", "2026-10-25T22:59:00Z",
       DayLabel{"sec.events.rel.today", 0, "error"}},
      {"2026-10-24T22:30:00Z", "2026-10-25T23:00:00Z",
       DayLabel{"sec.events.rel.tomorrow", 0, "warning"}},
      // Earlier today is still today; yesterday and texts that are no instants get no label.
      {"2026-12-16T10:00:00Z", "2026-12-16T00:00:00+01:00",
       DayLabel{"sec.events.rel.today", 0, "error"}},
      {"2026-12-16T10:00:00Z", "2026-12-15T22:59:59Z", std::nullopt},
      {"2026-12-16T10:00:00Z", "not a date", std::nullopt},
      {"2026-12-16T10:00:00Z", "", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.now) + " -> " + c.at);
    EXPECT_EQ(RelativeDayLabel(c.at, *ParseInstant(c.now), berlin), c.label);
  }
}

}  // namespace
}  // namespace korvalen::time
