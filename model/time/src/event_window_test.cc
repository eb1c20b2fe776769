/*
 * Checks the day bound EventEndDay computes for an event and the window test EventInWindow builds
 * on it. The bound is deliberately loose: it may lie after the real last occurrence, so the tables
 * pin the margin as well as the date.
 */
#include "korvalen/time/event_window.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace korvalen::time {
namespace {

using nlohmann::json;

// Gives the day number that last_day is measured in; the text must be a valid date, as the result
// is dereferenced unchecked.
std::int64_t Day(const char* day) {
  return DayNumber(*ParseDay(day));
}

// The bound is the last day plus the event's length in days plus one. Weekly COUNT=3 from 1
// December is estimated as 1 + 21 = the 22nd, giving the 23rd, although the last occurrence is the
// 15th. Monthly COUNT=4 from 31 January is estimated as 31 May, but the evaluated occurrences run
// January, March, May, July, so the later 31 July wins and gives 1 August.
TEST(EventWindowTest, LastDayOfSeries) {
  const struct {
    const char* name;
    json details;
    // nullopt means the event has no known end, which EventInWindow never excludes by its lower
    // edge.
    std::optional<std::int64_t> last_day;
  } kCases[] = {
      {"single timed", {{"starts_at", "2026-12-16T09:00:00Z"}}, Day("2026-12-17")},
      {"single all-day over two days",
       {{"start_date", "2026-12-30"}, {"end_date", "2026-12-31"}},
       Day("2027-01-01")},
      {"until",
       {{"start_date", "2026-12-30"},
        {"end_date", "2026-12-31"},
        {"rrule", "FREQ=WEEKLY;UNTIL=20270113T000000Z"}},
       Day("2027-01-15")},
      {"count weekly",
       {{"starts_at", "2026-12-01T09:00:00Z"}, {"rrule", "FREQ=WEEKLY;COUNT=3"}},
       Day("2026-12-23")},
      {"count daily with interval",
       {{"starts_at", "2026-12-01T09:00:00Z"}, {"rrule", "FREQ=DAILY;INTERVAL=2;COUNT=3"}},
       Day("2026-12-08")},
      {"count monthly from the 31st",
       {{"start_date", "2027-01-31"}, {"rrule", "FREQ=MONTHLY;COUNT=1"}},
       Day("2027-03-01")},
      {"count yearly from 29 February",
       {{"start_date", "2024-02-29"}, {"rrule", "freq=yearly;count=1"}},
       Day("2025-03-01")},
      {"count hourly: trunc(c / 24) + 1 days plus the length",
       {{"starts_at", "2026-12-01T09:00:00Z"},
        {"ends_at", "2026-12-02T09:00:00Z"},
        {"rrule", "FREQ=HOURLY;COUNT=50"}},
       Day("2026-12-01") + 2 + 1 + 1 + 1},
      // Counts that skip periods reach beyond the start moved by the count.
      {"count monthly on the 31st skips short months",
       {{"start_date", "2027-01-31"}, {"rrule", "FREQ=MONTHLY;COUNT=4"}},
       Day("2027-08-01")},
      {"count yearly on 29 February waits for leap years",
       {{"start_date", "2024-02-29"}, {"end_date", "2024-03-01"}, {"rrule", "FREQ=YEARLY;COUNT=3"}},
       Day("2032-03-02")},
      {"count of Mondays in a daily rule",
       {{"starts_at", "2026-12-07T23:30:00Z"},
        {"timezone", "America/New_York"},
        {"rrule", "FREQ=DAILY;BYDAY=MO;COUNT=3"}},
       Day("2026-12-22")},
      {"endless", {{"starts_at", "2026-12-01T09:00:00Z"}, {"rrule", "FREQ=DAILY"}}, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EventEndDay(c.details).last_day, c.last_day);
  }
  // A count too large for the calendar still ends, far beyond any window.
  const auto huge =
      EventEndDay({{"start_date", "2026-12-01"}, {"rrule", "FREQ=YEARLY;COUNT=999999999999"}});
  ASSERT_TRUE(huge.last_day.has_value());
  // This count is over the 5000 limit for evaluation, so only the estimate applies, capped at
  // 120000 months: about the year 12026.
  EXPECT_GT(*huge.last_day, Day("9999-12-31"));
}

// Both edges have a day of slack. An event on the 9th has last_day the 10th, which is not before
// the window, while one on the 8th falls out. At the far end, a start on 1 January is still within
// one day of 31 December, and 2 January is not.
TEST(EventWindowTest, WindowKeepsEventsThatCanStillOccur) {
  const Millis from = *ParseInstant("2026-12-10T00:00:00Z");
  const Millis to = *ParseInstant("2026-12-31T00:00:00Z");
  const struct {
    const char* name;
    json details;
    bool inside;
  } kCases[] = {
      {"count of three from two days before",
       {{"start_date", "2026-12-08"}, {"rrule", "FREQ=WEEKLY;COUNT=3"}},
       true},
      {"until a week before",
       {{"start_date", "2026-11-01"}, {"rrule", "FREQ=DAILY;UNTIL=20261203T000000Z"}},
       false},
      {"ended the day before", {{"starts_at", "2026-12-09T10:00:00Z"}}, true},
      {"ended two days before", {{"starts_at", "2026-12-08T10:00:00Z"}}, false},
      {"starts the day after the end", {{"starts_at", "2027-01-01T10:00:00Z"}}, true},
      {"starts two days after", {{"starts_at", "2027-01-02T10:00:00Z"}}, false},
      {"no start", {{"location_text", "somewhere"}}, false},
      {"endless from long ago", {{"start_date", "2001-01-01"}, {"rrule", "FREQ=YEARLY"}}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EventInWindow(c.details, from, to), c.inside);
  }
  // A missing start only excludes an event when the window has an upper edge; with no last day
  // either, the lower edge cannot rule it out.
  EXPECT_TRUE(EventInWindow({{"location_text", "somewhere"}}, from, std::nullopt));
}

}  // namespace
}  // namespace korvalen::time
