/*
 * Tests how a task's repeat rule is expanded into single occurrences, and what is derived from
 * them: the missed ones, the next one, the settled day and whether a series is complete. Each test
 * builds a task as JSON, passes it in with a device zone and, where needed, a fixed `now`, and
 * compares the results with literal days and instants. Timed tasks repeat in their own zone,
 * date-only ones at the device's midnights.
 */
#include "korvalen/time/task_occurrences.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace korvalen::time {
namespace {

using nlohmann::json;

// The parse result is dereferenced unchecked, so the text must be a valid instant. A bare day
// stands for its midnight in UTC.
Millis At(const char* text) {
  return *ParseInstant(text);
}

std::vector<std::string> Dues(const std::vector<Occurrence>& occurrences) {
  std::vector<std::string> out;
  for (const Occurrence& o : occurrences) out.push_back(FormatInstant(o.due));
  return out;
}

std::vector<std::string> Days(const std::vector<Occurrence>& occurrences) {
  std::vector<std::string> out;
  for (const Occurrence& o : occurrences) out.push_back(o.date);
  return out;
}

json DateOnlyDaily(const char* due_date) {
  return {{"status", "todo"}, {"due_date", due_date}, {"rrule", "FREQ=DAILY"}};
}

// A timed daily series keeps its wall clock in its own zone, so its instants move by every clock
// change of that zone and by none of the viewer's.
TEST(TaskOccurrencesTest, TimedSeriesKeepTheirWallClockAcrossClockChanges) {
  // `from` and `to` are both included and count days in the series' own zone: 2026-04-02T22:00Z is
  // already 09:00 on 3 April on Lord Howe (+11:00), so a range from 3 April holds it. That zone
  // moves by 30 minutes only, hence 22:30Z after the change.
  const struct {
    const char* zone;
    const char* due_at;
    const char* from;
    const char* to;
    std::vector<std::string> dues;
  } kCases[] = {
      {"Europe/Berlin",
       "2026-03-27T08:00:00Z",
       "2026-03-28",
       "2026-03-30",
       {"2026-03-28T08:00:00.000Z", "2026-03-29T07:00:00.000Z", "2026-03-30T07:00:00.000Z"}},
      {"Europe/Berlin",
       "2026-10-23T07:00:00Z",
       "2026-10-24",
       "2026-10-26",
       {"2026-10-24T07:00:00.000Z", "2026-10-25T08:00:00.000Z", "2026-10-26T08:00:00.000Z"}},
      {"America/New_York",
       "2026-03-06T14:00:00Z",
       "2026-03-07",
       "2026-03-09",
       {"2026-03-07T14:00:00.000Z", "2026-03-08T13:00:00.000Z", "2026-03-09T13:00:00.000Z"}},
      {"Australia/Lord_Howe",
       "2026-04-02T22:00:00Z",
       "2026-04-03",
       "2026-04-05",
       {"2026-04-02T22:00:00.000Z", "2026-04-03T22:00:00.000Z", "2026-04-04T22:30:00.000Z"}},
      {"Australia/Lord_Howe",
       "2026-10-01T22:30:00Z",
       "2026-10-03",
       "2026-10-05",
       {"2026-10-02T22:30:00.000Z", "2026-10-03T22:00:00.000Z", "2026-10-04T22:00:00.000Z"}},
      {"Asia/Kathmandu",
       "2026-03-27T03:15:00Z",
       "2026-03-28",
       "2026-03-29",
       {"2026-03-28T03:15:00.000Z", "2026-03-29T03:15:00.000Z"}},
      // An unknown zone repeats in UTC.
      {"Mars/Olympus_Mons",
       "2026-03-27T09:00:00Z",
       "2026-03-28",
       "2026-03-29",
       {"2026-03-28T09:00:00.000Z", "2026-03-29T09:00:00.000Z"}},
  };
  // Has no clock change around the late March rows, so repeating on the device's clock would leave
  // Berlin at 08:00Z on 29 March.
  const Zone device = Zone::Find("America/Los_Angeles");
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.from);
    const json task = {{"timezone", c.zone}, {"due_at", c.due_at}, {"rrule", "FREQ=DAILY"}};
    EXPECT_EQ(Dues(ExpandOccurrences(task, c.from, c.to, device)), c.dues);
  }
}

