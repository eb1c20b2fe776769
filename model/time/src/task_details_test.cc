/*
 * Checks how planning procedures change a task's details, mostly by passing procedure arguments
 * and a JSON state to ApplyPlanningEffect and comparing the whole result or the error text. Two
 * fixtures supply the starting states, one open, timed and recurring, the other closed, date-only
 * and without a rule. Expected states are built from the same fixtures, so a field that changes
 * without being named in a case fails it. The last test calls IsAcceptedTaskRule directly, with
 * rules that must not be refused.
 */
#include "korvalen/time/task_details.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "korvalen/time/planning_effects.h"

namespace korvalen::time {
namespace {

using nlohmann::json;

// The time handed to each change. It differs from the completed_at in DateOnly, so a test can tell
// a kept completion date from a newly written one.
constexpr const char* kAt = "2026-12-16T05:41:17.123Z";

// An open weekly series with both moments and the zone they need. It has no completed_at or
// priority key at all, so a change that adds either one, even as null, shows up in the comparison.
// The settled day and the override are there to prove that edits to the rule or the schedule leave
// them alone.
json Timed() {
  return {{"status", "todo"},
          {"start_at", "2026-12-01T08:00:00.000Z"},
          {"due_at", "2026-12-01T17:00:00.000Z"},
          {"timezone", "Europe/Berlin"},
          {"start_date", nullptr},
          {"due_date", nullptr},
          {"rrule", "FREQ=WEEKLY"},
          {"settled_until", "2026-12-08"},
          {"occurrences", json::array({{{"original_date", "2026-12-08"}, {"status", "done"}}})}};
}

// A closed task with a completion date to keep or clear. It has no rrule, which is why the
// occurrence procedures below answer not_recurring for it.
json DateOnly() {
  return {{"status", "done"},
          {"completed_at", "2026-12-02T10:00:00.000Z"},
          {"priority", 3},
          {"start_date", "2026-12-01"},
          {"due_date", "2026-12-03"},
          {"start_at", nullptr},
          {"due_at", nullptr},
          {"timezone", nullptr}};
}

// Only the named fields of `after` differ from `before`.
json With(json before, const json& changes) {
  // Assigning by key replaces a field or adds a missing one. A null in `changes` is stored as null
  // and does not remove the key, matching how the details themselves are cleared.
  for (const auto& [key, value] : changes.items()) before[key] = value;
  return before;
}

// Each case changes one aspect and expects the rest untouched. Setting p_due_date on the timed
// task must null start_at, due_at and timezone together, while its already null start_date stays
// null. Moments are stored in UTC: 09:00 at +01:00 is expected back as 08:00Z. Going from done to
// cancelled must keep the completion of 2 December and not take kAt. Clearing start_at alone is
// allowed because due_at still has its zone.
TEST(TaskDetailsTest, UpdatesLeaveNoMixtureAndDateCompletion) {
  const struct {
    const char* name;
    json before;
    json args;
    json expected;
  } kCases[] = {
      {"a day clears the moments and the zone",
       Timed(),
       {{"p_due_date", "2026-12-20"}},
       With(Timed(), {{"due_date", "2026-12-20"},
                      {"start_at", nullptr},
                      {"due_at", nullptr},
                      {"timezone", nullptr}})},
      {"a moment clears the days",
       DateOnly(),
       {{"p_due_at", "2026-12-20T09:00:00+01:00"}, {"p_timezone", "Europe/Berlin"}},
       With(DateOnly(), {{"due_at", "2026-12-20T08:00:00.000Z"},
                         {"timezone", "Europe/Berlin"},
                         {"start_date", nullptr},
                         {"due_date", nullptr}})},
      {"a zone alone keeps the moments",
       Timed(),
       {{"p_timezone", "Asia/Tokyo"}},
       With(Timed(), {{"timezone", "Asia/Tokyo"}})},
      {"closing dates the completion",
       Timed(),
       {{"p_status", "done"}},
       With(Timed(), {{"status", "done"}, {"completed_at", kAt}})},
      {"reopening clears it",
       DateOnly(),
       {{"p_status", "in_progress"}},
       With(DateOnly(), {{"status", "in_progress"}, {"completed_at", nullptr}})},
      {"closed to closed keeps it",
       DateOnly(),
       {{"p_status", "cancelled"}},
       With(DateOnly(), {{"status", "cancelled"}})},
      {"open to open leaves it",
       Timed(),
       {{"p_status", "in_progress"}},
       With(Timed(), {{"status", "in_progress"}})},
      {"clearing and a rule change keep overrides and the settled day",
       Timed(),
       {{"p_rrule", "FREQ=DAILY;INTERVAL=2"}, {"p_clear", {"start_at"}}, {"p_priority", 1}},
       With(Timed(), {{"rrule", "FREQ=DAILY;INTERVAL=2"}, {"start_at", nullptr}, {"priority", 1}})},
      {"ids, versions and the title stay out of the details",
       DateOnly(),
       {{"p_id", "t1"}, {"p_expected_version", 4}, {"p_title", "Renamed"}},
       DateOnly()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto after = ApplyPlanningEffect("update_task_details", c.args, c.before, kAt);
    // Stops here on a refusal, since the result is dereferenced next; the message tells which
    // argument was refused.
    ASSERT_TRUE(after.ok()) << after.status().message();
    EXPECT_EQ(*after, c.expected);
  }
}

TEST(TaskDetailsTest, CreateWritesEveryField) {
  const auto created = ApplyPlanningEffect(
      "create_task",
      {{"p_id", "t1"}, {"p_title", "Pay rent"}, {"p_due_date", "2026-12-31"}, {"p_priority", 3}},
      {{"status", "done"}, {"rrule", "FREQ=DAILY"}}, kAt);
  ASSERT_TRUE(created.ok()) << created.status().message();
  EXPECT_EQ(*created, json({{"status", "todo"},
                            {"priority", 3},
                            {"start_date", nullptr},
                            {"due_date", "2026-12-31"},
                            {"start_at", nullptr},
                            {"due_at", nullptr},
                            {"timezone", nullptr},
                            {"rrule", nullptr},
                            {"settled_until", nullptr},
                            {"completed_at", nullptr},
                            {"assignees", json::array()},
                            {"occurrences", json::array()}}));
  // A task can be created already closed, here from a null state, and then carries its completion
  // date from the start.
  const auto done = ApplyPlanningEffect("create_task", {{"p_status", "done"}}, json(), kAt);
  ASSERT_TRUE(done.ok());
  EXPECT_EQ((*done)["completed_at"], kAt);
}

// Closing and reopening a whole series through its occurrences must date and clear the completion
// just as a plain status update does.
TEST(TaskDetailsTest, SeriesStatusDatesTheCompletion) {
  json details = With(Timed(), {{"status", "todo"}});
  // p_status is for the listed dates and p_series_status for the task itself; the assertions below
  // look only at the latter's effect.
  const json close = {
      {"p_status", "done"}, {"p_dates", {"2026-12-15"}}, {"p_series_status", "done"}};
  auto closed = ApplyPlanningEffect("set_task_occurrences", close, details, kAt);
  ASSERT_TRUE(closed.ok());
  EXPECT_EQ((*closed)["status"], "done");
  EXPECT_EQ((*closed)["completed_at"], kAt);
  const json reopen = {
      {"p_status", "todo"}, {"p_dates", {"2026-12-15"}}, {"p_series_status", "todo"}};
  // Starts from the closed result, not from `details`, so there is a completion date to clear.
  auto reopened = ApplyPlanningEffect("set_task_occurrences", reopen, *closed, kAt);
  ASSERT_TRUE(reopened.ok());
  EXPECT_EQ((*reopened)["completed_at"], nullptr);
}

// Every case must fail with exactly the given text, which names the argument at fault or the
// broken rule. FREQ=HOURLY parses but is not among the four accepted frequencies. BYMONTHDAY=-31
// in April and June can never match, as both have 30 days. A date-only task given only p_due_at is
// refused for its missing zone, and so is a timed one whose zone is cleared while its moments
// stay.
TEST(TaskDetailsTest, RefusesBadArgumentsAndMixtures) {
  const std::string long_title(301, 'x');
  json days = json::array();
  // Each entry is a valid day, so the refusal of p_dates is not about the format of a date.
  for (int i = 0; i < 1001; ++i) days.push_back("2026-12-10");
  const struct {
    const char* procedure;
    json details;
    json args;
    const char* error;
  } kCases[] = {
      {"update_task_details", Timed(), {{"p_status", "finished"}}, "BAD_ARG:p_status"},
      {"update_task_details", Timed(), {{"p_priority", 0}}, "BAD_ARG:p_priority"},
      {"update_task_details", Timed(), {{"p_priority", 4}}, "BAD_ARG:p_priority"},
      {"update_task_details", Timed(), {{"p_priority", "high"}}, "BAD_ARG:p_priority"},
      {"update_task_details", Timed(), {{"p_priority", 2.5}}, "BAD_ARG:p_priority"},
      {"update_task_details", Timed(), {{"p_due_date", "2026-02-30"}}, "BAD_ARG:p_due_date"},
      {"update_task_details", Timed(), {{"p_due_at", "tomorrow"}}, "BAD_ARG:p_due_at"},
      {"update_task_details", Timed(), {{"p_timezone", "Mars/Olympus"}}, "BAD_ARG:p_timezone"},
      {"update_task_details", Timed(), {{"p_rrule", "garbage"}}, "BAD_ARG:p_rrule"},
      {"update_task_details", Timed(), {{"p_rrule", "FREQ=SECONDLY"}}, "BAD_ARG:p_rrule"},
      {"update_task_details", Timed(), {{"p_rrule", "FREQ=HOURLY"}}, "BAD_ARG:p_rrule"},
      {"update_task_details",
       Timed(),
       {{"p_rrule", "FREQ=DAILY;BYMONTH=2;BYMONTHDAY=31"}},
       "BAD_ARG:p_rrule"},
      {"update_task_details",
       Timed(),
       {{"p_rrule", "FREQ=YEARLY;BYMONTH=4,6;BYMONTHDAY=-31"}},
       "BAD_ARG:p_rrule"},
      {"update_task_details",
       Timed(),
       {{"p_rrule", "FREQ=DAILY;COUNT=1" + std::string(10 * 1024, '0')}},
       "BAD_ARG:p_rrule"},
      {"update_task_details", Timed(), {{"p_clear", {"status"}}}, "BAD_ARG:p_clear"},
      {"update_task_details",
       Timed(),
       {{"p_priority", 2}, {"p_clear", {"priority"}}},
       "BAD_ARG:p_clear"},
      {"update_task_details", Timed(), {{"p_title", long_title}}, "BAD_ARG:p_title"},
      {"update_task_details", Timed(), {{"p_title", "\xC3"}}, "BAD_ARG:p_title"},
      {"update_task_details", Timed(), {{"p_colour", "red"}}, "BAD_ARG:p_colour"},
      {"update_task_details",
       Timed(),
       {{"p_due_date", "2026-12-20"}, {"p_due_at", "2026-12-20T09:00:00Z"}},
       "BAD_ARG:dates"},
      {"update_task_details",
       DateOnly(),
       {{"p_start_date", "2026-12-20"}, {"p_timezone", "UTC"}},
       "BAD_ARG:dates"},
      {"update_task_details",
       DateOnly(),
       {{"p_due_at", "2026-12-20T09:00:00Z"}},
       "BAD_ARG:p_timezone"},
      {"update_task_details", Timed(), {{"p_clear", {"timezone"}}}, "BAD_ARG:p_timezone"},
      {"create_task", json(), {{"p_start_at", "2026-12-20T09:00:00Z"}}, "BAD_ARG:p_timezone"},
      {"create_task", json(), {{"p_clear", {"rrule"}}}, "BAD_ARG:p_clear"},
      {"set_task_occurrences",
       DateOnly(),
       {{"p_status", "done"}, {"p_dates", {"2026-12-03"}}},
       "BAD_ARG:not_recurring"},
      {"move_task_occurrence",
       DateOnly(),
       {{"p_original_date", "2026-12-03"}, {"p_due_date", "2026-12-04"}},
       "BAD_ARG:not_recurring"},
      {"restore_task_occurrence",
       DateOnly(),
       {{"p_original_date", "2026-12-03"}},
       "BAD_ARG:not_recurring"},
      {"set_task_occurrences",
       Timed(),
       {{"p_status", "done"}, {"p_dates", days}},
       "BAD_ARG:p_dates"},
  };
  for (const auto& c : kCases) {
    // One title is a lone \xC3 byte, which is not valid UTF-8; with its default error handler dump
    // would throw on it and end the test before the call. The parentheses make the inner sum a
    // std::string first, as two plain C strings cannot be added.
    SCOPED_TRACE(c.procedure + (" " + c.args.dump(-1, ' ', true, json::error_handler_t::replace)));
    const auto result = ApplyPlanningEffect(c.procedure, c.args, c.details, kAt);
    ASSERT_FALSE(result.ok());
    // The message holds the code and the detail joined by a colon, so Status("BAD_ARG", "dates")
    // reads as BAD_ARG:dates.
    EXPECT_EQ(result.status().message(), c.error);
  }
}

// Rules close to the refused ones that do have matches. The 29th of February passes because month
// lengths are taken from 2000, a leap year. The 31st without BYMONTH is tried against all twelve
// months, and one that is long enough suffices. A day of -1 counts from the month's end and fits
// any month.
TEST(TaskDetailsTest, AcceptsOrdinaryRules) {
  for (const char* rule :
       {"FREQ=DAILY", "FREQ=WEEKLY;INTERVAL=2;UNTIL=20250131T235959Z", "FREQ=MONTHLY;BYMONTHDAY=31",
        "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29", "FREQ=MONTHLY;BYMONTHDAY=-1;BYMONTH=2,3"}) {
    SCOPED_TRACE(rule);
    EXPECT_TRUE(IsAcceptedTaskRule(rule));
  }
}

}  // namespace
}  // namespace korvalen::time
