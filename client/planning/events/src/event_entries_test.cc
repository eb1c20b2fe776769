/*
 * Checks which entries the list, the grid and the card give for hand-made rows, in what order and
 * with what times. Grid and List repeat the steps of a caller: collect the events, expand them
 * over a window, and build entries from the same set. Instants are written in UTC, so midnight in
 * Berlin's winter time reads 23:00Z of the day before, and a fixed `now` is handed in wherever the
 * result depends on one.
 */
#include "korvalen/events/event_entries.h"

#include <gtest/gtest.h>

#include "events_test_support.h"

#include "korvalen/events/event_form.h"

namespace korvalen::events::testing {
namespace {

// `calendars` become event-folder parents, the kind CollectEvents reads; without them the event
// counts as being in no calendar.
model::ItemRow Row(const std::string& id, const std::string& type, const std::string& title,
                   json details, std::vector<std::string> calendars = {}) {
  model::ItemRow row;
  row.id = id;
  row.type = type;
  row.title = title;
  row.my_level = model::AccessLevel::kOwner;
  row.details = std::move(details);
  for (const std::string& c : calendars) row.parents.push_back({.id = c, .type = "event_folder"});
  return row;
}

Viewpoint Berlin(const char* now) {
  return {At(now), time::Zone::Find("Europe/Berlin"), time::Zone::Find("Europe/Berlin")};
}

// Expands directly, without EventExpansions, and starts with an empty deadline cache, so no test
// sees what another left.
json Grid(const std::vector<model::ItemRow>& rows, Millis from, Millis to, const Viewpoint& at,
          const std::set<std::string>& off = {}) {
  const EventSet events = CollectEvents(rows);
  const auto occurrences =
      time::ExpandEvents(events.rows, from, to, GridExpandOptions(), at.device);
  time::DueSummaryCache cache;
  return GridEntries(events, occurrences, rows, off, from, to, at, cache)["entries"];
}

// Gives the whole answer because the horizon is checked too. `all` has to steer both the window
// and the options, as the two belong together.
json List(const std::vector<model::ItemRow>& rows, const Viewpoint& at, ListRequest request = {}) {
  const EventSet events = CollectEvents(rows);
  const ListWindow window = ListWindowOf(events, request.all, at);
  const auto occurrences = time::ExpandEvents(events.rows, window.from, window.to,
                                              ListExpandOptions(request.all), at.device);
  time::DueSummaryCache cache;
  return ListEntries(events, occurrences, rows, request, window, at, cache);
}

// A weekly all-day block of two days (Wednesday and Thursday) is found on the Thursday of a
// window that begins after its first day, and drawn to the midnight after its last day.
TEST(EventEntriesTest, MultiDayBlockThatBeganBeforeTheWindowIsDrawn) {
  const Viewpoint at = Berlin("2027-01-01T10:00:00Z");
  const std::vector<model::ItemRow> rows = {Row("e1", "event", "Retreat",
                                                {{"is_all_day", true},
                                                 {"start_date", "2026-12-30"},
                                                 {"end_date", "2026-12-31"},
                                                 {"rrule", "FREQ=WEEKLY"}})};
  // The window runs from the start of 7 January to the start of 10 January in Berlin, while the
  // block of 30 December comes round on the 6th, a day before it.
  const json entries = Grid(rows, At("2027-01-06T23:00:00Z"), At("2027-01-09T23:00:00Z"), at);
  ASSERT_EQ(entries.size(), 1u) << entries.dump();
  EXPECT_EQ(entries[0]["occKey"], "e1#2027-01-06");
  EXPECT_EQ(entries[0]["start"], At("2027-01-05T23:00:00Z"));
  EXPECT_EQ(entries[0]["end"], At("2027-01-07T23:00:00Z"));
  EXPECT_EQ(entries[0]["allDay"], true);
  EXPECT_EQ(entries[0]["recurring"], true);
}

TEST(EventEntriesTest, ListMergesDeadlinesAndBirthdaysByMomentTasksFirst) {
  const Viewpoint at = Berlin("2026-12-18T10:00:00Z");
  // "past" has no end and so is over at its start, three hours before now; "t-done" is due on a
  // listed day but closed.
  const std::vector<model::ItemRow> rows = {
      Row("ev", "event", "Dentist",
          {{"starts_at", "2026-12-19T08:00:00.000Z"},
           {"ends_at", "2026-12-19T09:00:00.000Z"},
           {"timezone", "Europe/Berlin"}}),
      Row("past", "event", "Over", {{"starts_at", "2026-12-18T07:00:00.000Z"}}),
      Row("t-same", "task", "Prepare",
          {{"status", "todo"}, {"due_at", "2026-12-19T08:00:00.000Z"}}),
      Row("t-later", "task", "Send", {{"status", "todo"}, {"due_date", "2026-12-20"}}),
      Row("t-late", "task", "Overdue", {{"status", "todo"}, {"due_date", "2026-12-10"}}),
      Row("t-done", "task", "Closed", {{"status", "done"}, {"due_date", "2026-12-19"}}),
      Row("c", "contact", "Ann", {{"birthday", "1990-12-19"}}),
  };
  const json answer = List(rows, at);
  std::vector<std::string> order;
  for (const json& e : answer["entries"]) {
    if (e["day"] > "2026-12-21") break;  // birthdays of later years follow
    order.push_back(e["id"]);
  }
  // The overdue task stands at today's midnight, the birthday at the midnight beginning the 19th.
  // "t-same" and "ev" share 08:00Z, where rank puts the task first.
  EXPECT_EQ(order, (std::vector<std::string>{"t-late", "c", "t-same", "ev", "t-later"}));
  const json& late = answer["entries"][0];
  EXPECT_EQ(late["overdue"], true);
  EXPECT_EQ(late["day"], "2026-12-18");
  const json& bday = answer["entries"][1];
  EXPECT_EQ(bday["kind"], "bday");
  EXPECT_EQ(bday["age"], 36);
  EXPECT_EQ(answer["horizon"], At("2026-12-31T22:59:59.999Z"));

  ListRequest all;
  all.all = true;
  const json everything = List(rows, at, all)["entries"];
  EXPECT_TRUE(std::any_of(everything.begin(), everything.end(), [](const json& e) {
    return e["id"] == "past";
  })) << "ended events are listed with all";
}

TEST(EventEntriesTest, BirthdaysOnTheLastDayOfFebruaryAndAgesAfter1900Only) {
  const Viewpoint at = Berlin("2026-12-18T10:00:00Z");
  const std::vector<model::ItemRow> rows = {
      Row("leap", "contact", "Leap", {{"birthday", "2000-02-29"}}),
      Row("old", "contact", "Old", {{"birthday", "1900-03-01"}}),
  };
  // 2027 has no 29 February, so that birthday falls on the 28th; 2028 has one. The birth year 1900
  // gives a null age instead of 127.
  struct Case {
    const char* id;
    const char* day;
    json age;
  } cases[] = {
      {"leap", "2027-02-28", 27}, {"leap", "2028-02-29", 28}, {"old", "2027-03-01", nullptr}};
  const json entries = List(rows, at)["entries"];
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.day);
    // Matched by day as well, since the 24 months of the list hold two birthdays of each contact.
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const json& e) {
      return e["id"] == c.id && e["day"] == c.day;
    });
    ASSERT_NE(found, entries.end());
    EXPECT_EQ((*found)["age"], c.age);
  }
  const json grid = Grid(rows, At("2027-02-26T23:00:00Z"), At("2027-03-01T23:00:00Z"), at);
  ASSERT_FALSE(grid.empty());
  EXPECT_EQ(grid[0]["id"], "leap");
  EXPECT_EQ(grid[0]["start"], At("2027-02-27T23:00:00Z"));
  EXPECT_EQ(grid[0]["order"], 0);
}