TEST(TaskOccurrencesTest, DateOnlySeriesFallOnTheDevicesMidnights) {
  const json task = DateOnlyDaily("2026-12-14");
  // The range opens four days before the due date, yet nothing precedes 14 December. Midnight in
  // Kathmandu (+05:45) is 18:15Z of the day before.
  const auto occurrences =
      ExpandOccurrences(task, "2026-12-10", "2026-12-15", Zone::Find("Asia/Kathmandu"));
  EXPECT_EQ(Days(occurrences), (std::vector<std::string>{"2026-12-14", "2026-12-15"}));
  EXPECT_EQ(Dues(occurrences),
            (std::vector<std::string>{"2026-12-13T18:15:00.000Z", "2026-12-14T18:15:00.000Z"}));
  // Without the limit of 3 this range would hold 17 days, 14 to 30 December.
  EXPECT_EQ(ExpandOccurrences(task, "2026-12-14", "2026-12-30", Zone::Utc(), 3).size(), 3u);
}

TEST(TaskOccurrencesTest, OverridesChangeStatusAndDueUnderEitherSpelling) {
  json task = DateOnlyDaily("2026-12-14");
  task["occurrences"] = json::array({
      {{"originalDate", "2026-12-14"}, {"status", "done"}},
      {{"original_date", "2026-12-15"}, {"status", "todo"}, {"due_date", "2026-12-18"}},
      {{"originalDate", "2026-12-16"},
       {"status", "in_progress"},
       {"dueAt", "2026-12-16T15:00:00Z"}},
  });
  const auto occurrences = ExpandOccurrences(task, "2026-12-14", "2026-12-17", Zone::Utc());
  ASSERT_EQ(occurrences.size(), 4u);
  EXPECT_EQ(occurrences[0], (Occurrence{"2026-12-14", At("2026-12-14"), "done", false}));
  // The range selects by original day: this one stays in although its due, 18 December, lies past
  // the end, and it keeps its place before the 16th. The last field is true for the two
  // occurrences whose override brings a due of its own.
  EXPECT_EQ(occurrences[1], (Occurrence{"2026-12-15", At("2026-12-18"), "todo", true}));
  EXPECT_EQ(occurrences[2],
            (Occurrence{"2026-12-16", At("2026-12-16T15:00:00Z"), "in_progress", true}));
  EXPECT_EQ(occurrences[3], (Occurrence{"2026-12-17", At("2026-12-17"), "todo", false}));
}

TEST(TaskOccurrencesTest, TasksWithoutAUsableRuleOrDueHaveNoOccurrences) {
  // In turn: no rule, an unknown frequency, text that is no rule, no due, a due that does not
  // parse, and a start, which does not stand in for a due.
  const json kTasks[] = {
      {{"due_date", "2026-12-14"}},
      {{"due_date", "2026-12-14"}, {"rrule", "FREQ=FORTNIGHTLY"}},
      {{"due_date", "2026-12-14"}, {"rrule", "not a rule"}},
      {{"rrule", "FREQ=DAILY"}},
      {{"rrule", "FREQ=DAILY"}, {"timezone", "Europe/Berlin"}, {"due_at", "yesterday"}},
      {{"rrule", "FREQ=DAILY"},
       {"timezone", "Europe/Berlin"},
       {"start_at", "2026-12-14T09:00:00Z"}},
  };
  const Millis now = At("2026-12-16T12:00:00Z");
  for (const json& task : kTasks) {
    SCOPED_TRACE(task.dump());
    EXPECT_TRUE(ExpandOccurrences(task, "2026-01-01", "2027-01-01", Zone::Utc()).empty());
    EXPECT_TRUE(MissedOccurrences(task, now, Zone::Utc()).empty());
    EXPECT_FALSE(NextOccurrence(task, now, Zone::Utc()).has_value());
  }
  // Here the rule is good but neither bound is a full, existing day, which gives an empty result.
  EXPECT_TRUE(
      ExpandOccurrences(DateOnlyDaily("2026-12-14"), "2026-12-40", "2027", Zone::Utc()).empty());
}

