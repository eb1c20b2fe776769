/*
 * Runs event creation and updates through ApplyPlanningEffect and checks the stored JSON or the
 * exact error text. Meeting and SplitMeeting supply the starting states: a weekly timed event, and
 * the same event split into two dated rules. The tests cover the full set of stored fields,
 * refused arguments, switches between timed and all-day, and which edits of a split series keep
 * its rules. Each call returns new details, so a test can feed one result into the next call.
 */
#include "korvalen/time/event_details.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "korvalen/time/planning_effects.h"

namespace korvalen::time {
namespace {

using nlohmann::json;

// One fixed time for every call keeps the results repeatable.
constexpr const char* kAt = "2026-12-16T05:41:17.123Z";

Result<json> Effect(std::string_view procedure, const json& args, const json& details) {
  return ApplyPlanningEffect(procedure, args, details, kAt);
}

// Starts from null details, so each stored field comes from the arguments or from a default. 1
// December 2026 is a Tuesday and so matches BYDAY=TU.
json Meeting() {
  return *Effect("create_event",
                 {{"p_title", "Stand-up"},
                  {"p_starts_at", "2026-12-01T09:00:00Z"},
                  {"p_ends_at", "2026-12-01T09:15:00Z"},
                  {"p_timezone", "Europe/Berlin"},
                  {"p_rrule", "FREQ=WEEKLY;BYDAY=TU"},
                  {"p_location_text", "Room 1"}},
                 json());
}

// A series split on 2026-12-15 into two dated rules.
json SplitMeeting() {
  // The first rule keeps 09:00 UTC from 1 December and r2 starts at 10:00 UTC on the 15th, also a
  // Tuesday. Both rules are needed to see whether an update drops them.
  return *Effect("event_rule_set",
                 {{"p_item", "e"},
                  {"p_mode", "following"},
                  {"p_rule_id", "r2"},
                  {"p_from_day", "2026-12-15"},
                  {"p_starts_at", "2026-12-15T10:00:00Z"},
                  {"p_ends_at", "2026-12-15T10:15:00Z"},
                  {"p_rrule", "FREQ=WEEKLY;BYDAY=TU"}},
                 Meeting());
}

TEST(EventDetailsTest, CreateWritesEveryFieldOnce) {
  EXPECT_EQ(Meeting(), json::parse(R"({
    "is_all_day": false, "starts_at": "2026-12-01T09:00:00.000Z",
    "ends_at": "2026-12-01T09:15:00.000Z", "start_date": null, "end_date": null,
    "timezone": "Europe/Berlin", "rrule": "FREQ=WEEKLY;BYDAY=TU", "location_text": "Room 1",
    "status": "confirmed", "rules": [], "exceptions": []})"));
  // Sends a zone and an empty rule on purpose: the zone has to be ignored and the rule stored as
  // null, without either being an error.
  const auto all_day = Effect("create_event",
                              {{"p_is_all_day", true},
                               {"p_start_date", "2026-12-30"},
                               {"p_end_date", "2026-12-31"},
                               {"p_timezone", "Europe/Berlin"},
                               {"p_rrule", ""},
                               {"p_status", "cancelled"}},
                              json());
  ASSERT_TRUE(all_day.ok()) << all_day.status().message();
  EXPECT_EQ((*all_day)["timezone"], nullptr);  // an all-day event keeps no zone
  EXPECT_EQ((*all_day)["rrule"], nullptr);
  EXPECT_EQ((*all_day)["status"], "cancelled");
  // A timed event without a zone repeats on plain instants.
  EXPECT_TRUE(Effect("create_event", {{"p_starts_at", "2026-12-01T09:00:00Z"}}, json()).ok());
}

TEST(EventDetailsTest, RefusesWhatCannotBeStored) {
  const json timed = Meeting();
  // Starts on 30 December, so the end date of the 29th in the cases below is one day too early.
  const json all_day =
      *Effect("create_event", {{"p_is_all_day", true}, {"p_start_date", "2026-12-30"}}, json());
  // A rule that is valid at any length: the interval's leading zeros.
  const auto rule_of_length = [](std::size_t length) {
    // The head has 20 characters and the final digit one, so a length of 1000 takes 979 zeros. The
    // interval is 2 at any length, which leaves the length as the only reason to refuse the rule.
    const std::string head = "FREQ=DAILY;INTERVAL=";
    return head + std::string(length - head.size() - 1, '0') + "2";
  };
  const struct {
    const char* procedure;
    json args;
    const json& details;
    const char* code;
  } kCases[] = {
      {"update_event", {{"p_ends_at", "2026-12-01T08:59:59Z"}}, timed, "BAD_ARG:p_ends_at"},
      {"create_event",
       {{"p_starts_at", "2026-12-01T09:00:00Z"}, {"p_ends_at", "2026-11-30T09:00:00Z"}},
       timed,
       "BAD_ARG:p_ends_at"},
      {"update_event", {{"p_end_date", "2026-12-29"}}, all_day, "BAD_ARG:p_end_date"},
      {"update_event", {{"p_timezone", "Mars/Olympus"}}, timed, "BAD_ARG:p_timezone"},
      {"update_event", {{"p_timezone", ""}}, timed, "BAD_ARG:p_timezone"},
      {"update_event",
       {{"p_location_text", std::string(501, 'x')}},
       timed,
       "BAD_ARG:p_location_text"},
      {"update_event", {{"p_rrule", "FREQ=DAILY;garbage"}}, timed, "BAD_ARG:p_rrule"},
      {"update_event", {{"p_rrule", rule_of_length(1001)}}, timed, "BAD_ARG:p_rrule"},
      {"update_event", {{"p_rrule", "FREQ=HOURLY"}}, timed, "BAD_ARG:p_rrule"},
      {"update_event", {{"p_rrule", "FREQ=MINUTELY"}}, timed, "BAD_ARG:p_rrule"},
      {"update_event", {{"p_status", "tentative"}}, timed, "BAD_ARG:p_status"},
      {"update_event", {{"p_is_all_day", "yes"}}, timed, "BAD_ARG:p_is_all_day"},
      {"update_event", {{"p_clear", {"starts_at"}}}, timed, "BAD_ARG:p_clear"},
      {"update_event",
       {{"p_clear", {"rrule"}}, {"p_rrule", "FREQ=DAILY"}},
       timed,
       "BAD_ARG:p_clear"},
      {"create_event", {{"p_clear", {"rrule"}}}, timed, "BAD_ARG:p_clear"},
      {"update_event", {{"p_title", std::string(301, 'x')}}, timed, "BAD_ARG:p_title"},
      // Times of the other kind, and a switch without the new kind's start.
      {"update_event", {{"p_start_date", "2026-12-02"}}, timed, "BAD_ARG:p_start_date"},
      {"update_event", {{"p_starts_at", "2026-12-30T09:00:00Z"}}, all_day, "BAD_ARG:p_starts_at"},
      {"update_event", {{"p_is_all_day", true}}, timed, "BAD_ARG:p_start_date"},
      {"update_event", {{"p_is_all_day", false}}, all_day, "BAD_ARG:p_starts_at"},
  };
  for (const auto& c : kCases) {
    // The arguments are cut to 80 characters because some cases carry texts of hundreds of
    // characters.
    SCOPED_TRACE(std::string(c.procedure) + " " + c.args.dump().substr(0, 80));
    const auto result = Effect(c.procedure, c.args, c.details);
    // Stops the test here on an unexpected success, since the next line reads the error.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.status().message(), c.code);
  }
  // A rule of exactly the longest length is kept.
  EXPECT_TRUE(Effect("update_event", {{"p_rrule", rule_of_length(1000)}}, timed).ok());
}

TEST(EventDetailsTest, SwitchingKindsLeavesNoMixture) {
  // Sends only the new start date; the old times and the zone have to disappear without being
  // cleared by the caller.
  const auto all_day =
      Effect("update_event",
             {{"p_id", "e"}, {"p_is_all_day", true}, {"p_start_date", "2026-12-02"}}, Meeting());
  ASSERT_TRUE(all_day.ok());
  EXPECT_EQ((*all_day)["starts_at"], nullptr);
  EXPECT_EQ((*all_day)["ends_at"], nullptr);
  EXPECT_EQ((*all_day)["timezone"], nullptr);
  EXPECT_EQ((*all_day)["start_date"], "2026-12-02");
  // Switches the result back. The zone was lost in the first switch and has to be sent again,
  // while the location survives both.
  const auto timed = Effect("update_event",
                            {{"p_is_all_day", false},
                             {"p_starts_at", "2026-12-02T08:00:00Z"},
                             {"p_timezone", "Asia/Tokyo"}},
                            *all_day);
  ASSERT_TRUE(timed.ok());
  EXPECT_EQ((*timed)["start_date"], nullptr);
  EXPECT_EQ((*timed)["end_date"], nullptr);
  EXPECT_EQ((*timed)["timezone"], "Asia/Tokyo");
  EXPECT_EQ((*timed)["location_text"], "Room 1");
}

// An edit of a split series that changes what repeats replaces its dated rules; one that changes
// only what does not (the location, the status, the same times again) keeps them.
TEST(EventDetailsTest, UpdatingASplitSeries) {
  const json split = SplitMeeting();
  // Without two rules at the outset, the cases that expect none afterwards would prove nothing.
  ASSERT_EQ(split["rules"].size(), 2u);
  const struct {
    const char* name;
    json args;
    bool keeps_rules;
    json rrule;
  } kCases[] = {
      {"repeat off", {{"p_rrule", ""}}, false, nullptr},
      {"cleared rule", {{"p_clear", {"rrule"}}}, false, nullptr},
      {"new rule", {{"p_rrule", "FREQ=DAILY"}}, false, "FREQ=DAILY"},
      {"new time",
       {{"p_starts_at", "2026-12-01T11:00:00Z"}, {"p_ends_at", "2026-12-01T11:15:00Z"}},
       false,
       "FREQ=WEEKLY;BYDAY=TU"},
      {"new zone", {{"p_timezone", "Asia/Tokyo"}}, false, "FREQ=WEEKLY;BYDAY=TU"},
      {"all-day",
       {{"p_is_all_day", true}, {"p_start_date", "2026-12-01"}},
       false,
       "FREQ=WEEKLY;BYDAY=TU"},
      {"location", {{"p_location_text", "Room 9"}}, true, "FREQ=WEEKLY;BYDAY=TU"},
      {"same start, other spelling",
       {{"p_starts_at", "2026-12-01T10:00:00+01:00"}},
       true,
       "FREQ=WEEKLY;BYDAY=TU"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto after = Effect("update_event", c.args, split);
    // Stops before the result is dereferenced if the update was refused.
    ASSERT_TRUE(after.ok()) << after.status().message();
    // Rules are either all kept or all dropped. The case with the other spelling keeps both,
    // because 10:00+01:00 is the 09:00 UTC already stored.
    EXPECT_EQ((*after)["rules"].size(), c.keeps_rules ? 2u : 0u);
    EXPECT_EQ((*after)["rrule"], c.rrule);
    // Sent again, nothing more changes.
    EXPECT_EQ(*Effect("update_event", c.args, *after), *after);
  }
}

}  // namespace
}  // namespace korvalen::time