TEST(EventEntriesTest, CalendarsSwitchedOffHideTheirEvents) {
  // With A off, "both" still shows through B; "none" hides only the event outside all calendars.
  // `shown` is in row order.
  struct Case {
    std::set<std::string> off;
    std::vector<std::string> shown;
  } cases[] = {
      {{}, {"work", "loose", "both"}},
      {{"A"}, {"loose", "both"}},
      {{"none"}, {"work", "both"}},
      {{"A", "B"}, {"loose"}},
  };
  const Viewpoint at = Berlin("2026-12-18T10:00:00Z");
  const json timed = {{"starts_at", "2026-12-19T08:00:00.000Z"}, {"timezone", "Europe/Berlin"}};
  const std::vector<model::ItemRow> rows = {Row("work", "event", "W", timed, {"A"}),
                                            Row("loose", "event", "L", timed),
                                            Row("both", "event", "B", timed, {"A", "B"})};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.off));
    ListRequest request;
    request.calendars_off = c.off;
    std::vector<std::string> listed, drawn;
    // Kept in a variable: before C++23, looping over List(...)["entries"] directly would hold a
    // reference into a temporary already destroyed. Grid returns its entries by value and can be
    // looped over as it is.
    const json listing = List(rows, at, request);
    for (const json& e : listing["entries"]) listed.push_back(e["id"]);
    for (const json& e :
         Grid(rows, At("2026-12-18T23:00:00Z"), At("2026-12-19T23:00:00Z"), at, c.off)) {
      drawn.push_back(e["id"]);
    }
    // At equal times the grid sorts by title (B, L, W), not by row order, so both sides are sorted
    // before they are compared.
    std::sort(drawn.begin(), drawn.end());
    std::vector<std::string> shown = c.shown;
    EXPECT_EQ(listed, shown) << "the list keeps the listing's order at equal moments";
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(drawn, shown);
  }
}

