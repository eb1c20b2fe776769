/*
 * Checks the conversions between stored task fields, RRULE text and the edit forms in both
 * directions. The device zone is fixed to Berlin, which makes the expected UTC instants
 * independent of the machine. The rule tests use tables of inputs and expected results, including
 * input that must fall back to a default.
 */
#include "korvalen/time/task_forms.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace korvalen::time {
namespace {

using nlohmann::json;

TEST(TaskFormsTest, WhenFormRoundTripsThroughTheStoredFields) {
  const Zone device = Zone::Find("Europe/Berlin");
  TaskWhenForm form = NewTaskWhenForm("Europe/Berlin");
  EXPECT_FALSE(form.timed);
  EXPECT_EQ(form.start_t, "09:00");
  EXPECT_EQ(form.due_t, "18:00");

  form.due_d = "2026-12-20";
  // While the form is untimed, its default times and its zone must not reach the stored fields.
  EXPECT_EQ(FieldsFromForm(form, device), json({{"start_date", nullptr},
                                                {"due_date", "2026-12-20"},
                                                {"start_at", nullptr},
                                                {"due_at", nullptr},
                                                {"timezone", nullptr}}));

  // Times are typed on the device's clock; the chosen zone is stored beside them.
  form.timed = true;
  form.start_d = "2026-12-19";
  form.due_t = "17:30";
  form.tz = "Asia/Kathmandu";
  const json fields = FieldsFromForm(form, device);
  // Berlin is one hour ahead of UTC in December, so the default 09:00 becomes 08:00Z and 17:30
  // becomes 16:30Z. The Kathmandu zone does not shift them.
  EXPECT_EQ(fields, json({{"start_date", nullptr},
                          {"due_date", nullptr},
                          {"start_at", "2026-12-19T08:00:00.000Z"},
                          {"due_at", "2026-12-20T16:30:00.000Z"},
                          {"timezone", "Asia/Kathmandu"}}));
  // The viewer zone differs from the form's zone, so the forms can only match if the zone comes
  // from the stored fields.
  const TaskWhenForm back = FormFromTask(fields, "UTC", device);
  EXPECT_TRUE(SameWhen(back, form));
  EXPECT_EQ(back.due_t, "17:30");

  // A timed form without days stores days (none).
  TaskWhenForm empty = NewTaskWhenForm("UTC");
  empty.timed = true;
  EXPECT_EQ(FieldsFromForm(empty, device)["timezone"], nullptr);

  TaskWhenForm other_time = form;
  other_time.start_t = "10:00";
  EXPECT_FALSE(SameWhen(form, other_time));
  TaskWhenForm untimed_a = NewTaskWhenForm("UTC");
  TaskWhenForm untimed_b = NewTaskWhenForm("Europe/Paris");
  untimed_b.due_t = "07:00";
  EXPECT_TRUE(SameWhen(untimed_a, untimed_b)) << "times and zone do not matter without a time";
}

TEST(TaskFormsTest, RepeatFormsAndRules) {
  // An interval of 0 is raised to 1, an unreadable end day is dropped, and "none" gives no rule
  // whatever its interval.
  const struct {
    RecurrenceForm form;
    std::optional<std::string> rule;
  } kForms[] = {
      {{"none", 3, ""}, std::nullopt},
      {{"daily", 1, ""}, "FREQ=DAILY;INTERVAL=1"},
      {{"weekly", 2, "2025-01-31"}, "FREQ=WEEKLY;INTERVAL=2;UNTIL=20250131T235959Z"},
      {{"monthly", 0, ""}, "FREQ=MONTHLY;INTERVAL=1"},
      {{"yearly", 5, "bad"}, "FREQ=YEARLY;INTERVAL=5"},
  };
  for (const auto& c : kForms) {
    SCOPED_TRACE(c.form.freq);
    EXPECT_EQ(RuleFromForm(c.form), c.rule);
  }

  // UNTIL is read as a date or a date-time, and BYDAY is lost. The bad INTERVAL rejects the whole
  // rule, so not even "weekly" survives.
  const struct {
    const char* rule;
    RecurrenceForm form;
  } kRules[] = {
      {"FREQ=WEEKLY;INTERVAL=2;UNTIL=20250131T235959Z", {"weekly", 2, "2025-01-31"}},
      {"FREQ=MONTHLY;BYDAY=1MO", {"monthly", 1, ""}},
      {"FREQ=DAILY;UNTIL=20250131", {"daily", 1, "2025-01-31"}},
      {"FREQ=HOURLY;INTERVAL=4", {"none", 1, ""}},
      {"FREQ=WEEKLY;INTERVAL=x", {"none", 1, ""}},
      {"nonsense", {"none", 1, ""}},
  };
  for (const auto& c : kRules) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(FormFromRule(c.rule), c.form);
  }

  // A rule with parts the form cannot show is kept until the repeat settings change.
  const std::string by_day = "FREQ=WEEKLY;BYDAY=MO,WE";
  EXPECT_EQ(RuleAfterEdit(by_day, FormFromRule(by_day)), by_day);
  // Once the interval changes, the rule is written anew from the form and BYDAY is gone.
  EXPECT_EQ(RuleAfterEdit(by_day, {"weekly", 2, ""}), "FREQ=WEEKLY;INTERVAL=2");
  EXPECT_EQ(RuleAfterEdit(by_day, {}), std::nullopt);
  EXPECT_EQ(RuleAfterEdit("", {"daily", 1, ""}), "FREQ=DAILY;INTERVAL=1");
}

TEST(TaskFormsTest, DescribesRules) {
  EXPECT_EQ(DescribeRule("FREQ=DAILY"),
            (RuleDescription{"misc.recurrence.everyDay", 1, std::nullopt}));
  EXPECT_EQ(DescribeRule("FREQ=WEEKLY;INTERVAL=3;UNTIL=20270105T235959Z"),
            (RuleDescription{"misc.recurrence.everyWeek", 3, "05.01.2027"}));
  EXPECT_EQ(DescribeRule("FREQ=YEARLY")->key, "misc.recurrence.everyYear");
  EXPECT_EQ(DescribeRule("FREQ=MONTHLY")->key, "misc.recurrence.everyMonth");
  // A frequency outside the form's four choices has no description, just like an empty rule.
  EXPECT_EQ(DescribeRule("FREQ=SECONDLY"), std::nullopt);
  EXPECT_EQ(DescribeRule(""), std::nullopt);
}

}  // namespace
}  // namespace korvalen::time
