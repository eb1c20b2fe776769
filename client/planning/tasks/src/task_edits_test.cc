/*
 * Turns hand-made JSON into plans for task changes and checks the arguments that come out; nothing
 * is sent. Request builds the form's request for an existing task, and a table of edits is applied
 * to it. The other tests cover creation, the occurrence a status change lands on, and what closing
 * occurrences does to the series. Zone and current time are fixed values, so results don't depend
 * on the machine.
 */
#include "korvalen/tasks/task_edits.h"

#include <gtest/gtest.h>

namespace korvalen::tasks {
namespace {

using nlohmann::json;

time::Millis At(const char* instant) {
  return *time::ParseInstant(instant);
}

// The editor's request after changing `edit` in the form loaded from `details`.
json Request(const json& details, const std::function<void(json&)>& edit) {
  const time::Zone utc = time::Zone::Utc();
  // Status, priority, when and repeat are copied from this same form, so before `edit` runs the
  // request matches its base and any change in the plan comes from the edit.
  const json base = TaskForm("t1", 4, "Pay rent", details, "UTC", utc);
  json request = {{"id", "t1"},
                  {"version", 4},
                  {"base", base},
                  {"title", "Pay rent"},
                  {"status", base["status"]},
                  {"priority", base["priority"]},
                  {"when", base["when"]},
                  {"repeat", base["repeat"]}};
  edit(request);
  return request;
}

TEST(TaskEditsTest, SaveSendsOnlyWhatChanged) {
  const time::Zone utc = time::Zone::Utc();
  const json monthly = {{"status", "todo"},
                        {"priority", 3},
                        {"due_date", "2026-01-01"},
                        {"rrule", "FREQ=MONTHLY;BYMONTHDAY=1"}};
  const json dated = {{"status", "todo"}, {"due_date", "2026-01-05"}};
  const struct {
    const char* name;
    json details;
    std::function<void(json&)> edit;
    SavePlan::Ask ask;
    json expected;  // members of the arguments that must hold (null: nothing is sent)
  } cases[] = {
      {"nothing", dated, [](json&) {}, SavePlan::Ask::kNone, nullptr},
      {"title only",
       dated,
       [](json& r) {
         // The emptied title is a change against "Pay rent", and the text sent for it is the
         // request's own `untitled`.
         r["title"] = "";
         r["untitled"] = "(untitled)";
       },
       SavePlan::Ask::kNone,
       {{"p_title", "(untitled)"},
        {"p_status", nullptr},
        {"p_due_date", nullptr},
        {"p_clear", json::array()}}},
      {"priority cleared",
       monthly,
       [](json& r) { r["priority"] = nullptr; },
       SavePlan::Ask::kNone,
       {{"p_status", "todo"},
        {"p_priority", nullptr},
        {"p_rrule", nullptr},
        {"p_clear", {"priority"}}}},
      {"days to times",
       dated,
       [](json& r) {
         // The edit gives no time, yet the plan holds 18:00. It is read in the device zone, UTC,
         // and becomes 18:00Z; read in New York it would be 23:00Z. The chosen zone goes out
         // separately as p_timezone, and the replaced due_date is named in p_clear.
         r["when"]["timed"] = true;
         r["when"]["tz"] = "America/New_York";
       },
       SavePlan::Ask::kNone,
       {{"p_due_at", "2026-01-05T18:00:00.000Z"},
        {"p_timezone", "America/New_York"},
        {"p_clear", {"start_date", "due_date", "start_at"}}}},
      {"a repeating task's date asks first", monthly,
       [](json& r) { r["when"]["dueD"] = "2026-01-02"; }, SavePlan::Ask::kSeries, nullptr},
      {"confirmed, the rule with its BYMONTHDAY stays",
       monthly,
       [](json& r) {
         // Same move as in the case before, but `confirm.series` answers the question, so the plan
         // goes through. A null p_rrule leaves the BYMONTHDAY=1 rule alone although the date is
         // now the 2nd.
         r["when"]["dueD"] = "2026-01-02";
         r["confirm"] = {{"series", true}};
       },
       SavePlan::Ask::kNone,
       {{"p_due_date", "2026-01-02"}, {"p_rrule", nullptr}}},
      {"losing the due day drops the rule",
       monthly,
       [](json& r) {
         // Without a due day the rule has nothing to repeat from, so rrule is cleared together
         // with the dates and the zone.
         r["when"]["dueD"] = "";
         r["confirm"] = {{"series", true}};
       },
       SavePlan::Ask::kNone,
       {{"p_clear", {"due_date", "start_date", "start_at", "due_at", "timezone", "rrule"}}}},
      {"new repeat settings rewrite the rule",
       monthly,
       [](json& r) {
         // Changed settings build a new rule from the form: the interval goes from 1 to 2 and
         // BYMONTHDAY=1 is not carried over.
         r["repeat"]["interval"] = 2;
         r["confirm"] = {{"series", true}};
       },
       SavePlan::Ask::kNone,
       {{"p_rrule", "FREQ=MONTHLY;INTERVAL=2"}}},
      {"closing asks the complete dialog", dated, [](json& r) { r["status"] = "done"; },
       SavePlan::Ask::kComplete, nullptr},
      {"closing confirmed",
       dated,
       [](json& r) {
         r["status"] = "done";
         r["confirm"] = {{"complete", {{"trash", false}}}};
       },
       SavePlan::Ask::kNone,
       {{"p_status", "done"}, {"p_due_date", nullptr}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = PlanTaskSave(Request(c.details, c.edit), utc);
    ASSERT_TRUE(plan.ok()) << plan.status().message();
    EXPECT_EQ(plan->ask, c.ask);
    if (c.ask != SavePlan::Ask::kNone) continue;
    if (c.expected.is_null()) {
      EXPECT_TRUE(plan->fn.empty());
      continue;
    }
    EXPECT_EQ(plan->fn, "update_task_details");
    EXPECT_EQ(plan->args["p_id"], "t1");
    EXPECT_EQ(plan->args["p_expected_version"], 4);
    // Arguments a case doesn't list go unchecked. Null means unchanged, so a field is emptied by
    // naming it in p_clear.
    for (const auto& [name, value] : c.expected.items()) {
      if (name == "p_clear") {
        std::vector<std::string> got = plan->args[name], want = value;
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
      } else {
        // operator[] on a mutable JSON object yields null for an absent key, so an expected null
        // matches both a null and a left-out argument.
        EXPECT_EQ(plan->args[name], value) << name;
      }
    }
  }
}

TEST(TaskEditsTest, CreateRepeatsOnlyWithADueDay) {
  const time::Zone utc = time::Zone::Utc();
  json request = {
      {"id", nullptr},
      {"title", "Pay rent"},
      {"status", "todo"},
      {"when",
       {{"timed", true}, {"dueD", "2027-01-01"}, {"dueT", "09:00"}, {"tz", "America/New_York"}}},
      {"repeat", {{"freq", "monthly"}, {"interval", 1}}}};
  // A null id makes this a creation, so there is no base to compare with and the rule is written
  // out in full, even INTERVAL=1.
  auto plan = PlanTaskSave(request, utc);
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan->fn, "create_task");
  EXPECT_EQ(plan->args["p_rrule"], "FREQ=MONTHLY;INTERVAL=1");
  EXPECT_EQ(plan->args["p_due_at"], "2027-01-01T09:00:00.000Z");  // typed in the device zone
  EXPECT_EQ(plan->args["p_timezone"], "America/New_York");
  EXPECT_EQ(plan->args["p_due_date"], nullptr);

  request["when"]["dueD"] = "";
  plan = PlanTaskSave(request, utc);
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan->args["p_rrule"], nullptr);

  request["when"] = "tomorrow";
  EXPECT_EQ(PlanTaskSave(request, utc).status().message(), "BAD_ARG:when");
}

TEST(TaskEditsTest, StatusGoesToTheRightOccurrence) {
  const time::Zone utc = time::Zone::Utc();
  const time::Millis now = At("2026-05-10T12:00:00.000Z");
  const json daily = {{"due_date", "2026-05-08"}, {"rrule", "FREQ=DAILY"}};
  json one_missed = daily;
  // settled_until is the first day not yet settled: 8 May is closed, 9 May is missed and 10 May is
  // today, which leaves one missed day. Without it 8 and 9 May are both missed and the user has to
  // choose.
  one_missed["settled_until"] = "2026-05-09";
  const struct {
    const char* name;
    json details;
    // A given day is taken as it is, even with 8 and 9 May missed; nullopt leaves the choice to
    // TargetOfStatus.
    std::optional<std::string> day;
    StatusTarget::Kind kind;
    std::string target;
  } cases[] = {
      {"not repeating", {{"due_date", "2026-05-01"}}, std::nullopt, StatusTarget::Kind::kTask, ""},
      {"the calendar's entry", daily, "2026-05-20", StatusTarget::Kind::kOccurrence, "2026-05-20"},
      {"several missed", daily, std::nullopt, StatusTarget::Kind::kAskMissed, ""},
      {"one missed", one_missed, std::nullopt, StatusTarget::Kind::kOccurrence, "2026-05-09"},
      {"none missed: the next",
       {{"due_date", "2026-05-12"}, {"rrule", "FREQ=DAILY"}},
       std::nullopt,
       StatusTarget::Kind::kOccurrence,
       "2026-05-12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StatusTarget target = TargetOfStatus(c.details, c.day, now, utc);
    EXPECT_EQ(target.kind, c.kind);
    EXPECT_EQ(target.day, c.target);
  }
}

TEST(TaskEditsTest, ClosingTheLastOccurrencesEndsAFiniteSeries) {
  const time::Zone utc = time::Zone::Utc();
  const time::Millis now = At("2026-05-10T12:00:00.000Z");
  // COUNT=3 from 1 May gives 1, 2 and 3 May. Closing all three leaves none open, so the series
  // takes the status too and is settled until the day after, 4 May.
  const json finite = {{"due_date", "2026-05-01"}, {"rrule", "FREQ=DAILY;COUNT=3"}};
  const json args =
      OccurrenceArgs("t1", 2, finite, {"2026-05-01", "2026-05-02", "2026-05-03"}, "done", now, utc);
  EXPECT_EQ(args["p_series_status"], "done");
  EXPECT_EQ(args["p_settled_until"], "2026-05-04");
  json endless = finite;
  endless["rrule"] = "FREQ=DAILY";
  EXPECT_EQ(OccurrenceArgs("t1", 2, endless, {"2026-05-01"}, "done", now, utc)["p_series_status"],
            nullptr);
}

}  // namespace
}  // namespace korvalen::tasks
