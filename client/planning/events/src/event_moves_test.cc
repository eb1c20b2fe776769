/*
 * Checks how drops, edits and cancellations of events and tasks become procedure calls, comparing
 * JSON in memory without calling any procedure. Tables of CallCase go through ExpectCalls to
 * ExpectArgs, while occurrence keys are first parsed into the OccurrenceRef that the instance and
 * series functions take. The last test follows a series split from PlanFollowing through
 * PlanAnswer to CallOfPlan. The device zone is Europe/Berlin, one hour ahead of UTC on the winter
 * dates used, so an instant at 23:00Z is midnight of the next local day.
 */
#include "korvalen/events/event_moves.h"

#include <gtest/gtest.h>

#include <span>

#include "events_test_support.h"

namespace korvalen::events::testing {
namespace {

// The zone is looked up on the first call and lives until the program ends, so the returned
// reference stays valid.
const time::Zone& Device() {
  static const time::Zone zone = time::Zone::Find("Europe/Berlin");
  return zone;
}

// Lasts 90 minutes, and the drop cases rely on it: a drop at 14:00Z must end at 15:30Z.
const json kTimed = {{"starts_at", "2026-12-18T09:00:00.000Z"},
                     {"ends_at", "2026-12-18T10:30:00.000Z"},
                     {"timezone", "Europe/Berlin"}};
// Both dates are inclusive, so this covers three days, and a drop on 5 January must end on the
// 7th.
const json kAllDay = {
    {"is_all_day", true}, {"start_date", "2026-12-20"}, {"end_date", "2026-12-22"}};

// Only the arguments a case names are compared (the rest may be null or absent).
void ExpectArgs(const ProcedureCall& call, const std::string& fn, const json& want) {
  EXPECT_EQ(call.fn, fn);
  for (const auto& [name, value] : want.items()) {
    // A missing argument reads as null here, so a case that expects null accepts both a null and
    // an absent one.
    EXPECT_EQ(call.args.value(name, json()), value) << name << " in " << call.args.dump();
  }
}

// A call built by the code under test, the procedure it must name and the arguments it must carry.
struct CallCase {
  const char* name;
  ProcedureCall call;
  const char* fn;
  json want;
};

void ExpectCalls(std::span<const CallCase> cases) {
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectArgs(c.call, c.fn, c.want);
  }
}

TEST(EventMovesTest, DropsOfWholeEventsAndTasks) {
  // 2027-01-04T23:00Z is already 5 January in Berlin, and 23:30Z on 19 December is the 20th. An
  // event that changes kind loses its old length: a timed one on a day row takes a single day, an
  // all-day one on a time takes one hour. The task dropped at 14:08 goes to 14:15, 7 minutes away,
  // and not to 14:00, 8 minutes away. An occurrence of a repeating task needs its own procedure
  // and its original date.
  const CallCase cases[] = {
      {"timed event keeps its length",
       MoveEventCall("e", kTimed, {At("2026-12-19T14:00:00Z"), std::nullopt, false}, "UTC",
                     Device()),
       "update_event",
       {{"p_expected_version", nullptr},
        {"p_starts_at", "2026-12-19T14:00:00.000Z"},
        {"p_ends_at", "2026-12-19T15:30:00.000Z"},
        {"p_start_date", nullptr}}},
      {"all-day event keeps its days",
       MoveEventCall("e", kAllDay, {At("2027-01-04T23:00:00Z"), std::nullopt, true}, "UTC",
                     Device()),
       "update_event",
       {{"p_start_date", "2027-01-05"}, {"p_end_date", "2027-01-07"}, {"p_starts_at", nullptr}}},
      {"timed event dropped on a day row",
       MoveEventCall("e", kTimed, {At("2026-12-20T23:00:00Z"), std::nullopt, true}, "UTC",
                     Device()),
       "update_event",
       {{"p_is_all_day", true}, {"p_start_date", "2026-12-21"}, {"p_end_date", "2026-12-21"}}},
      {"all-day event dropped on a time",
       MoveEventCall("e", kAllDay, {At("2026-12-21T08:00:00Z"), std::nullopt, false},
                     "Europe/Paris", Device()),
       "update_event",
       {{"p_is_all_day", false},
        {"p_starts_at", "2026-12-21T08:00:00.000Z"},
        {"p_ends_at", "2026-12-21T09:00:00.000Z"},
        {"p_timezone", "Europe/Paris"},
        {"p_clear", json::array()}}},
      {"timed task lands on the nearest quarter",
       MoveTaskCall("t", {{"due_at", "2026-12-18T09:00:00.000Z"}, {"timezone", "UTC"}},
                    std::nullopt, {At("2026-12-19T14:08:00Z"), std::nullopt, false}, Device()),
       "update_task_details",
       {{"p_id", "t"}, {"p_due_at", "2026-12-19T14:15:00.000Z"}, {"p_expected_version", nullptr}}},
      {"untimed task takes the local day",
       MoveTaskCall("t", {{"due_date", "2026-12-18"}}, std::nullopt,
                    {At("2026-12-19T23:30:00Z"), std::nullopt, true}, Device()),
       "update_task_details",
       {{"p_due_date", "2026-12-20"}, {"p_due_at", nullptr}}},
      {"occurrence of a repeating task",
       MoveTaskCall("t", {{"due_date", "2026-12-18"}, {"rrule", "FREQ=DAILY"}},
                    std::string("2026-12-19"), {At("2026-12-21T10:00:00Z"), std::nullopt, true},
                    Device()),
       "move_task_occurrence",
       {{"p_item", "t"}, {"p_original_date", "2026-12-19"}, {"p_due_date", "2026-12-21"}}},
  };
  ExpectCalls(cases);
}

TEST(EventMovesTest, OccurrenceKeys) {
  // Starts at 00:30 on 19 December in Berlin, so a day cut from the UTC text would be one too
  // early.
  const json series = {{"starts_at", "2026-12-18T23:30:00.000Z"},
                       {"timezone", "Europe/Berlin"},
                       {"rrule", "FREQ=DAILY"}};
  struct Case {
    const char* key;
    const char* error;  // empty: read
    const char* day;
  } cases[] = {
      {"e#2026-12-19T23:30:00.000Z", "", "2026-12-20"},  // the day in the event's zone
      {"e#2026-12-19", "", "2026-12-19"},
      {"e", "BAD_ARG:occKey", ""},
      {"other#2026-12-19", "BAD_ARG:occKey", ""},
      {"e#tomorrow", "BAD_ARG:occKey", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The part before `#` must be the event's id and the part after it an instant or a date; the
    // other forms in the table share one error.
    const Result<OccurrenceRef> ref = ParseOccurrenceKey("e", c.key, series, Device());
    // A refused key has no value, so its case ends before `ref` is dereferenced.
    if (*c.error) {
      EXPECT_EQ(ref.status().message(), c.error);
      continue;
    }
    ASSERT_TRUE(ref.ok());
    EXPECT_EQ(ref->day, c.day);
  }
}

TEST(EventMovesTest, OnlyThisOccurrence) {
  const json series = {{"starts_at", "2026-12-18T09:00:00.000Z"},
                       {"ends_at", "2026-12-18T10:00:00.000Z"},
                       {"timezone", "Europe/Berlin"},
                       {"rrule", "FREQ=DAILY"}};
  // The form of the key decides how the procedure finds the occurrence: an instant comes back as
  // p_original_start, a date as p_original_date.
  const OccurrenceRef timed =
      *ParseOccurrenceKey("e", "e#2026-12-20T09:00:00.000Z", series, Device());
  const OccurrenceRef by_day = *ParseOccurrenceKey("e", "e#2026-12-20", kAllDay, Device());
  // The grid's end is the first moment after the event: 2026-12-24T23:00Z is midnight of the 25th
  // in Berlin, so the stored inclusive end is the 24th. For title and place, nullopt changes
  // nothing, while an empty place puts location_text in p_clear.
  const CallCase cases[] = {
      {"timed move",
       SetInstanceCall(timed, PickedTimes{At("2026-12-20T15:00:00Z"), At("2026-12-20T16:00:00Z")},
                       std::nullopt, std::nullopt, Device()),
       "set_event_instance",
       {{"p_item", "e"},
        {"p_original_start", "2026-12-20T09:00:00.000Z"},
        {"p_original_date", nullptr},
        {"p_starts_at", "2026-12-20T15:00:00.000Z"},
        {"p_ends_at", "2026-12-20T16:00:00.000Z"},
        {"p_clear", json::array()}}},
      {"all-day move by the grid's exclusive end",
       SetInstanceCall(by_day,
                       PickedTimes{At("2026-12-22T23:00:00Z"), At("2026-12-24T23:00:00Z"), true},
                       std::nullopt, std::nullopt, Device()),
       "set_event_instance",
       {{"p_original_date", "2026-12-20"},
        {"p_start_date", "2026-12-23"},
        {"p_end_date", "2026-12-24"}}},
      {"own title, place back to the series'",
       SetInstanceCall(timed, std::nullopt, std::string("Moved"), std::string(""), Device()),
       "set_event_instance",
       {{"p_title", "Moved"}, {"p_clear", {"location_text"}}, {"p_starts_at", nullptr}}},
      {"cancel",
       CancelInstanceCall(by_day),
       "cancel_event_instance",
       {{"p_original_date", "2026-12-20"}, {"p_expected_version", nullptr}}},
      {"restore",
       RestoreInstanceCall(timed),
       "restore_event_instance",
       {{"p_original_start", "2026-12-20T09:00:00.000Z"}}},
  };
  ExpectCalls(cases);
}

TEST(EventMovesTest, ThisAndFollowing) {
  // Weekly on Tuesdays from 1 December; the 22nd is cancelled.
  json series = {
      {"starts_at", "2026-12-01T09:00:00.000Z"},
      {"ends_at", "2026-12-01T10:00:00.000Z"},
      {"timezone", "Europe/Berlin"},
      {"rrule", "FREQ=WEEKLY"},
      {"exceptions", {{{"original_start", "2026-12-22T09:00:00.000Z"}, {"cancelled", true}}}}};
  const OccurrenceRef occ =
      *ParseOccurrenceKey("e", "e#2026-12-15T09:00:00.000Z", series, Device());
  // Lies before the split day, the 15th, so pastFrom must be null until the late case passes a
  // later day.
  const std::string today = "2026-12-10";

  // Dropped on Wednesday: from that occurrence's day on the series repeats on Wednesdays at the
  // new time; the cancelled Tuesday no longer holds an occurrence and goes.
  const Result<time::SeriesChange> split = PlanFollowing(
      series, occ, FollowingAction::kEdit,
      PickedTimes{At("2026-12-16T15:00:00Z"), At("2026-12-16T16:00:00Z")}, "r1", today, Device());
  ASSERT_TRUE(split.ok()) << split.status().message();
  const json answer = PlanAnswer("e", *split);
  // Two days are kept apart: p_from_day is the occurrence's original Tuesday, p_starts_at the
  // picked Wednesday. The rule names no weekday, so the weekday follows from the new start.
  ExpectArgs({"event_rule_set", answer["plan"]["args"]}, "event_rule_set",
             {{"p_item", "e"},
              {"p_mode", "following"},
              {"p_rule_id", "r1"},
              {"p_from_day", "2026-12-15"},
              {"p_starts_at", "2026-12-16T15:00:00.000Z"},
              {"p_rrule", "FREQ=WEEKLY"},
              {"p_drop_days", {"2026-12-22"}}});
  // The outer parentheses keep the commas in the braces from splitting the macro's arguments; the
  // extra braces make an array of one object.
  EXPECT_EQ(answer["dropped"], (json{{{"day", "2026-12-22"}, {"cancelled", true}}}));
  EXPECT_EQ(answer["confirm"], true);
  EXPECT_EQ(answer["pastFrom"], nullptr);

  // Without new times the occurrence keeps its own: nothing is dropped, nothing asked.
  const Result<time::SeriesChange> same =
      PlanFollowing(series, occ, FollowingAction::kEdit, std::nullopt, "r2", today, Device());
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(PlanAnswer("e", *same)["confirm"], false);
  EXPECT_EQ(PlanAnswer("e", *same)["plan"]["args"]["p_starts_at"], "2026-12-15T09:00:00.000Z");

  // The same split a week late reaches into the past.
  const Result<time::SeriesChange> late = PlanFollowing(series, occ, FollowingAction::kEdit,
                                                        std::nullopt, "r2", "2026-12-18", Device());
  ASSERT_TRUE(late.ok());
  EXPECT_EQ(PlanAnswer("e", *late)["pastFrom"], "2026-12-15");
  // Only `today` differs from the plan above, so reaching into the past is enough by itself to
  // ask.
  EXPECT_EQ(PlanAnswer("e", *late)["confirm"], true);

  const Result<time::SeriesChange> end =
      PlanFollowing(series, occ, FollowingAction::kCancel, std::nullopt, "r3", today, Device());
  ASSERT_TRUE(end.ok());
  const json ended = PlanAnswer("e", *end)["plan"]["args"];
  EXPECT_EQ(ended["p_from_day"], "2026-12-01");
  EXPECT_EQ(ended["p_rrule"], "FREQ=WEEKLY;UNTIL=20261215T095959Z");
  // Braces make an array of one day, where json(...) would make a plain string. The cancelled 22nd
  // lies past the new end, so it goes too.
  EXPECT_EQ(ended["p_drop_days"], (json{"2026-12-22"}));

  // The plan must come back with its arguments unchanged, and only for the event it was made for.
  const Result<ProcedureCall> commit = CallOfPlan("e", answer["plan"]);
  ASSERT_TRUE(commit.ok());
  EXPECT_EQ(commit->args, answer["plan"]["args"]);
  EXPECT_EQ(CallOfPlan("other", answer["plan"]).status().message(), "BAD_ARG:plan");
  EXPECT_EQ(
      CallOfPlan("e", json{{"fn", "update_event"}, {"args", {{"p_item", "e"}}}}).status().message(),
      "BAD_ARG:plan");

  // Comes last because the plans above read the rule. `occ` still holds the parsed occurrence, but
  // a series without a rule has nothing to follow it.
  series.erase("rrule");
  EXPECT_EQ(PlanFollowing(series, occ, FollowingAction::kCancel, std::nullopt, "r4", "2026-12-18",
                          Device())
                .status()
                .message(),
            "BAD_ARG:occKey");
}

}  // namespace
}  // namespace korvalen::events::testing
