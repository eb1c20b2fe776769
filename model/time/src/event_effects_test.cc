/*
 * Exercises ApplyPlanningEffect, which takes a procedure name, its arguments and an event's
 * details and returns the changed details or an error. Each result is fed back in as the details
 * of the next call, so a test walks through a chain of edits and checks the stored rules, the
 * exceptions and the event-level fields derived from them. Where the effect on the calendar
 * matters, Keys expands the changed details and compares occurrence keys. The later tests cover
 * refusals by their exact message and the limits on how much an event may hold.
 */
#include "korvalen/time/event_effects.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "korvalen/time/event_expansion.h"
#include "korvalen/time/planning_effects.h"

namespace korvalen::time {
namespace {

using nlohmann::json;

// Passed as the time of every call; no expected value here depends on it.
constexpr const char* kAt = "2026-12-16T05:41:17.123Z";

// For calls that must succeed. A refusal is recorded with its message and yields a null json, so
// the test goes on instead of stopping here.
json Apply(std::string_view procedure, const json& args, const json& details) {
  auto result = ApplyPlanningEffect(procedure, args, details, kAt);
  EXPECT_TRUE(result.ok()) << result.status().message();
  return result.ok() ? *result : json();
}

// 09:00 UTC is 10:00 in Berlin in December. COUNT=20 ends the series on 20 December, which the
// split below relies on. There is no "rules" array, so the rule is implied by these fields.
json DailyMeeting() {
  return {{"is_all_day", false},
          {"starts_at", "2026-12-01T09:00:00Z"},
          {"ends_at", "2026-12-01T10:00:00Z"},
          {"timezone", "Europe/Berlin"},
          {"rrule", "FREQ=DAILY;COUNT=20"}};
}

// Puts the details into a one-event list under the id "e", which is why expected keys start with
// "e#". Default options leave cancelled occurrences out. Both bounds are dereferenced unchecked,
// so they must be valid instants.
std::vector<std::string> Keys(const json& details, const char* from, const char* to) {
  std::vector<std::string> keys;
  const json events = json::array({{{"id", "e"}, {"details", details}}});
  for (const auto& o :
       ExpandEvents(events, *ParseInstant(from), *ParseInstant(to), {}, Zone::Utc())) {
    keys.push_back(o.occ_key);
  }
  return keys;
}

TEST(EventEffectsTest, SplittingASeriesSumsUpTheRulesInTheEventsFields) {
  // Mode "following" needs no existing rule named, hence the null p_rule. The new rule r2 takes
  // over on 10 December and the implied rule keeps the days before it.
  const json split = Apply("event_rule_set",
                           {{"p_item", "e"},
                            {"p_expected_version", nullptr},
                            {"p_mode", "following"},
                            {"p_rule", nullptr},
                            {"p_rule_id", "r2"},
                            {"p_from_day", "2026-12-10"},
                            {"p_starts_at", "2026-12-10T14:00:00Z"},
                            {"p_ends_at", "2026-12-10T15:00:00Z"},
                            {"p_rrule", "FREQ=DAILY;UNTIL=20261231T235959Z"},
                            {"p_location_text", "Room 2"},
                            {"p_clear", json::array()},
                            {"p_drop_days", json::array()}},
                           DailyMeeting());
  ASSERT_EQ(split["rules"].size(), 2u);
  // The rule implied by the event's own fields is written out with an empty id, so later calls
  // address it as "".
  EXPECT_EQ(split["rules"][0]["id"], "");
  EXPECT_EQ(split["rules"][0]["from_day"], "2026-12-01");
  EXPECT_EQ(split["rules"][1]["location_text"], "Room 2");
  // The event-level start stays with the first rule, while the event-level rrule is now the new
  // rule's, which runs to 31 December and so past the 20 December at which the old COUNT ends.
  EXPECT_EQ(split["starts_at"], "2026-12-01T09:00:00Z");
  EXPECT_EQ(split["rrule"], "FREQ=DAILY;UNTIL=20261231T235959Z");
  // 9 December still has the old time and 10 December has the new one. A 09:00 key on the 10th
  // would mean that both rules govern the day of the split.
  EXPECT_EQ(Keys(split, "2026-12-09T00:00:00Z", "2026-12-10T23:59:59Z"),
            (std::vector<std::string>{"e#2026-12-09T09:00:00.000Z", "e#2026-12-10T14:00:00.000Z"}));

  // Editing the second rule keeps what is not given and clears what is named.
  const json edited = Apply("event_rule_set",
                            {{"p_mode", "edit"},
                             {"p_rule", "r2"},
                             {"p_starts_at", "2026-12-10T16:00:00Z"},
                             {"p_clear", {"ends_at", "location_text"}}},
                            split);
  // A start that was passed in comes back with milliseconds, unlike the event-level text above,
  // which was carried over as written.
  EXPECT_EQ(edited["rules"][1]["starts_at"], "2026-12-10T16:00:00.000Z");
  // A cleared field stays in the rule as null. The key must exist, because reading a missing key
  // from a const json is not allowed.
  EXPECT_EQ(edited["rules"][1]["ends_at"], nullptr);
  EXPECT_EQ(edited["rules"][1]["location_text"], nullptr);
  EXPECT_EQ(edited["rules"][1]["rrule"], "FREQ=DAILY;UNTIL=20261231T235959Z");

  // "all" replaces every rule; deleting then leaves the only rule in place.
  const json all = Apply("event_rule_set",
                         {{"p_mode", "all"},
                          {"p_rule_id", "r3"},
                          {"p_from_day", "2026-12-01"},
                          {"p_starts_at", "2026-12-01T08:00:00Z"},
                          {"p_rrule", "FREQ=WEEKLY"}},
                         edited);
  // Both earlier rules are gone, although the call names neither of them.
  ASSERT_EQ(all["rules"].size(), 1u);
  EXPECT_EQ(all["rrule"], "FREQ=WEEKLY");
  // Mode "all" takes nothing over from the earlier rules: no p_ends_at was given, so the event has
  // no end, whereas "edit" would have kept it.
  EXPECT_EQ(all["ends_at"], nullptr);
  // The id is the right one, so the refusal comes from r3 being the sole rule left. An event
  // cannot lose its last rule this way.
  const auto refused = ApplyPlanningEffect("event_rule_delete", {{"p_rule", "r3"}}, all, kAt);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.status().message(), "BAD_ARG:only_rule");

