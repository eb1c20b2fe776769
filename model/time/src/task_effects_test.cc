/*
 * Exercises the occurrence procedures by name through ApplyPlanningEffect, so argument checking is
 * covered together with the JSON changes. Tests feed the details returned by one call into the
 * next, which shows how overrides and the settled day build up. One test also closes the loop with
 * SettledUntilAfter and MissedOccurrences, and the last one checks the error messages for refused
 * arguments.
 */
#include "korvalen/time/task_effects.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "korvalen/time/planning_effects.h"
#include "korvalen/time/task_occurrences.h"

namespace korvalen::time {
namespace {

using nlohmann::json;

constexpr const char* kAt = "2026-12-16T05:41:17.123Z";

// A failed status is reported without ending the test, and a null json is returned so that the
// error result is not dereferenced.
json Apply(std::string_view procedure, const json& args, const json& details) {
  auto result = ApplyPlanningEffect(procedure, args, details, kAt);
  EXPECT_TRUE(result.ok()) << result.status().message();
  return result.ok() ? *result : json();
}

// Expected entry in the shape Upsert writes: snake case keys, with explicit nulls for an absent
// move. The comparison is exact, so leaving out a null field would fail it.
json Override(const char* day, const char* status, json due_date = nullptr, json due_at = nullptr) {
  return {{"original_date", day}, {"status", status}, {"due_date", due_date}, {"due_at", due_at}};
}

TEST(TaskEffectsTest, SettingOccurrencesKeepsMovesOrderAndSettledDay) {
  // The stored overrides use camel case keys, so this also checks that both spellings are read.
  const json details = {
      {"due_date", "2026-12-10"},
      {"rrule", "FREQ=DAILY"},
      {"settled_until", "2026-12-12"},
      {"occurrences",
       json::array({{{"originalDate", "2026-12-14"}, {"status", "todo"}, {"dueDate", "2026-12-20"}},
                    {{"originalDate", "2026-12-15"}, {"status", "in_progress"}}})},
  };
  // The dates are passed out of order on purpose; the stored list must still come out sorted by
  // day.
  const json after = Apply("set_task_occurrences",
                           {{"p_item", "t1"},
                            {"p_expected_version", nullptr},
                            {"p_status", "done"},
                            {"p_dates", {"2026-12-14", "2026-12-12"}},
                            {"p_settled_until", "2026-12-13"},
                            {"p_series_status", nullptr}},
                           details);
  // The 12th is new and has no move, the 14th keeps its move to the 20th, and the 15th was not
  // named, so it keeps its camel case keys and gains no null fields.
  EXPECT_EQ(after["occurrences"],
            json::array({Override("2026-12-12", "done"),
                         Override("2026-12-14", "done", "2026-12-20"),
                         {{"originalDate", "2026-12-15"}, {"status", "in_progress"}}}));
  EXPECT_EQ(after["settled_until"], "2026-12-13");
  EXPECT_FALSE(after.contains("status"));

  // An earlier settled day never moves it back; back to "todo" without a move drops the override.
  const json reopened = Apply("set_task_occurrences",
                              {{"p_status", "todo"},
                               {"p_dates", {"2026-12-12", "2026-12-15"}},
                               {"p_settled_until", "2026-12-11"},
                               {"p_series_status", "done"}},
                              after);
  EXPECT_EQ(reopened["occurrences"], json::array({Override("2026-12-14", "done", "2026-12-20")}));
  EXPECT_EQ(reopened["settled_until"], "2026-12-13");
  EXPECT_EQ(reopened["status"], "done");
}

// The details start without an "occurrences" list, so the first move also has to create it.
TEST(TaskEffectsTest, MovingAndRestoringOccurrences) {
  const json details = {{"due_date", "2026-12-10"}, {"rrule", "FREQ=DAILY"}};
  const json moved = Apply(
      "move_task_occurrence",
      {{"p_original_date", "2026-12-11"}, {"p_due_date", "2026-12-13"}, {"p_due_at", nullptr}},
      details);
  EXPECT_EQ(moved["occurrences"], json::array({Override("2026-12-11", "todo", "2026-12-13")}));
  // Moving a date-only occurrence back to its own day while it is "todo" removes the override.
  const json back = Apply("move_task_occurrence",
                          {{"p_original_date", "2026-12-11"}, {"p_due_date", "2026-12-11"}}, moved);
  // The emptied list stays in the details as an empty array.
  EXPECT_EQ(back["occurrences"], json::array());

  // The inner call stores "in_progress" first, and the move must carry that status over. The due
  // time is given as 17:30 at +01:00 and is expected back as 16:30 UTC, in the wire form with
  // milliseconds.
  const json timed =
      Apply("move_task_occurrence",
            {{"p_original_date", "2026-12-11"}, {"p_due_at", "2026-12-11T17:30:00+01:00"}},
            Apply("set_task_occurrences",
                  {{"p_status", "in_progress"}, {"p_dates", {"2026-12-11"}}}, details));
  EXPECT_EQ(
      timed["occurrences"],
      json::array({Override("2026-12-11", "in_progress", nullptr, "2026-12-11T16:30:00.000Z")}));
}

TEST(TaskEffectsTest, ResettingAPastOccurrenceMakesItMissedAgain) {
  const Zone utc = Zone::Utc();
  const Millis now = *ParseInstant("2026-12-16T12:00:00Z");
  json details = {{"due_date", "2026-12-10"}, {"rrule", "FREQ=DAILY"}};
  const std::set<std::string> closing = {"2026-12-10", "2026-12-11", "2026-12-12",
                                         "2026-12-13", "2026-12-14", "2026-12-15"};
  // The six closed days run from the 10th to the 15th, so the first day left open is the 16th, and
  // that becomes the settled day.
  details = Apply("set_task_occurrences",
                  {{"p_status", "done"},
                   {"p_dates", closing},
                   {"p_settled_until", *SettledUntilAfter(details, closing, "done", now, utc)}},
                  details);
  EXPECT_EQ(details["settled_until"], "2026-12-16");
  // Only the 16th is scanned now. It is due that day without a time, so at noon it is not yet
  // overdue.
  EXPECT_TRUE(MissedOccurrences(details, now, utc).empty());

  details = Apply("restore_task_occurrence", {{"p_original_date", "2026-12-12"}}, details);
  // Resetting the 12th removes its override and pulls the settled day back to it. The scan then
  // covers the 12th to the 16th, where the 13th to 15th are still "done", which leaves one missed
  // day.
  EXPECT_EQ(details["settled_until"], "2026-12-12");
  const auto missed = MissedOccurrences(details, now, utc);
  ASSERT_EQ(missed.size(), 1u);
  EXPECT_EQ(missed[0].date, "2026-12-12");

  // Resetting a day after the settled one leaves the settled day alone.
  EXPECT_EQ(Apply("restore_task_occurrence", {{"p_original_date", "2026-12-14"}},
                  details)["settled_until"],
            "2026-12-12");
}

TEST(TaskEffectsTest, RefusesMalformedArguments) {
  const json details = {{"due_date", "2026-12-10"}, {"rrule", "FREQ=DAILY"}};
  // The error names the offending argument after "BAD_ARG:", or "procedure" for an unknown
  // procedure. The cases cover missing, mistyped and unknown arguments as well as well-formed text
  // that is no real day, such as 2026-12-32.
  const struct {
    const char* procedure;
    json args;
    const char* error;
  } kCases[] = {
      {"set_task_occurrences",
       {{"p_status", "finished"}, {"p_dates", {"2026-12-10"}}},
       "BAD_ARG:p_status"},
      {"set_task_occurrences", {{"p_dates", {"2026-12-10"}}}, "BAD_ARG:p_status"},
      {"set_task_occurrences",
       {{"p_status", "done"}, {"p_dates", {"2026-12-32"}}},
       "BAD_ARG:p_dates"},
      {"set_task_occurrences",
       {{"p_status", "done"}, {"p_dates", "2026-12-10"}},
       "BAD_ARG:p_dates"},
      {"set_task_occurrences",
       {{"p_status", "done"}, {"p_settled_until", 5}},
       "BAD_ARG:p_settled_until"},
      {"set_task_occurrences",
       {{"p_status", "done"}, {"p_series_status", "gone"}},
       "BAD_ARG:p_series_status"},
      {"set_task_occurrences", {{"p_status", "done"}, {"p_colour", "red"}}, "BAD_ARG:p_colour"},
      {"move_task_occurrence", {{"p_due_date", "2026-12-11"}}, "BAD_ARG:p_original_date"},
      {"move_task_occurrence",
       {{"p_original_date", "2026-12-11"}, {"p_due_at", "tomorrow"}},
       "BAD_ARG:p_due_at"},
      {"restore_task_occurrence", {{"p_original_date", "11.12.2026"}}, "BAD_ARG:p_original_date"},
      {"delete_everything", json::object(), "BAD_ARG:procedure"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args.dump());
    const auto result = ApplyPlanningEffect(c.procedure, c.args, details, kAt);
    // The assertion ends the whole test at the first accepted case, so the cases after it do not
    // run.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.status().message(), c.error);
  }
  EXPECT_TRUE(HasPlanningEffect("move_task_occurrence"));
  EXPECT_TRUE(HasPlanningEffect("update_task_details"));
  EXPECT_FALSE(HasPlanningEffect("update_item"));
}

}  // namespace
}  // namespace korvalen::time
