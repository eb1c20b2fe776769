/*
 * Checks due summaries against fixed clocks and zones, both calculated directly and read through
 * DueSummaryCache. The cache tests change one input of the key at a time or overfill the map, and
 * compare with what a fresh calculation gives. The last test counts overdue rows in a list where
 * nearly every row stands for a different reason to count or to be skipped.
 */
#include "korvalen/time/due_summary.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace korvalen::time {
namespace {

using nlohmann::json;

// Dereferences the parse result unchecked, so the text must be a valid instant.
Millis At(const char* text) {
  return *ParseInstant(text);
}

TEST(DueSummaryTest, SummarisesSingleAndRepeatingTasks) {
  const Zone berlin = Zone::Find("Europe/Berlin");
  const Millis now = At("2026-12-16T12:00:00Z");
  // At noon on 16 December the days 14 and 15 are over and 16 is not, which makes two missed. The
  // expected due_at is Berlin's midnight of the 14th, 23:00 UTC on the 13th.
  json missed_twice = {{"due_date", "2026-12-14"}, {"rrule", "FREQ=DAILY"}};
  const struct {
    const char* name;
    json task;
    DueSummary expected;
  } kCases[] = {
      {"no due", {{"status", "todo"}}, {std::nullopt, false, false, 0}},
      {"date-only", {{"due_date", "2026-12-20"}}, {At("2026-12-19T23:00:00Z"), false, false, 0}},
      {"timed",
       {{"due_at", "2026-12-20T08:00:00Z"}, {"timezone", "Europe/Berlin"}},
       {At("2026-12-20T08:00:00Z"), true, false, 0}},
      {"missed twice", missed_twice, {At("2026-12-13T23:00:00Z"), false, true, 2}},
      {"next only",
       {{"due_date", "2026-12-20"}, {"rrule", "FREQ=WEEKLY"}},
       {At("2026-12-19T23:00:00Z"), false, true, 0}},
      {"rule that cannot be parsed",
       {{"due_date", "2026-12-01"}, {"rrule", "EVERY=TUESDAY"}},
       {std::nullopt, false, true, 0}},
      {"closed series",
       {{"due_date", "2026-12-01"}, {"rrule", "FREQ=DAILY"}, {"status", "done"}},
       {std::nullopt, false, true, 0}},
  };
  DueSummaryCache cache;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SummarizeDue(c.task, now, berlin), c.expected);
    EXPECT_EQ(cache.Summarize(c.task, now, berlin), c.expected);
    // For a repeating task the call before this one stored the entry that is read here; single
    // tasks bypass the map and are calculated again.
    EXPECT_EQ(cache.Summarize(c.task, now, berlin), c.expected) << "from the cache";
  }
  EXPECT_EQ(DueSummaryToJson({At("2026-12-13T23:00:00Z"), false, true, 2}),
            json({{"due_at", "2026-12-13T23:00:00.000Z"},
                  {"timed", false},
                  {"recurring", true},
                  {"missed", 2}}));
  EXPECT_EQ(DueSummaryToJson({}),
            json({{"due_at", nullptr}, {"timed", false}, {"recurring", false}, {"missed", 0}}));
}

TEST(DueSummaryTest, CacheFollowsStateMinuteAndDeviceZone) {
  DueSummaryCache cache;
  json task = {{"due_date", "2026-12-16"}, {"rrule", "FREQ=DAILY"}};
  const Zone berlin = Zone::Find("Europe/Berlin");
  const Zone new_york = Zone::Find("America/New_York");
  // Berlin's 16 December is over at 23:00 UTC; New York's five hours later.
  EXPECT_EQ(cache.Summarize(task, At("2026-12-16T22:59:00Z"), berlin).missed, 0);
  EXPECT_EQ(cache.Summarize(task, At("2026-12-16T23:00:00Z"), berlin).missed, 1);
  EXPECT_EQ(cache.Summarize(task, At("2026-12-16T23:00:00Z"), new_york).missed, 0);
  // Both edits change the key, so the entry with one missed occurrence from the same minute and
  // zone is not found again.
  task["occurrences"] = json::array({{{"original_date", "2026-12-16"}, {"status", "done"}}});
  task["settled_until"] = "2026-12-17";
  EXPECT_EQ(cache.Summarize(task, At("2026-12-16T23:00:00Z"), berlin).missed, 0);
}

TEST(DueSummaryTest, CacheStartsOverPastItsCapacityWithoutWrongResults) {
  DueSummaryCache cache;
  const Millis now = At("2026-12-16T12:00:00Z");
  const Zone utc = Zone::Utc();
  std::vector<json> tasks;
  // Each task gets its own due_date and therefore its own key, so no insertion is saved by a
  // repeated task.
  for (int i = 0; i < 2100; ++i) {
    tasks.push_back(
        {{"due_date", FormatDay(At("2026-11-01") + i * kDay)}, {"rrule", "FREQ=MONTHLY;COUNT=3"}});
  }
  for (const json& task : tasks) {
    ASSERT_EQ(cache.Summarize(task, now, utc), SummarizeDue(task, now, utc)) << task.dump();
    ASSERT_LE(cache.size(), DueSummaryCache::kDefaultCapacity);
  }
  // Holds only if the map was emptied on the way: the first insertion beyond the capacity clears
  // it, which leaves at most 2100 minus the capacity at the end. With a capacity of 2000, for
  // example, that would be 100 entries.
  EXPECT_LT(cache.size(), 2100u - DueSummaryCache::kDefaultCapacity + 1);
  // The second pass asks again for tasks whose entries were cleared as well as for those still
  // stored.
  for (const json& task : tasks) {
    ASSERT_EQ(cache.Summarize(task, now, utc), SummarizeDue(task, now, utc)) << task.dump();
  }
}

TEST(DueSummaryTest, OverdueBadgeCountsOpenTasksThatAreLate) {
  const Zone utc = Zone::Utc();
  const Millis now = At("2026-12-16T12:00:00Z");
  const json rows = json::array({
      {{"id", "late"}, {"type", "task"}, {"details", {{"due_date", "2026-12-15"}}}},
      {{"id", "today"}, {"type", "task"}, {"details", {{"due_date", "2026-12-16"}}}},
      {{"id", "done"},
       {"type", "task"},
       {"details", {{"due_date", "2026-12-01"}, {"status", "done"}}}},
      {{"id", "missed"},
       {"type", "task"},
       {"details", {{"due_date", "2026-12-10"}, {"rrule", "FREQ=WEEKLY"}}}},
      {{"id", "upcoming"},
       {"type", "task"},
       {"details", {{"due_date", "2026-12-17"}, {"rrule", "FREQ=DAILY"}}}},
      {{"id", "hidden"}, {"type", "task"}, {"details", {{"due_date", "2026-12-01"}}}},
      {{"id", "me"}, {"type", "task"}, {"details", {{"due_date", "2026-12-01"}}}},
      {{"id", "event"}, {"type", "event"}, {"details", {{"due_date", "2026-12-01"}}}},
      {{"id", "timed"},
       {"type", "task"},
       {"details", {{"due_at", "2026-12-16T11:59:59Z"}, {"timezone", "UTC"}}}},
  });
  DueSummaryCache cache;
  // The three are "late", "missed" (the 10th has passed, the 17th is still ahead) and "timed", due
  // one second before now. "today" does not count because its day is not over at noon.
  EXPECT_EQ(CountOverdueTasks(rows, {"hidden"}, "me", now, utc, cache), 3);
}

}  // namespace
}  // namespace korvalen::time
