/*
 * Checks how a stored event becomes the editor's JSON form and how an edited form becomes a plan
 * of procedure calls. Most tests build a record, pass it through EventForm, edit the JSON and hand
 * it to PlanEventSave, then compare the planned calls and arguments without running them. The last
 * test covers the occurrence list that CardOccurrences builds. The current moment is fixed and
 * both zones are Berlin, so in these winter dates the form's clock runs one hour ahead of the UTC
 * values in the calls.
 */
#include "korvalen/events/event_form.h"

#include <gtest/gtest.h>

#include "events_test_support.h"

namespace korvalen::events::testing {
namespace {

Viewpoint Berlin(const char* now) {
  return {At(now), time::Zone::Find("Europe/Berlin"), time::Zone::Find("Europe/Berlin")};
}

// Version 4 is the number the save test expects back as p_expected_version.
EventRecord Event(json details) {
  return {
      .id = "e", .version = 4, .title = "Review", .details = std::move(details), .editable = true};
}

// The request the editor sends after changing `edit` in the form it loaded.
json Request(const json& form, const std::function<void(json&)>& edit) {
  json request = form;
  request["base"] = form;
  request["untitled"] = "Untitled";
  // Runs after base is filled in, so the edit changes the request while base keeps the loaded
  // values to compare against.
  edit(request);
  return request;
}

// One hour on a Monday, 10:00 to 11:00 in Berlin, with no repeat rule.
const json kTimed = {{"starts_at", "2026-12-21T09:00:00.000Z"},
                     {"ends_at", "2026-12-21T10:00:00.000Z"},
                     {"timezone", "Europe/Berlin"},
                     {"location_text", "Room 4"}};

TEST(EventFormTest, FormShowsTypedTimesOnTheDeviceClock) {
  const json form = EventForm(Event(kTimed), Berlin("2026-12-18T10:00:00Z"));
  EXPECT_EQ(form["when"], (json{{"startD", "2026-12-21"},
                                {"endD", "2026-12-21"},
                                {"startT", "10:00"},
                                {"endT", "11:00"},
                                {"tz", "Europe/Berlin"}}));
  EXPECT_EQ(form["location"], "Room 4");
  EXPECT_EQ(form["repeat"]["freq"], "none");
  // An empty record gives the form for a new event. 23:30Z on the 18th is already 00:30 on the
  // 19th in Berlin, so the default day has to come from the local date.
  const json fresh = EventForm({}, Berlin("2026-12-18T23:30:00Z"));
  EXPECT_EQ(fresh["when"]["startD"], "2026-12-19");
  EXPECT_EQ(fresh["when"]["startT"], "09:00");
  EXPECT_EQ(fresh["when"]["endT"], "10:00");
  // The form is const, and reading a const json object by key needs the key to exist, so id must
  // be present even though it is null.
  EXPECT_EQ(fresh["id"], nullptr);
}

// Only what changed goes out; an emptied field is cleared.
TEST(EventFormTest, SaveSendsOnlyTheChangedFields) {
  const Viewpoint at = Berlin("2026-12-18T10:00:00Z");
  json repeating = kTimed;
  repeating["rrule"] = "FREQ=WEEKLY;BYDAY=MO";
  // Each case makes one edit and states the complete remaining arguments, so an extra argument
  // fails it just as a missing one does. In "later start", 10:30 in Berlin becomes 09:30Z, and
  // p_ends_at is absent because the end did not change.
  struct Case {
    const char* name;
    json details;
    std::function<void(json&)> edit;
    json want;  // update_event's arguments besides p_id and p_expected_version; null: no call
  } cases[] = {
      {"nothing", kTimed, [](json&) {}, nullptr},
      {"title",
       kTimed,
       [](json& r) { r["title"] = "Final review"; },
       {{"p_title", "Final review"}, {"p_clear", json::array()}}},
      {"empty title takes the untitled text",
       kTimed,
       [](json& r) { r["title"] = " "; },
       {{"p_title", "Untitled"}, {"p_clear", json::array()}}},
      {"place emptied",
       kTimed,
       [](json& r) { r["location"] = ""; },
       {{"p_clear", {"location_text"}}}},
      {"end emptied", kTimed, [](json& r) { r["when"]["endT"] = ""; }, {{"p_clear", {"ends_at"}}}},
      {"later start",
       kTimed,
       [](json& r) { r["when"]["startT"] = "10:30"; },
       {{"p_starts_at", "2026-12-21T09:30:00.000Z"}, {"p_clear", json::array()}}},
      {"status",
       kTimed,
       [](json& r) { r["status"] = "cancelled"; },
       {{"p_status", "cancelled"}, {"p_clear", json::array()}}},
      {"repeat off",
       repeating,
       [](json& r) { r["repeat"]["freq"] = "none"; },
       {{"p_rrule", ""}, {"p_clear", json::array()}}},
      {"repeat on",
       kTimed,
       [](json& r) {
         // Replaces the whole repeat object, so nothing the form held there survives.
         r["repeat"] = {{"freq", "daily"}, {"interval", 2}, {"until", ""}};
       },
       {{"p_rrule", "FREQ=DAILY;INTERVAL=2"}, {"p_clear", json::array()}}},
      {"all day",
       kTimed,
       [](json& r) { r["allDay"] = true; },
       {{"p_is_all_day", true},
        {"p_start_date", "2026-12-21"},
        {"p_end_date", "2026-12-21"},
        {"p_clear", json::array()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The form and the plan use the same record, which leaves the edit as the only difference.
    const EventRecord event = Event(c.details);
    const Result<EventSavePlan> plan =
        PlanEventSave(Request(EventForm(event, at), c.edit), event, "", at);
    ASSERT_TRUE(plan.ok()) << plan.status().message();
    EXPECT_FALSE(plan->ask_series);
    if (c.want.is_null()) {
      EXPECT_TRUE(plan->calls.empty());
      continue;
    }
    ASSERT_EQ(plan->calls.size(), 1u);
    // Works on a copy because id and version are erased before the comparison; the version is
    // checked on its own first.
    json args = plan->calls[0].args;
    EXPECT_EQ(plan->calls[0].fn, "update_event");
    EXPECT_EQ(args["p_expected_version"], 4);
    args.erase("p_id");
    args.erase("p_expected_version");
    EXPECT_EQ(args, c.want);
  }
}

TEST(EventFormTest, SeriesChangesAskFirst) {
  const Viewpoint at = Berlin("2026-12-18T10:00:00Z");
  // The series starts on Tuesday 1 December, before the viewpoint's 18 December, so moving it also
  // touches past occurrences. Its exception cancels a Tuesday still to come.
  json series = kTimed;
  series["starts_at"] = "2026-12-01T09:00:00.000Z";
  series["ends_at"] = "2026-12-01T10:00:00.000Z";
  series["rrule"] = "FREQ=WEEKLY";
  series["exceptions"] = {{{"original_start", "2026-12-22T09:00:00.000Z"}, {"cancelled", true}}};
  const EventRecord event = Event(series);
  const json form = EventForm(event, at);
  // From Tuesdays to Wednesdays: the cancelled Tuesday goes.
  const json later = Request(form, [](json& r) {
    // Both days move together, since an end day before the start day is refused, as the refusal
    // cases below show.
    r["when"]["startD"] = "2026-12-02";
    r["when"]["endD"] = "2026-12-02";
  });

  const Result<EventSavePlan> asked = PlanEventSave(later, event, "", at);
  ASSERT_TRUE(asked.ok());
  EXPECT_TRUE(asked->ask_series);
  EXPECT_TRUE(asked->impact.past_from.has_value());
  // A Wednesday series has no occurrence on Tuesday the 22nd, so that exception has nothing left
  // to apply to.
  ASSERT_EQ(asked->impact.dropped.size(), 1u);
  EXPECT_EQ(asked->impact.dropped[0].day, "2026-12-22");

  // The same edit with confirm added: the schedule still differs from base, but now the plan must
  // hold the call instead of the question.
  json confirmed = later;
  confirmed["confirm"] = true;
  const Result<EventSavePlan> sent = PlanEventSave(confirmed, event, "", at);
  ASSERT_TRUE(sent.ok());
  EXPECT_FALSE(sent->ask_series);
  ASSERT_EQ(sent->calls.size(), 1u);
  EXPECT_EQ(sent->calls[0].args["p_starts_at"], "2026-12-02T09:00:00.000Z");

  // A title alone never asks.
  const Result<EventSavePlan> titled =
      PlanEventSave(Request(form, [](json& r) { r["title"] = "Other"; }), event, "", at);
  ASSERT_TRUE(titled.ok());
  EXPECT_FALSE(titled->ask_series);
}

// A series of two rules edits the rule it shows; the title still goes by update_event.
TEST(EventFormTest, MultiRuleSeriesEditsItsShownRule) {
  const Viewpoint at = Berlin("2026-12-18T10:00:00Z");
  // Rule b takes over from a on 1 December. The viewpoint is later than that, so the form must
  // show b: 14:00Z reads as 15:00, and the place is Hall rather than the event's own.
  const json details = {{"starts_at", "2026-11-02T09:00:00.000Z"},
                        {"timezone", "Europe/Berlin"},
                        {"rrule", "FREQ=WEEKLY"},
                        {"rules",
                         {{{"id", "a"},
                           {"from_day", "2026-11-02"},
                           {"starts_at", "2026-11-02T09:00:00.000Z"},
                           {"rrule", "FREQ=WEEKLY"}},
                          {{"id", "b"},
                           {"from_day", "2026-12-01"},
                           {"starts_at", "2026-12-01T14:00:00.000Z"},
                           {"rrule", "FREQ=WEEKLY"},
                           {"location_text", "Hall"}}}}};
  const EventRecord event = Event(details);
  const json form = EventForm(event, at);
  EXPECT_EQ(form["rules"], 2);
  EXPECT_EQ(form["when"]["startD"], "2026-12-01");
  EXPECT_EQ(form["when"]["startT"], "15:00");
  EXPECT_EQ(form["location"], "Hall");

  json request = Request(form, [](json& r) {
    r["title"] = "Weekly";
    r["location"] = "Lab";
    r["confirm"] = true;
  });
  const Result<EventSavePlan> plan = PlanEventSave(request, event, "", at);
  ASSERT_TRUE(plan.ok()) << plan.status().message();
  // One save splits in two because the title belongs to the event and the place to rule b.
  ASSERT_EQ(plan->calls.size(), 2u);
  EXPECT_EQ(plan->calls[0].fn, "update_event");
  EXPECT_EQ(plan->calls[0].args["p_title"], "Weekly");
  EXPECT_FALSE(plan->calls[0].args.contains("p_location_text"));
  EXPECT_EQ(plan->calls[1].fn, "event_rule_set");
  EXPECT_EQ(plan->calls[1].args["p_mode"], "edit");
  EXPECT_EQ(plan->calls[1].args["p_rule"], "b");
  EXPECT_EQ(plan->calls[1].args["p_from_day"], "2026-12-01");
  EXPECT_EQ(plan->calls[1].args["p_location_text"], "Lab");
  EXPECT_EQ(plan->calls[1].args["p_expected_version"], nullptr);
}

TEST(EventFormTest, NewEventsAndRefusals) {
  const Viewpoint at = Berlin("2026-12-18T10:00:00Z");
  // The form goes in without a base, as there is no stored event to compare with.
  json request = EventForm({}, at);
  request["title"] = "Party";
  request["calendar"] = "cal";
  const Result<EventSavePlan> plan = PlanEventSave(request, {}, "new-id", at);
  ASSERT_TRUE(plan.ok());
  ASSERT_EQ(plan->calls.size(), 2u);
  EXPECT_EQ(plan->calls[0].fn, "create_event");
  EXPECT_EQ(plan->calls[0].args["p_id"], "new-id");
  // The default start is 09:00 in Berlin on the current day, even though the viewpoint is already
  // at 11:00 there.
  EXPECT_EQ(plan->calls[0].args["p_starts_at"], "2026-12-18T08:00:00.000Z");
  EXPECT_EQ(plan->calls[0].args["p_timezone"], "Europe/Berlin");
  EXPECT_FALSE(plan->calls[0].args.contains("p_rrule"));
  // The calendar is linked by a separate call, placed after the creation because it refers to the
  // new id.
  EXPECT_EQ(plan->calls[1].args,
            (json{{"p_from", "new-id"}, {"p_to", "cal"}, {"p_kind", "belongs_to"}}));

  // Each edit breaks one field, and the message must name its path. An end time of 08:00 is valid
  // by itself but lies before the default start of 09:00.
  struct Case {
    std::function<void(json&)> edit;
    const char* error;
  } cases[] = {
      {[](json& r) { r["when"]["startD"] = "soon"; }, "BAD_ARG:when.startD"},
      {[](json& r) { r["when"]["endD"] = "2026-12-01"; }, "BAD_ARG:when.endD"},
      {[](json& r) { r["when"]["startT"] = "25:00"; }, "BAD_ARG:when.startT"},
      {[](json& r) { r["when"]["endT"] = "08:00"; }, "BAD_ARG:when.endT"},
      {[](json& r) { r["when"]["tz"] = "Mars/Base"; }, "BAD_ARG:when.tz"},
      {[](json& r) { r["status"] = "maybe"; }, "BAD_ARG:status"},
      {[](json& r) { r["repeat"]["interval"] = 0; }, "BAD_ARG:repeat.interval"},
      {[](json& r) { r["allDay"] = "yes"; }, "BAD_ARG:allDay"},
  };
  for (const Case& c : cases) {
    // A fresh form for each case keeps earlier breakage out of later ones.
    json bad = EventForm({}, at);
    c.edit(bad);
    SCOPED_TRACE(bad.dump());
    EXPECT_EQ(PlanEventSave(bad, {}, "new-id", at).status().message(), c.error);
  }
}

TEST(EventFormTest, CardListsOccurrencesWithTheirChanges) {
  const Viewpoint at = Berlin("2026-12-18T10:00:00Z");
  // Ten days from the 14th to the 23rd, so index 5 is the 19th and index 6 the 20th.
  json details = {{"is_all_day", true},
                  {"start_date", "2026-12-14"},
                  {"rrule", "FREQ=DAILY;COUNT=10"},
                  {"exceptions",
                   {{{"original_date", "2026-12-19"}, {"cancelled", true}},
                    {{"original_date", "2026-12-20"}, {"title", "Late"}}}}};
  const json card = CardOccurrences(Event(details), at);
  // The cancelled day stays in the list and is only marked, so the count is still ten.
  ASSERT_EQ(card["occurrences"].size(), 10u);
  EXPECT_EQ(card["firstRuleDay"], "2026-12-14");
  EXPECT_EQ(card["occurrences"][5]["cancelled"], true);
  EXPECT_EQ(card["occurrences"][6]["changed"], true);
  EXPECT_EQ(card["occurrences"][6]["title"], "Late");
  EXPECT_EQ(card["occurrences"][0]["zoneTime"], nullptr);
  // Today's all-day occurrence still counts as next, although its day began at midnight and it is
  // now 11:00 in Berlin.
  EXPECT_EQ(card["next"]["day"], "2026-12-18");
}

}  // namespace
}  // namespace korvalen::events::testing