  // Starts again from the two-rule split and deletes the implied first rule through its empty id.
  const json deleted =
      Apply("event_rule_delete", {{"p_rule", ""}, {"p_drop_days", json::array()}}, split);
  ASSERT_EQ(deleted["rules"].size(), 1u);
  // With the first rule gone, the event-level start moves on to that of the remaining rule, from 1
  // to 10 December.
  EXPECT_EQ(deleted["starts_at"], "2026-12-10T14:00:00.000Z");
  // Deleting again, as a resent call does, changes nothing.
  EXPECT_EQ(Apply("event_rule_delete", {{"p_rule", ""}}, deleted), deleted);
}

TEST(EventEffectsTest, InstanceChangesReplaceTheExceptionOfTheirDay) {
  // Both set calls below name the same planned start, so the second has to merge into the
  // exception the first one made.
  json details = DailyMeeting();
  details = Apply("set_event_instance",
                  {{"p_original_start", "2026-12-02T09:00:00Z"},
                   {"p_starts_at", "2026-12-02T12:00:00Z"},
                   {"p_ends_at", "2026-12-02T13:00:00Z"},
                   {"p_title", "Later today"}},
                  details);
  // Gives no times, so the move to 12:00 must survive, while the title named in p_clear is removed
  // and the location is added.
  details = Apply("set_event_instance",
                  {{"p_original_start", "2026-12-02T09:00:00Z"},
                   {"p_location_text", "Cafe"},
                   {"p_clear", {"title"}}},
                  details);
  ASSERT_EQ(details["exceptions"].size(), 1u);
  // Comparing the whole object fixes the set of stored fields: unset ones are present as null. The
  // day is the planned start's day in the event's zone, here 10:00 in Berlin on the 2nd, and not
  // the day it was moved to.
  EXPECT_EQ(details["exceptions"][0], json({{"original_start", "2026-12-02T09:00:00.000Z"},
                                            {"original_date", nullptr},
                                            {"day", "2026-12-02"},
                                            {"cancelled", false},
                                            {"starts_at", "2026-12-02T12:00:00.000Z"},
                                            {"ends_at", "2026-12-02T13:00:00.000Z"},
                                            {"start_date", nullptr},
                                            {"end_date", nullptr},
                                            {"title", nullptr},
                                            {"location_text", "Cafe"}}));

  // The first call hits the day that already has an exception and replaces it; the second adds one
  // for a new day, which makes two.
  details = Apply("cancel_event_instance", {{"p_original_start", "2026-12-02T09:00:00Z"}}, details);
  details = Apply("cancel_event_instance", {{"p_original_start", "2026-12-03T09:00:00Z"}}, details);
  ASSERT_EQ(details["exceptions"].size(), 2u);
  EXPECT_EQ(details["exceptions"][0]["cancelled"], true);
  // Cancelling does not merge. The earlier move, title and location are discarded, so even the
  // null title key is gone.
  EXPECT_FALSE(details["exceptions"][0].contains("title"));
  // Of the four days in the window, the 2nd and 3rd are cancelled and so missing.
  EXPECT_EQ(Keys(details, "2026-12-01T00:00:00Z", "2026-12-04T23:59:59Z"),
            (std::vector<std::string>{"e#2026-12-01T09:00:00.000Z", "e#2026-12-04T09:00:00.000Z"}));

  // Restoring removes the exception altogether instead of setting its cancelled flag to false, so
  // the day falls back to the plain rule.
  details =
      Apply("restore_event_instance", {{"p_original_start", "2026-12-02T09:00:00Z"}}, details);
  ASSERT_EQ(details["exceptions"].size(), 1u);
  EXPECT_EQ(details["exceptions"][0]["day"], "2026-12-03");

  // All-day series are keyed by day.
  const json all_day =
      Apply("cancel_event_instance", {{"p_original_date", "2026-12-24"}},
            {{"is_all_day", true}, {"start_date", "2026-12-17"}, {"rrule", "FREQ=WEEKLY"}});
  // 24 December is one week after the start, so it is a day of the series.
  EXPECT_EQ(all_day["exceptions"][0]["day"], "2026-12-24");
}

TEST(EventEffectsTest, RuleChangesListTheExceptionsTheyDrop) {
  // 30 November 2026 is a Monday, so the series falls on 30 November and 7, 14, 21 December, the
  // four days that get exceptions below.
  json details = {
      {"is_all_day", true}, {"start_date", "2026-11-30"}, {"rrule", "FREQ=WEEKLY;BYDAY=MO"}};
  details["exceptions"] = json::array({
      {{"day", "2026-11-30"}, {"cancelled", true}},
      {{"day", "2026-12-07"}, {"cancelled", true}},
      {{"day", "2026-12-14"}, {"cancelled", false}, {"title", "Retitled"}},
      {{"day", "2026-12-21"}, {"cancelled", false}, {"start_date", "2026-12-22"}},
  });
  // Copies the implied Monday rule and changes it to Tuesdays from 8 December, a Tuesday. Together
  // the two rules describe the series as it would be after a "following" split.
  EventRule tuesdays = CurrentRules(details)[0];
  tuesdays.id = "r2";
  tuesdays.from_day = "2026-12-08";
  tuesdays.start_date = "2026-12-08";
  tuesdays.rrule = "FREQ=WEEKLY;BYDAY=TU";
  std::vector<EventRule> rules = CurrentRules(details);
  rules.push_back(tuesdays);

  const Zone berlin = Zone::Find("Europe/Berlin");
  const RuleChangeImpact impact =
      RuleChangeImpactOf(details, rules, "2026-12-08", "2026-12-16", berlin);
  // From 8 December only Tuesdays occur, so the exceptions of Monday the 14th and 21st no longer
  // match an occurrence. Those of 30 November and 7 December still belong to the first rule. The
  // moved one counts by its planned day, the 21st, not by the 22nd it was moved to.
  EXPECT_EQ(impact.dropped,
            (std::vector<DroppedException>{{"2026-12-14", false}, {"2026-12-21", false}}));
  // The same days as a set, in the form a caller needs for p_drop_days.
  EXPECT_EQ(impact.DropDays(), (std::set<std::string>{"2026-12-14", "2026-12-21"}));
  // The change begins on 8 December, before the 16th given as the day to compare with, so its
  // first day is reported as lying in the past.
  EXPECT_EQ(impact.past_from, "2026-12-08");

  // A change from the 17th lies after the 16th and reports no past day.
  EXPECT_FALSE(RuleChangeImpactOf(details, rules, "2026-12-17", "2026-12-16", berlin).past_from);
  // The same rules again drop nothing.
  EXPECT_TRUE(RuleChangeImpactOf(details, CurrentRules(details), std::nullopt, "2026-12-16", berlin)
                  .dropped.empty());

  // Sending the change with those drop days removes the dropped exceptions.
  const json changed = Apply("event_rule_set",
                             {{"p_mode", "following"},
                              {"p_rule_id", "r2"},
                              {"p_from_day", "2026-12-08"},
                              {"p_start_date", "2026-12-08"},
                              {"p_rrule", "FREQ=WEEKLY;BYDAY=TU"},
                              {"p_drop_days", {"2026-12-14", "2026-12-21"}}},
                             details);
  // The exceptions of 30 November and 7 December stay, since their days are not in p_drop_days.
  EXPECT_EQ(changed["exceptions"].size(), 2u);
  // Neither rule has an end here, and the event-level rrule stays that of the first rule. In the
  // split test above, where the first rule was bounded by COUNT, the later rule's was taken.
  EXPECT_EQ(changed["rrule"], "FREQ=WEEKLY;BYDAY=MO");
}

// Each message names the argument at fault, so a case is written to be valid up to the one thing
// it tests. For "all" and "following", for instance, arguments are added one at a time until the
// next missing one is reported.
TEST(EventEffectsTest, RefusesMalformedArguments) {
  // All cases run on the daily meeting, whose single implied rule has the id "". That is why an
  // edit of "" gets as far as checking its other arguments, while "nope" finds no rule. An
  // argument the procedure does not know, such as p_force, is refused and not ignored.
  const struct {
    const char* procedure;
    json args;
    const char* error;
  } kCases[] = {
      {"cancel_event_instance", json::object(), "BAD_ARG:p_original_start"},
      {"cancel_event_instance",
       {{"p_original_start", "2026-12-02T09:00:00Z"}, {"p_original_date", "2026-12-02"}},
       "BAD_ARG:p_original_start"},
      {"restore_event_instance", {{"p_original_date", "2026-02-30"}}, "BAD_ARG:p_original_date"},
      {"set_event_instance",
       {{"p_original_date", "2026-12-02"}, {"p_clear", {"colour"}}},
       "BAD_ARG:p_clear"},
      {"set_event_instance",
       {{"p_original_date", "2026-12-02"}, {"p_starts_at", 12}},
       "BAD_ARG:p_starts_at"},
      {"event_rule_set", {{"p_mode", "some"}}, "BAD_ARG:p_mode"},
      {"event_rule_set", {{"p_mode", "edit"}}, "BAD_ARG:p_rule"},
      {"event_rule_set", {{"p_mode", "all"}, {"p_from_day", "2026-12-01"}}, "BAD_ARG:p_rule_id"},
      {"event_rule_set", {{"p_mode", "following"}, {"p_rule_id", "r"}}, "BAD_ARG:p_from_day"},
      // The rule was replaced meanwhile: an edit of it conflicts, it is not a deleted event.
      {"event_rule_set", {{"p_mode", "edit"}, {"p_rule", "nope"}}, "CONFLICT:rule_gone"},
      {"event_rule_set",
       {{"p_mode", "all"}, {"p_rule_id", "r"}, {"p_from_day", "2026-12-01"}},
       "BAD_ARG:p_rrule"},
      {"event_rule_set",
       {{"p_mode", "edit"}, {"p_rule", ""}, {"p_rrule", "FREQ=SECONDLY"}},
       "BAD_ARG:p_rrule"},
      {"event_rule_set",
       {{"p_mode", "edit"}, {"p_rule", ""}, {"p_location_text", std::string(501, 'x')}},
       "BAD_ARG:p_location_text"},
      {"set_event_instance",
       {{"p_original_start", "2026-12-02T09:00:00Z"}, {"p_title", std::string(301, 'x')}},
       "BAD_ARG:p_title"},
      // A timed series is keyed by its planned starts.
      {"set_event_instance", {{"p_original_date", "2026-12-02"}}, "BAD_ARG:p_original_date"},
      {"cancel_event_instance", {{"p_original_date", "2026-12-02"}}, "BAD_ARG:p_original_date"},
      {"event_rule_delete", {{"p_rule", ""}, {"p_drop_days", {"someday"}}}, "BAD_ARG:p_drop_days"},
      {"event_rule_delete", {{"p_rule", ""}, {"p_force", true}}, "BAD_ARG:p_force"},
  };
  for (const auto& c : kCases) {
    // The dump is cut to 100 characters because two cases carry texts of 301 and 501 characters.
    SCOPED_TRACE(std::string(c.procedure) + " " + c.args.dump().substr(0, 100));
    const auto result = ApplyPlanningEffect(c.procedure, c.args, DailyMeeting(), kAt);
    // ASSERT ends the whole test at the first case that is wrongly accepted, so the cases after it
    // do not run.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.status().message(), c.error);
  }
}

// Occurrences exist only in a series, and an all-day series is keyed by its days.
TEST(EventEffectsTest, InstanceKeysMustFitTheSeries) {
  // Has neither an rrule nor rules, so it happens once and has no instances to change.
  const json once = {{"starts_at", "2026-12-01T09:00:00Z"}};
  const json all_day = {
      {"is_all_day", true}, {"start_date", "2026-12-17"}, {"rrule", "FREQ=WEEKLY"}};
  // The 24th is a day of the weekly all-day series, so the refusal there is about the kind of key,
  // an instant instead of a date, and not about the day.
  const json start = {{"p_original_start", "2026-12-24T00:00:00Z"}};
  for (const char* procedure :
       {"set_event_instance", "cancel_event_instance", "restore_event_instance"}) {
    SCOPED_TRACE(procedure);
    EXPECT_EQ(ApplyPlanningEffect(procedure, start, once, kAt).status().message(),
              "BAD_ARG:not_recurring");
    EXPECT_EQ(ApplyPlanningEffect(procedure, start, all_day, kAt).status().message(),
              "BAD_ARG:p_original_start");
  }
  // Restoring what is not there, as a resent call does, changes nothing.
  EXPECT_EQ(Apply("restore_event_instance", {{"p_original_date", "2026-12-24"}}, all_day), all_day);
}

// An event holds at most 200 rules and 2 000 exceptions; replacing one at the limit is fine.
TEST(EventEffectsTest, RulesAndExceptionsAreBounded) {
  json details = DailyMeeting();
  details["rules"] = json::array();
  // Rule i governs from 1 December 2026 plus i days, which gives every rule its own day. The last
  // one, r199, begins on 18 June 2027.
  for (int i = 0; i < 200; ++i) {
    EventRule rule;
    rule.id = "r" + std::to_string(i);
    rule.from_day = FormatDay(*ParseDay("2026-12-01") + i * kDay);
    rule.starts_at = FormatInstant(*ParseDay(rule.from_day) + 9 * kHour);
    rule.rrule = "FREQ=DAILY";
    details["rules"].push_back(rule.ToJson());
  }
  // Begins after all 200 rules, so it would replace none of them and become number 201.
  json following = {{"p_mode", "following"},
                    {"p_rule_id", "new"},
                    {"p_from_day", "2028-01-01"},
                    {"p_starts_at", "2028-01-01T09:00:00Z"},
                    {"p_rrule", "FREQ=DAILY"}};
  EXPECT_EQ(ApplyPlanningEffect("event_rule_set", following, details, kAt).status().message(),
            "BAD_ARG:rules");
  following["p_from_day"] = "2027-06-18";  // replaces the last rule
  // The new rule starts on the same day as r199 and takes its place: one out, one in, still 200.
  EXPECT_EQ(Apply("event_rule_set", following, details)["rules"].size(), 200u);

  details = DailyMeeting();
  details["exceptions"] = json::array();
  // One exception a day from 1 January 2027 on, so none falls on 2 December 2026, the day used
  // next.
  for (int i = 0; i < 2000; ++i) {
    details["exceptions"].push_back(
        {{"day", FormatDay(*ParseDay("2027-01-01") + i * kDay)}, {"cancelled", true}});
  }
  // A day without an exception would need entry 2001, so both procedures that can add one must
  // refuse.
  const json next = {{"p_original_start", "2026-12-02T09:00:00Z"}};
  for (const char* procedure : {"set_event_instance", "cancel_event_instance"}) {
    SCOPED_TRACE(procedure);
    EXPECT_EQ(ApplyPlanningEffect(procedure, next, details, kAt).status().message(),
              "BAD_ARG:exceptions");
  }
  const json again = {{"p_original_date", "2027-01-01"}};
  // A date key is refused for a timed series, so the same full list is put on an all-day copy to
  // test the replacement.
  const json all_day_details = [&] {
    json d = details;
    d["is_all_day"] = true;
    d["start_date"] = "2026-12-01";
    return d;
  }();
  // 1 January 2027 already has an exception, so cancelling it again replaces that entry and the
  // limit does not stand in the way.
  EXPECT_EQ(Apply("cancel_event_instance", again, all_day_details)["exceptions"].size(), 2000u);
}

}  // namespace
}  // namespace korvalen::time
