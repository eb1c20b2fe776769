/*
 * Checks how ExpandEvents turns event rows into occurrences, mostly by comparing the list of
 * occurrence keys, which shows at once which occurrences were found, in what order and at which
 * planned start. The cases cover all-day blocks, offset changes, split series, exceptions and
 * events that fall back to a single occurrence. A last test looks at the two helpers the expansion
 * builds on, EffectiveRules and ExceptionDay. Windows and device zones are chosen so that
 * occurrences lie right at an edge.
 */
#include "korvalen/time/event_expansion.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "korvalen/time/event_rules.h"

namespace korvalen::time {
namespace {

using nlohmann::json;

// Dereferences the parse result unchecked, so the text must be a valid instant.
Millis At(const char* text) {
  return *ParseInstant(text);
}

// The title becomes "Event " plus the id, which is what an occurrence shows when no exception
// renames it.
json Event(const char* id, json details) {
  return {{"id", id}, {"title", std::string("Event ") + id}, {"details", std::move(details)}};
}

std::vector<std::string> Keys(const std::vector<EventOccurrence>& occurrences) {
  std::vector<std::string> out;
  for (const auto& o : occurrences) out.push_back(o.occ_key);
  return out;
}

class EventExpansionTest : public ::testing::Test {
 protected:
  // Serves as the device's zone in most tests and, in the time zone test, as the event's zone to
  // compare with.
  const Zone berlin_ = Zone::Find("Europe/Berlin");
};

TEST_F(EventExpansionTest, AllDaySeriesRepeatAsMultiDayBlocksFoundFromTheirFirstDay) {
  // A block of two days, 30 and 31 December, repeated weekly: 6 to 7 January and 13 to 14 January
  // follow.
  const json events = json::array({Event("e", {{"is_all_day", true},
                                               {"start_date", "2026-12-30"},
                                               {"end_date", "2026-12-31"},
                                               {"rrule", "FREQ=WEEKLY"}})});
  // The window runs from 7 January to the last millisecond of the 13th in Berlin.
  const auto occurrences = ExpandEvents(events, LocalMidnight(At("2027-01-07"), berlin_),
                                        LocalMidnight(At("2027-01-14"), berlin_) - 1, {}, berlin_);
  // The first block began on the 6th, before the window, and is found because its second day lies
  // inside. The second is found by its first day.
  ASSERT_EQ(Keys(occurrences), (std::vector<std::string>{"e#2027-01-06", "e#2027-01-13"}));
  // Midnight on 6 January in Berlin is 23:00 UTC on the 5th.
  EXPECT_EQ(FormatInstant(occurrences[0].start), "2027-01-05T23:00:00.000Z");
  // The end is the midnight at which the last day, the 7th, begins, not the one at which it is
  // over.
  EXPECT_EQ(FormatInstant(*occurrences[0].end), "2027-01-06T23:00:00.000Z");
  EXPECT_TRUE(occurrences[0].recurring);
  EXPECT_EQ(occurrences[0].day, "2027-01-06");
  // The rule comes from the event's own fields and has no id to report.
  EXPECT_FALSE(occurrences[0].rule_id.has_value());
}

TEST_F(EventExpansionTest, TimedSeriesKeepTheirZonesWallClockAndShiftForOtherViewers) {
  // 08:00Z is 09:00 in Berlin on 27 March 2026. Summer time begins there on the 29th, inside the
  // window below.
  const json events = json::array({Event("e", {{"starts_at", "2026-03-27T08:00:00Z"},
                                               {"ends_at", "2026-03-27T09:00:00Z"},
                                               {"timezone", "Europe/Berlin"},
                                               {"rrule", "FREQ=DAILY"}})});
  const Zone new_york = Zone::Find("America/New_York");
  const auto occurrences =
      ExpandEvents(events, At("2026-03-28T00:00:00Z"), At("2026-03-30T23:59:59Z"), {}, new_york);
  // From the 29th on, 09:00 in Berlin is 07:00Z. The device is in New York, which must not affect
  // the keys of a timed series.
  ASSERT_EQ(Keys(occurrences),
            (std::vector<std::string>{"e#2026-03-28T08:00:00.000Z", "e#2026-03-29T07:00:00.000Z",
                                      "e#2026-03-30T07:00:00.000Z"}));
  // Moving to summer time shifts the start and the end alike, so the meeting still lasts an hour.
  EXPECT_EQ(*occurrences[1].end - occurrences[1].start, kHour);
  // Seen from New York (already on summer time) on the 28th, the meeting an hour earlier after
  // Berlin's change is marked.
  const Millis now = At("2026-03-28T12:00:00Z");
  // On the 28th nothing has shifted yet: the meeting is at 04:00 in New York.
  EXPECT_EQ(OffsetShiftMinutes(berlin_, new_york, new_york, occurrences[0].start, now), 0);
  // On the 29th the same meeting is at 03:00 in New York, hence minus 60 minutes.
  EXPECT_EQ(OffsetShiftMinutes(berlin_, new_york, new_york, occurrences[1].start, now), -60);

  // Without a known zone the series repeats on plain instants.
  const json floating = json::array({Event("u", {{"starts_at", "2026-03-27T08:00:00Z"},
                                                 {"timezone", "Atlantis/Capital"},
                                                 {"rrule", "FREQ=DAILY;COUNT=3"}})});
  // COUNT runs from the first occurrence and not from the window: 27, 28 and 29 March are the
  // three, and only the last lies inside.
  EXPECT_EQ(Keys(ExpandEvents(floating, At("2026-03-29T00:00:00Z"), At("2026-04-30T00:00:00Z"), {},
                              new_york)),
            (std::vector<std::string>{"u#2026-03-29T08:00:00.000Z"}));
}

TEST_F(EventExpansionTest, SplitSeriesHandOverOnTheSplitDay) {
  // The later rule is listed first, and the two spell their fields differently (fromDay and
  // from_day). Both orders and both spellings have to be accepted.
  const json rules = json::array({
      {{"id", "r2"},
       {"fromDay", "2026-12-10"},
       {"startsAt", "2026-12-10T15:00:00Z"},
       {"endsAt", "2026-12-10T16:00:00Z"},
       {"rrule", "FREQ=DAILY"},
       {"locationText", "Room 2"}},
      {{"id", "r1"},
       {"from_day", "2026-12-01"},
       {"starts_at", "2026-12-01T09:00:00Z"},
       {"rrule", "FREQ=DAILY"}},
  });
  const json events = json::array({Event("e", {{"starts_at", "2026-12-01T09:00:00Z"},
                                               {"timezone", "UTC"},
                                               {"rrule", "FREQ=DAILY"},
                                               {"location_text", "Hall"},
                                               {"rules", rules}})});
  const auto occurrences =
      ExpandEvents(events, At("2026-12-08T00:00:00Z"), At("2026-12-11T23:59:59Z"), {}, berlin_);
  // r1 still has the 9th and r2 begins on the 10th; no day has both times.
  ASSERT_EQ(Keys(occurrences),
            (std::vector<std::string>{"e#2026-12-08T09:00:00.000Z", "e#2026-12-09T09:00:00.000Z",
                                      "e#2026-12-10T15:00:00.000Z", "e#2026-12-11T15:00:00.000Z"}));
  EXPECT_EQ(occurrences[0].rule_id, "r1");
  // r1 has no location, so the event's "Hall" is used, while r2 below brings its own.
  EXPECT_EQ(occurrences[0].location_text, "Hall");
  EXPECT_EQ(occurrences[2].rule_id, "r2");
  EXPECT_EQ(occurrences[2].location_text, "Room 2");

  // The budget is shared by both rules.
  ExpandOptions capped;
  // Four occurrences lie in the window. r1 uses two of the three allowed, which leaves one for r2,
  // so counting per rule would give four.
  capped.cap_per_event = 3;
  EXPECT_EQ(
      ExpandEvents(events, At("2026-12-08T00:00:00Z"), At("2026-12-11T23:59:59Z"), capped, berlin_)
          .size(),
      3u);
}

TEST_F(EventExpansionTest, ExceptionsCancelMoveAndRenameSingleOccurrences) {
  // The first exception gives only its planned start, from which the day, 2 December, has to be
  // derived. The second names its day directly.
  const json exceptions = json::array({
      {{"original_start", "2026-12-02T09:00:00Z"}, {"cancelled", true}},
      {{"day", "2026-12-03"},
       {"cancelled", false},
       {"starts_at", "2026-12-03T13:00:00Z"},
       {"ends_at", "2026-12-03T13:30:00Z"},
       {"title", "Moved"},
       {"location_text", "Cafe"}},
  });
  const json events = json::array({Event("e", {{"starts_at", "2026-12-01T09:00:00Z"},
                                               {"ends_at", "2026-12-01T10:00:00Z"},
                                               {"timezone", "UTC"},
                                               {"rrule", "FREQ=DAILY;COUNT=4"},
                                               {"exceptions", exceptions}})});
  const Millis from = At("2026-12-01T00:00:00Z");
  const Millis to = At("2026-12-31T00:00:00Z");
  auto occurrences = ExpandEvents(events, from, to, {}, berlin_);
  ASSERT_EQ(occurrences.size(), 3u) << "the cancelled one is left out";
  // The key keeps the planned 09:00 although the occurrence now starts at 13:00, so it can still
  // be addressed after a move.
  EXPECT_EQ(occurrences[1].occ_key, "e#2026-12-03T09:00:00.000Z");
  EXPECT_EQ(FormatInstant(occurrences[1].start), "2026-12-03T13:00:00.000Z");
  EXPECT_EQ(FormatInstant(*occurrences[1].end), "2026-12-03T13:30:00.000Z");
  EXPECT_EQ(occurrences[1].title, "Moved");
  EXPECT_EQ(occurrences[1].location_text, "Cafe");
  // The 4th has no exception, so the event's title shows, not the one given to the 3rd.
  EXPECT_EQ(occurrences[2].title, "Event e");

  ExpandOptions options;
  options.with_cancelled = true;
  occurrences = ExpandEvents(events, from, to, options, berlin_);
  // With cancelled ones included, all four of COUNT=4 appear and the cancelled one keeps its place
  // in the order.
  ASSERT_EQ(occurrences.size(), 4u);
  EXPECT_TRUE(occurrences[1].cancelled);

  // Rows from the Backend's exception list stand in for the event's own on the same day.
  const json listed = json::array(
      {{{"item_id", "e"}, {"original_start", "2026-12-03T09:00:00Z"}, {"cancelled", true}},
       {{"item_id", "other"}, {"original_start", "2026-12-04T09:00:00Z"}, {"cancelled", true}}});
  // Resets with_cancelled, so that cancelled occurrences are left out again.
  options = {};
  options.exceptions = &listed;
  // The listed cancellation replaces the event's own move on the 3rd, while its own cancellation
  // of the 2nd still holds. The row for "other" leaves the 4th alone.
  EXPECT_EQ(Keys(ExpandEvents(events, from, to, options, berlin_)),
            (std::vector<std::string>{"e#2026-12-01T09:00:00.000Z", "e#2026-12-04T09:00:00.000Z"}));
}

TEST_F(EventExpansionTest, SingleEventsBrokenRulesAndEventsWithoutStart) {
  // One row for each way an event can reach or miss the window: running into it, covering it with
  // its last day, a rule that cannot be evaluated, no start at all, and a series that passes
  // midnight.
  const json events = json::array({
      Event("single", {{"starts_at", "2026-12-05T22:00:00Z"}, {"ends_at", "2026-12-06T01:00:00Z"}}),
      Event("allday",
            {{"is_all_day", true}, {"start_date", "2026-12-04"}, {"end_date", "2026-12-06"}}),
      Event("broken", {{"starts_at", "2026-12-06T10:00:00Z"}, {"rrule", "FREQ=SELDOM"}}),
      Event("nostart", {{"rrule", "FREQ=DAILY"}}),
      Event("overnight", {{"starts_at", "2026-12-01T23:00:00Z"},
                          {"ends_at", "2026-12-02T01:00:00Z"},
                          {"timezone", "UTC"},
                          {"rrule", "FREQ=DAILY"}}),
  });
  // The window opens at midnight UTC on the 6th (01:00 in Berlin).
  const auto occurrences =
      ExpandEvents(events, At("2026-12-06T00:00:00Z"), At("2026-12-06T23:59:59Z"), {}, berlin_);
  // "nostart" is missing, having no start to place it by. The overnight series appears twice,
  // since the occurrence that began on the 5th lasts until 01:00 on the 6th.
  EXPECT_EQ(Keys(occurrences), (std::vector<std::string>{"single", "allday", "broken",
                                                         "overnight#2026-12-05T23:00:00.000Z",
                                                         "overnight#2026-12-06T23:00:00.000Z"}));
  // The broken rule cannot be evaluated, so the event appears once at its own start and under its
  // plain id.
  EXPECT_FALSE(occurrences[2].recurring);
  // The day is the first day of the event, even though the window touches only its last.
  EXPECT_EQ(occurrences[1].day, "2026-12-04");
}

TEST(EventRulesTest, EffectiveRulesAndExceptionDays) {
  // Kathmandu is 5 hours 45 minutes ahead of UTC, so 23:30Z on the 16th is 05:15 on the 17th
  // there.
  const json implicit = {{"starts_at", "2026-12-16T23:30:00Z"},
                         {"timezone", "Asia/Kathmandu"},
                         {"rrule", "FREQ=WEEKLY"}};
  const auto rules = EffectiveRules(implicit);
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].id, "");
  EXPECT_EQ(rules[0].from_day, "2026-12-17") << "the start's day in the event's zone";
  // A start without an rrule makes no rule, which ExpandEvents takes as a single event.
  EXPECT_TRUE(EffectiveRules({{"starts_at", "2026-12-16T23:30:00Z"}}).empty());
  EXPECT_TRUE(EffectiveRules({{"rules", json::array({{{"id", "x"}, {"from_day", "2026-12-01"}}})},
                              {"rrule", "FREQ=DAILY"}})
                  .empty())
      << "rules without a start are ignored";

  // An explicit day wins over the original date, and that date is taken as it stands. A planned
  // start is converted to the zone's day: 20:00Z is 01:45 the next day in Kathmandu, while an
  // unknown zone gives the UTC day. With none of them the result is empty, and IndexExceptions
  // discards such rows.
  const struct {
    json exception;
    const char* zone;
    const char* day;
  } kDays[] = {
      {{{"day", "2026-12-01"}, {"original_date", "2026-12-02"}}, "UTC", "2026-12-01"},
      {{{"originalDate", "2026-12-02"}}, "UTC", "2026-12-02"},
      {{{"original_start", "2026-12-16T20:00:00Z"}}, "Asia/Kathmandu", "2026-12-17"},
      {{{"original_start", "2026-12-16T20:00:00Z"}}, "Nowhere/Else", "2026-12-16"},
      {{{"cancelled", true}}, "UTC", ""},
  };
  for (const auto& c : kDays) {
    SCOPED_TRACE(c.exception.dump());
    EXPECT_EQ(ExceptionDay(c.exception, c.zone), c.day);
  }
}

}  // namespace
}  // namespace korvalen::time
