/*
 * Exercises splitting a repeating event at a day and ending it before one. Each test builds JSON
 * details, calls SplitSeriesAt or EndSeriesBefore and checks the returned change. Several then
 * pass that change to ApplyEventRuleSet and expand the result, so they also verify which
 * occurrences remain.
 */
#include "korvalen/time/event_series.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "korvalen/time/event_expansion.h"

namespace korvalen::time {
namespace {

using nlohmann::json;

// Dereferences unchecked, so the text must be a parseable instant.
Millis At(const char* text) {
  return *ParseInstant(text);
}

// Wraps the details as a single event with id "e", so the keys read "e#" plus the start instant,
// or plus the day for an all-day event.
std::vector<std::string> Keys(const json& details, const char* from, const char* to) {
  std::vector<std::string> keys;
  const json events = json::array({{{"id", "e"}, {"details", details}}});
  for (const auto& o : ExpandEvents(events, At(from), At(to), {}, Zone::Utc())) {
    keys.push_back(o.occ_key);
  }
  return keys;
}

// The two rules differ in hour, so a key shows which one produced it: 09:00 is r1, 14:00 is r2.
json TwoRules() {
  return {{"starts_at", "2026-12-01T09:00:00Z"},
          {"timezone", "UTC"},
          {"rrule", "FREQ=DAILY"},
          {"rules", json::array({{{"id", "r1"},
                                  {"from_day", "2026-12-01"},
                                  {"starts_at", "2026-12-01T09:00:00Z"},
                                  {"rrule", "FREQ=DAILY"}},
                                 {{"id", "r2"},
                                  {"from_day", "2026-12-10"},
                                  {"starts_at", "2026-12-10T14:00:00Z"},
                                  {"rrule", "FREQ=DAILY"},
                                  {"location_text", "Room 2"}}})}};
}

// Moving a Monday series to Tuesdays from the 15th drops the exception of Monday the 21st.
TEST(EventSeriesTest, SplittingTakesTheRuleInForceFromTheSplitDay) {
  // With no "rules" array, the series is read as one implicit rule starting on 2026-12-07.
  json details = {{"starts_at", "2026-12-07T09:00:00Z"},
                  {"timezone", "Europe/Berlin"},
                  {"rrule", "FREQ=WEEKLY"},
                  {"exceptions", json::array({{{"day", "2026-12-21"}, {"cancelled", true}},
                                              {{"day", "2026-12-14"}, {"title", "Kept"}}})}};
  const auto split = SplitSeriesAt(
      details, "2026-12-15", {"2026-12-15T10:00:00Z", std::nullopt, std::nullopt, std::nullopt},
      "r-new", "2026-12-16", Zone::Utc());
  ASSERT_TRUE(split.has_value());
  EXPECT_EQ(split->change.mode, "following");
  EXPECT_EQ(split->change.from_day, "2026-12-15");
  // The new times carry no recurrence, so it is copied from the rule governing the 15th.
  EXPECT_EQ(split->change.rrule, "FREQ=WEEKLY");
  // From the 15th the series falls on the 15th, 22nd and 29th, so the 21st has no occurrence left
  // to attach to. The 14th lies before the split and stays.
  EXPECT_EQ(split->change.drop_days, (std::set<std::string>{"2026-12-21"}));
  // The change starts on the 15th, before today, the 16th, so it touches the past.
  EXPECT_EQ(split->impact.past_from, "2026-12-15");

  // Without rules or an rrule there is no series to split, hence nullopt.
  EXPECT_FALSE(SplitSeriesAt({{"starts_at", "2026-12-07T09:00:00Z"}}, "2026-12-15", {}, "r",
                             "2026-12-16", Zone::Utc()));
}

// Cancelling "this and following" on the first occurrence after a split ends the earlier rule.
TEST(EventSeriesTest, EndingOnASplitDayEndsTheEarlierRule) {
  const json details = TwoRules();
  // r2 starts on the very day being cancelled, so nothing of it would remain. The code looks up
  // the rule in force on the 9th, r1, and ends that one instead.
  const auto end = EndSeriesBefore(details, "2026-12-10", At("2026-12-10T14:00:00Z"), "r-new",
                                   "2026-12-16", Zone::Utc());
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->change.from_day, "2026-12-01");
  // The cut is midnight of the 10th less one second. Cutting at the planned 14:00 would let r1
  // produce a 09:00 occurrence on the 10th.
  EXPECT_EQ(end->change.rrule, "FREQ=DAILY;UNTIL=20261209T235959Z");
  // Today is well after from_day, yet ending a series clears past_from.
  EXPECT_FALSE(end->impact.past_from.has_value());
  const auto after = ApplyEventRuleSet(details, end->change);
  ASSERT_TRUE(after.ok());
  // The window runs past the 10th so that a surviving r2 would show up here.
  EXPECT_EQ(Keys(*after, "2026-12-08T00:00:00Z", "2026-12-12T00:00:00Z"),
            (std::vector<std::string>{"e#2026-12-08T09:00:00.000Z", "e#2026-12-09T09:00:00.000Z"}));