// Grid entries: how each kind ends, and the order deadlines first, then start, longer first,
// all-day first.
TEST(EventEntriesTest, GridEndsAndOrder) {
  const Viewpoint at = Berlin("2026-12-18T10:00:00Z");
  const std::vector<model::ItemRow> rows = {
      Row("short", "event", "A short",
          {{"starts_at", "2026-12-19T08:00:00.000Z"}, {"ends_at", "2026-12-19T08:30:00.000Z"}}),
      Row("open", "event", "B open", {{"starts_at", "2026-12-19T08:00:00.000Z"}}),
      Row("day", "event", "C day", {{"is_all_day", true}, {"start_date", "2026-12-19"}}),
      Row("task", "task", "D task",
          {{"status", "todo"}, {"due_at", "2026-12-19T12:00:00.000Z"}, {"timezone", "UTC"}}),
      Row("gone", "event", "E gone",
          {{"starts_at", "2026-12-18T07:00:00.000Z"}, {"status", "cancelled"}}),
  };
  const json entries = Grid(rows, At("2026-12-17T23:00:00Z"), At("2026-12-19T23:00:00Z"), at);
  // The task comes first although it starts last, and ends half an hour after 12:00Z. "gone"
  // starts on the 18th at 07:00Z and "day" at 23:00Z; "open" is drawn for an hour and so precedes
  // "short", which lasts 30 minutes. Only "gone", ending at 08:00Z, is over by 10:00Z.
  struct Want {
    const char* id;
    Millis end;
    bool past;
  } want[] = {{"task", At("2026-12-19T12:30:00Z"), false},
              {"gone", At("2026-12-18T08:00:00Z"), true},
              {"day", At("2026-12-19T23:00:00Z"), false},
              {"open", At("2026-12-19T09:00:00Z"), false},
              {"short", At("2026-12-19T08:30:00Z"), false}};
  ASSERT_EQ(entries.size(), std::size(want)) << entries.dump();
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(want[i].id);
    EXPECT_EQ(entries[i]["id"], want[i].id);
    EXPECT_EQ(entries[i]["end"], want[i].end);
    EXPECT_EQ(entries[i]["past"], want[i].past);
  }
  // The row states no priority; the entry then carries 2.
  EXPECT_EQ(entries[0]["priority"], 2);
  // Cancelled by the event's own status, not by an exception for one occurrence.
  EXPECT_EQ(entries[1]["cancelled"], true);
}