TEST(TaskOccurrencesTest, OverdueMeansTheDayIsOverOrTheMomentHasPassed) {
  const Zone berlin = Zone::Find("Europe/Berlin");
  const Millis due_day = LocalMidnight(At("2026-12-16"), berlin);  // 2026-12-15T23:00:00Z
  // A date-only due lasts through its local day and is overdue from the next midnight, 23:00Z, on.
  // A timed due must be strictly past: at the same millisecond it is not yet overdue.
  const struct {
    const char* now;
    bool timed;
    Millis due;
    bool overdue;
  } kCases[] = {
      {"2026-12-16T22:59:59.999Z", false, due_day, false},
      {"2026-12-16T23:00:00.000Z", false, due_day, true},
      {"2026-12-16T09:00:00.000Z", true, At("2026-12-16T09:00:00Z"), false},
      {"2026-12-16T09:00:00.001Z", true, At("2026-12-16T09:00:00Z"), true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.now);
    EXPECT_EQ(IsOverdue(c.due, c.timed, At(c.now), berlin), c.overdue);
  }
  EXPECT_FALSE(IsOverdue(std::nullopt, false, At("2030-01-01"), berlin));
  // The day that ends at a clock change is 23 hours long.
  const Millis short_day = LocalMidnight(At("2026-03-29"), berlin);
  // The day starts at 2026-03-28T23:00Z (+01:00) and ends at 22:00Z (+02:00). Adding a fixed 24
  // hours would put the end at 23:00Z and fail here.
  EXPECT_TRUE(IsOverdue(short_day, false, At("2026-03-29T22:00:00Z"), berlin));
  EXPECT_FALSE(IsOverdue(short_day, false, At("2026-03-29T21:59:59Z"), berlin));
}

TEST(TaskOccurrencesTest, MissedAndNextStartFromTheSettledDay) {
  const Zone berlin = Zone::Find("Europe/Berlin");
  const Millis now = At("2026-12-16T12:00:00Z");
  json task = DateOnlyDaily("2026-12-10");
  task["settled_until"] = "2026-12-13";
  EXPECT_EQ(SettledAnchor(task, berlin), "2026-12-13");
  // The settled day itself is still open, so it is the first one missed. The 16th is not missed:
  // at 13:00 in Berlin its day is not over, which makes it the next occurrence.
  EXPECT_EQ(Days(MissedOccurrences(task, now, berlin)),
            (std::vector<std::string>{"2026-12-13", "2026-12-14", "2026-12-15"}));
  EXPECT_EQ(NextOccurrence(task, now, berlin)->date, "2026-12-16");

  // Closed and in-progress occurrences: only open ones are missed, in order of their due.
  task["occurrences"] = json::array({
      {{"original_date", "2026-12-13"}, {"status", "done"}},
      {{"original_date", "2026-12-14"}, {"status", "in_progress"}, {"due_date", "2026-12-11"}},
      {{"original_date", "2026-12-16"}, {"status", "cancelled"}},
  });
  // The 13th drops out as done. The 14th is in progress, which still counts as open, and comes
  // first with its due moved to the 11th.
  EXPECT_EQ(Days(MissedOccurrences(task, now, berlin)),
            (std::vector<std::string>{"2026-12-14", "2026-12-15"}));
  EXPECT_EQ(NextOccurrence(task, now, berlin)->date, "2026-12-17");

  // The status of the task itself closes the whole series, whatever its occurrences say.
  task["status"] = "done";
  EXPECT_TRUE(MissedOccurrences(task, now, berlin).empty());
  EXPECT_FALSE(NextOccurrence(task, now, berlin).has_value());
}