  // Ending later within a rule keeps the earlier occurrences of that rule.
  const auto later = EndSeriesBefore(details, "2026-12-12", At("2026-12-12T14:00:00Z"), "r-new",
                                     "2026-12-16", Zone::Utc());
  ASSERT_TRUE(later.has_value());
  // r2 began on the 10th, so it governs the 12th itself and ends one second before the planned
  // 14:00.
  EXPECT_EQ(later->change.rrule, "FREQ=DAILY;UNTIL=20261212T135959Z");
  EXPECT_EQ(later->change.location_text, "Room 2");
  const auto kept = ApplyEventRuleSet(details, later->change);
  // r1 starts before the changed rule, so it is left alone and still supplies the 9th.
  EXPECT_EQ(Keys(*kept, "2026-12-09T00:00:00Z", "2026-12-14T00:00:00Z"),
            (std::vector<std::string>{"e#2026-12-09T09:00:00.000Z", "e#2026-12-10T14:00:00.000Z",
                                      "e#2026-12-11T14:00:00.000Z"}));
}

// A Tuesday occurrence dragged "and following" to the Monday before: the new rule starts on that
// Monday, so the dropped occurrence is not lost before the rule's first day.
TEST(EventSeriesTest, DraggingAndFollowingToAnEarlierDay) {
  const json details = {{"starts_at", "2026-12-01T08:00:00Z"},
                        {"ends_at", "2026-12-01T09:00:00Z"},
                        {"timezone", "Europe/Berlin"},
                        {"rrule", "FREQ=WEEKLY"}};
  // The split day is Tuesday the 15th, but the new start falls on the 14th in Berlin; the earlier
  // day becomes from_day.
  const auto split = SplitSeriesAt(
      details, "2026-12-15",
      {"2026-12-14T08:00:00.000Z", "2026-12-14T09:00:00.000Z", std::nullopt, std::nullopt}, "r-new",
      "2026-12-10", Zone::Utc());
  ASSERT_TRUE(split.has_value());
  EXPECT_EQ(split->change.from_day, "2026-12-14");
  const auto after = ApplyEventRuleSet(details, split->change);
  ASSERT_TRUE(after.ok());
  // The old Tuesdays stop after the 8th, and the new rule continues on Mondays from the 14th.
  EXPECT_EQ(Keys(*after, "2026-12-01T00:00:00Z", "2026-12-31T23:59:59Z"),
            (std::vector<std::string>{"e#2026-12-01T08:00:00.000Z", "e#2026-12-08T08:00:00.000Z",
                                      "e#2026-12-14T08:00:00.000Z", "e#2026-12-21T08:00:00.000Z",
                                      "e#2026-12-28T08:00:00.000Z"}));
}

// Cancelling "this and following" in an all-day series ends it the day before and drops the
// exceptions after.
TEST(EventSeriesTest, CancellingFollowingInAnAllDaySeries) {
  const json details = {
      {"is_all_day", true},
      {"start_date", "2026-12-03"},
      {"end_date", "2026-12-04"},
      {"rrule", "FREQ=WEEKLY"},
      {"exceptions", json::array({{{"day", "2026-12-10"}, {"title", "Kept"}},
                                  {{"day", "2026-12-24"}, {"cancelled", true}}})}};
  // For an all-day event the planned start is ignored; the cut is taken from midnight of the day
  // argument.
  const auto end = EndSeriesBefore(details, "2026-12-17", At("2026-12-17T00:00:00Z"), "r-new",
                                   "2026-12-16", Zone::Utc());
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->change.rrule, "FREQ=WEEKLY;UNTIL=20261216T235959Z");
  // Occurrences remain on the 3rd and 10th only, so the exception on the 24th goes and the one on
  // the 10th stays.
  EXPECT_EQ(end->change.drop_days, (std::set<std::string>{"2026-12-24"}));
  const auto after = ApplyEventRuleSet(details, end->change);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(Keys(*after, "2026-12-01T00:00:00Z", "2027-01-31T00:00:00Z"),
            (std::vector<std::string>{"e#2026-12-03", "e#2026-12-10"}));
  EXPECT_EQ((*after)["exceptions"].size(), 1u);
}

// COUNT is removed before UNTIL is added, since a recurrence rule may not carry both. UNTIL holds
// the event's wall clock despite its Z suffix: 08:00Z is 09:00 in Berlin in December, and one
// second less gives 08:59:59.
TEST(EventSeriesTest, EndingACountedSeriesInItsZone) {
  const json details = {{"starts_at", "2026-12-01T08:00:00Z"},
                        {"timezone", "Europe/Berlin"},
                        {"rrule", "FREQ=DAILY;COUNT=30"}};
  const auto end = EndSeriesBefore(details, "2026-12-05", At("2026-12-05T08:00:00Z"), "r-new",
                                   "2026-12-16", Zone::Utc());
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->change.rrule, "FREQ=DAILY;UNTIL=20261205T085959Z");
}

}  // namespace
}  // namespace korvalen::time