// A daily 09:00 meeting in Berlin seen from New York: in the weeks where only New York has
// moved its clocks the meeting comes an hour later for the viewer; once both have moved, no mark.
TEST(EventEntriesTest, ClockChangeMarkWhenOnlyOneSideChangedClocks) {
  const time::Zone new_york = time::Zone::Find("America/New_York");
  const Viewpoint at{At("2027-03-01T12:00:00Z"), new_york, new_york};
  EventRecord event{.id = "m",
                    .title = "Standup",
                    .details = {{"starts_at", "2027-03-01T08:00:00.000Z"},
                                {"ends_at", "2027-03-01T08:15:00.000Z"},
                                {"timezone", "Europe/Berlin"},
                                {"rrule", "FREQ=DAILY"}}};
  // The card covers 365 days from the start of this series, so the November cases are within it.
  const json occurrences = CardOccurrences(event, at)["occurrences"];
  // Clocks change in New York on 14 March and 7 November 2027, in Berlin on 28 March and 31
  // October. From 14 to 27 March and from 31 October to 6 November only one side has moved, and
  // 09:00 in Berlin is 04:00 in New York instead of 03:00.
  struct Case {
    const char* day;
    int shift;
  } cases[] = {{"2027-03-10", 0}, {"2027-03-14", 60}, {"2027-03-20", 60}, {"2027-03-27", 60},
               {"2027-03-28", 0}, {"2027-04-05", 0},  {"2027-10-31", 60}, {"2027-11-07", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.day);
    const auto found = std::find_if(occurrences.begin(), occurrences.end(),
                                    [&](const json& o) { return o["day"] == c.day; });
    ASSERT_NE(found, occurrences.end());
    EXPECT_EQ((*found)["shift"], c.shift);
    // Told in the event's own zone, so it stays 09:00 through each change of clocks.
    EXPECT_EQ((*found)["zoneTime"], "09:00");
  }
}

TEST(EventEntriesTest, ExpansionsAreKeptPerGenerationAndWindow) {
  const std::vector<model::ItemRow> rows = {
      Row("e", "event", "Daily",
          {{"start_date", "2026-12-01"}, {"is_all_day", true}, {"rrule", "FREQ=DAILY"}})};
  const EventSet events = CollectEvents(rows);
  const time::Zone utc = time::Zone::Utc();
  EventExpansions expansions;
  const Millis from = At("2026-12-10T00:00:00Z");
  const Millis to = At("2026-12-20T00:00:00Z");
  // The checks below compare pointers, not contents: the same pointer means the kept window was
  // given back. `first` stays held throughout, so a new expansion cannot land at its address by
  // chance.
  const auto first = expansions.Expand(7, events, from, to, GridExpandOptions(), utc);
  EXPECT_EQ(expansions.Expand(7, events, from, to, GridExpandOptions(), utc), first);
  EXPECT_NE(expansions.Expand(7, events, from, to + time::kDay, GridExpandOptions(), utc), first);
  EXPECT_NE(expansions.Expand(8, events, from, to, GridExpandOptions(), utc), first);
  // Both results live until the end of the statement, so different pointers mean two expansions.
  EXPECT_NE(expansions.Expand(0, events, from, to, GridExpandOptions(), utc),
            expansions.Expand(0, events, from, to, GridExpandOptions(), utc));
  // 10 to 20 December, both counted: the day that begins exactly at `to` is included.
  EXPECT_EQ(first->size(), 11u);
}

}  // namespace
}  // namespace korvalen::events::testing