TEST(TaskOccurrencesTest, FutureOccurrencesMovedIntoThePastAreMissed) {
  const Millis now = At("2026-12-16T12:00:00Z");
  json task = {{"due_date", "2026-12-15"}, {"rrule", "FREQ=WEEKLY"}};
  task["occurrences"] = json::array({
      {{"original_date", "2026-12-22"}, {"status", "todo"}, {"due_date", "2026-12-12"}},
      {{"original_date", "2026-12-29"}, {"status", "todo"}, {"due_date", "2027-01-02"}},
  });
  const auto missed = MissedOccurrences(task, now, Zone::Utc());
  // The rule gives 15, 22 and 29 December. The 22nd counts as missed because its moved due, the
  // 12th, has passed, and it sorts before the 15th by that due.
  EXPECT_EQ(Days(missed), (std::vector<std::string>{"2026-12-22", "2026-12-15"}));
  EXPECT_EQ(Dues(missed),
            (std::vector<std::string>{"2026-12-12T00:00:00.000Z", "2026-12-15T00:00:00.000Z"}));
}

TEST(TaskOccurrencesTest, ClosingOccurrencesSettlesAndCompletesFiniteSeries) {
  const Millis now = At("2026-12-16T12:00:00Z");
  const Zone utc = Zone::Utc();

  // Closing the only missed occurrence of an unbounded series settles up to the next open day.
  json daily = DateOnlyDaily("2026-12-15");
  EXPECT_EQ(SettledUntilAfter(daily, {"2026-12-15"}, "done", now, utc), "2026-12-16");
  EXPECT_EQ(SettledUntilAfter(daily, {"2026-12-15"}, "in_progress", now, utc), std::nullopt);
  // The 15th is still open, so the settled day cannot move past it.
  EXPECT_EQ(SettledUntilAfter(daily, {"2026-12-16"}, "done", now, utc), std::nullopt)
      << "the first open day is the anchor itself";
  EXPECT_FALSE(SeriesCompletedBy(daily, {"2026-12-15"}, "done", utc));

  // COUNT=3: closing all three completes the series; closing two does not.
  json counted = {{"due_date", "2026-12-14"}, {"rrule", "FREQ=DAILY;COUNT=3"}};
  counted["occurrences"] = json::array({{{"original_date", "2026-12-14"}, {"status", "done"}}});
  // `cancelled` closes as well as `done`, and the 14th counts through its stored override, so only
  // the other two days are passed.
  EXPECT_TRUE(SeriesCompletedBy(counted, {"2026-12-15", "2026-12-16"}, "cancelled", utc));
  EXPECT_FALSE(SeriesCompletedBy(counted, {"2026-12-15"}, "done", utc));
  EXPECT_FALSE(SeriesCompletedBy(counted, {"2026-12-15", "2026-12-16"}, "todo", utc));
  // No open day is left, so the result is the day after the last occurrence.
  EXPECT_EQ(SettledUntilAfter(counted, {"2026-12-15", "2026-12-16"}, "done", now, utc),
            "2026-12-17");

  json until = {{"due_date", "2026-12-14"}, {"rrule", "FREQ=DAILY;UNTIL=20261215T235959Z"}};
  EXPECT_TRUE(SeriesCompletedBy(until, {"2026-12-14", "2026-12-15"}, "done", utc));
  // An unknown part keeps the series from completing, even though all three days of COUNT=3 are
  // given.
  json broken = {{"due_date", "2026-12-14"}, {"rrule", "FREQ=DAILY;COUNT=3;BOGUS=1"}};
  EXPECT_FALSE(SeriesCompletedBy(broken, {"2026-12-14", "2026-12-15", "2026-12-16"}, "done", utc));
}

}  // namespace
}  // namespace korvalen::time
