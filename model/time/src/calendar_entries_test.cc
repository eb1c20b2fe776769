/*
 * Checks the entries built from task and contact rows, and the list horizon, against a fixed clock
 * in the Berlin zone. The fixture supplies zone, "now", range end and a summary cache; the tests
 * pass JSON rows and compare mostly the resulting days. Winter dates put local midnight at 23:00
 * UTC of the day before, so a mix-up of local and UTC days would show.
 */
#include "korvalen/time/calendar_entries.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace korvalen::time {
namespace {

using nlohmann::json;

// `text` must parse, since the result is dereferenced unchecked.
Millis At(const char* text) {
  return *ParseInstant(text);
}

std::vector<std::string> Days(const std::vector<DeadlineEntry>& entries) {
  std::vector<std::string> days;
  for (const auto& e : entries) days.push_back(e.day);
  return days;
}

class CalendarEntriesTest : public ::testing::Test {
 protected:
  const Zone device_ = Zone::Find("Europe/Berlin");
  const Millis now_ = At("2026-12-16T12:00:00Z");
  // The last millisecond of 31 December in Berlin, an hour ahead of UTC.
  const Millis range_end_ = At("2026-12-31T22:59:59.999Z");
  DueSummaryCache cache_;
};

TEST_F(CalendarEntriesTest, SingleTasksShowOnTheirDayOrTodayWhenOverdue) {
  // Cases without a status count as open. The overdue one was due on the 1st but is expected on
  // the 16th, the fixture's today.
  const struct {
    const char* name;
    json details;
    std::vector<std::string> days;
  } kCases[] = {
      {"upcoming", {{"due_date", "2026-12-20"}}, {"2026-12-20"}},
      {"overdue", {{"due_at", "2026-12-01T08:00:00Z"}, {"timezone", "UTC"}}, {"2026-12-16"}},
      {"beyond the range", {{"due_date", "2027-01-20"}}, {}},
      {"closed", {{"due_date", "2026-12-20"}, {"status", "cancelled"}}, {}},
      {"no due", {{"status", "todo"}}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const json row = {{"id", "t"}, {"title", "Pay rent"}, {"details", c.details}};
    EXPECT_EQ(Days(TaskDeadlines(row, range_end_, now_, device_, cache_)), c.days);
  }
}

TEST_F(CalendarEntriesTest, RepeatingTasksShowTheirMissedOnTodayAndTheirOpenOccurrences) {
  json details = {
      {"due_date", "2026-12-10"}, {"rrule", "FREQ=WEEKLY;BYDAY=TH,SU"}, {"priority", 3}};
  // Closes Sunday the 20th, which must then vanish from the coming days.
  details["occurrences"] = json::array({{{"original_date", "2026-12-20"}, {"status", "done"}}});
  const json row = {{"id", "t"}, {"title", "Water plants"}, {"details", details}};
  const auto entries = TaskDeadlines(row, range_end_, now_, device_, cache_);
  // Missed: 10 (Thu) and 13 (Sun); 20 is done; 17, 24, 27, 31 are ahead.
  EXPECT_EQ(Days(entries), (std::vector<std::string>{"2026-12-16", "2026-12-17", "2026-12-24",
                                                     "2026-12-27", "2026-12-31"}));
  // Two are missed, and the suffix counts those beyond the first: 2 - 1 = 1.
  EXPECT_EQ(entries[0].title, "Water plants +1");
  EXPECT_EQ(entries[0].missed, 2);
  EXPECT_EQ(entries[0].occ_date, "2026-12-10");
  EXPECT_TRUE(entries[0].overdue);
  // Coming occurrences keep the plain title.
  EXPECT_EQ(entries[1].title, "Water plants");
  EXPECT_EQ(entries[1].priority, 3);
  EXPECT_FALSE(entries[1].overdue);
}

TEST_F(CalendarEntriesTest, BirthdaysRecurYearlyWithTheAgeReached) {
  const json leapling = {{"id", "c"}, {"title", "Ann"}, {"details", {{"birthday", "2000-02-29"}}}};
  const auto entries =
      BirthdayEntries(leapling, At("2027-01-01T00:00:00Z"), At("2028-12-31T00:00:00Z"), device_);
  EXPECT_EQ(Days(entries), (std::vector<std::string>{"2027-02-28", "2028-02-29"}));
  EXPECT_EQ(entries[0].age, 27);
  EXPECT_EQ(entries[1].age, 28);
  // Midnight of 28 February in Berlin, written in UTC.
  EXPECT_EQ(FormatInstant(entries[0].due), "2027-02-27T23:00:00.000Z");

  // 1900 is the last birth year that yields no age; the entry itself still appears.
  const json old = {
      {"id", "c"}, {"title", "Great-grandfather"}, {"details", {{"birthday", "1900-06-01"}}}};
  const auto old_entries =
      BirthdayEntries(old, At("2027-01-01T00:00:00Z"), At("2027-12-31T00:00:00Z"), device_);
  ASSERT_EQ(old_entries.size(), 1u);
  EXPECT_FALSE(old_entries[0].age.has_value());
  EXPECT_TRUE(BirthdayEntries({{"details", {{"birthday", "someday"}}}}, At("2027-01-01"),
                              At("2028-01-01"), device_)
                  .empty());
}

TEST_F(CalendarEntriesTest, ListHorizonIsTheMonthsEndOrAWeekAhead) {
  // From 26 November the month's end is under a week off, so the horizon runs to 3 December. The
  // last case sits on the edge: 31 December ends seven days and 0.999 seconds later, just enough
  // to keep the month's end.
  const struct {
    const char* now;
    const char* horizon;
  } kCases[] = {
      {"2026-11-26T11:00:00Z", "2026-12-03T22:59:59.999Z"},
      {"2026-11-10T11:00:00Z", "2026-11-30T22:59:59.999Z"},
      {"2026-12-24T22:59:59Z", "2026-12-31T22:59:59.999Z"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.now);
    EXPECT_EQ(FormatInstant(ListHorizon(At(c.now), device_)), c.horizon);
  }
}

}  // namespace
}  // namespace korvalen::time
