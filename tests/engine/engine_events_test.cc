// The event and feed operations of the engine against the real korvalen-server on loopback:
// changes of occurrences, of "this and following" and of whole series made while the server is
// away converge with it once it is back; drops on the grid arrive; the direct mode lists through
// the Backend; subscribed calendars are read through the engine and their events refuse changes
// on the device, before anything is queued.
#include "korvalen/server/rpc/feed_scheduler.h"
#include "korvalen/server/testing/scripted_feed_server.h"
#include "korvalen/time/instant.h"
#include "signed_in_engine_test.h"

namespace korvalen::client {
namespace {

using nlohmann::json;
using server::testing::Ics;
using server::testing::ScriptedFeedServer;

constexpr int64_t kHourMs = 3'600'000;

// Occurrence starts come from the engine in this same unit, milliseconds since the Unix epoch, so
// the two can be compared and shifted by kHourMs directly.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The helpers drive the engine through its named operations, the way the app's screens do, and
// ServerCard goes round it to ask the server itself. A test therefore changes an event through the
// engine, waits or reconnects, and then compares both views.
class EngineEventsTest : public testing::SignedInEngineTest {
 protected:
  EngineEventsTest() {
    // The server may fetch feeds from this one loopback host and port. publisher_ is already built
    // here, because members are constructed before the constructor body runs.
    server_settings_ = [this](server::ServerSettings& s) {
      s.feed_test_allow = {publisher_.HostPort()};
    };
  }

  // A new event through the editor's save, as the create form sends it.
  std::string CreateEvent(const std::string& title, bool all_day, const std::string& day,
                          const std::string& freq, const std::string& start_t = "09:00",
                          const std::string& end_t = "10:00") {
    // Starts from the form the engine gives for a null id and overwrites only what the test sets,
    // so the other fields keep the engine's defaults. Start and end share one day, hence end_t has
    // to be later than start_t.
    json form = Ok("events.form", {{"id", nullptr}});
    form["title"] = title;
    form["allDay"] = all_day;
    form["when"] = {{"startD", day},
                    {"endD", day},
                    {"startT", start_t},
                    {"endT", end_t},
                    {"tz", "Europe/Berlin"}};
    form["repeat"] = {{"freq", freq}, {"interval", 1}, {"until", ""}};
    const json saved = Ok("events.save", form);
    // Empty when the answer carries no id, which the callers can assert on.
    return saved.value("id", "");
  }

  // The card's occurrences that start after now.
  json Upcoming(const std::string& id) {
    // Read afresh from the card on each call. An occurrence of today counts only until its start
    // has passed, so index 0 may be today's or the next one, depending on the hour the test runs.
    json upcoming = json::array();
    const json card = Ok("events.card", {{"id", id}});
    for (const json& occ : card["occurrences"]) {
      if (occ["start"].get<int64_t>() > NowMs()) upcoming.push_back(occ);
    }
    return upcoming;
  }

  json Instance(const std::string& id, const json& occ, const std::string& action,
                int64_t shift = 0) {
    json args = {{"id", id}, {"occKey", occ["occKey"]}, {"action", action}};
    // Only "set" carries times; "cancel" and "restore" name the occurrence by its key alone. An
    // occurrence without an end keeps a null end instead of gaining one.
    if (action == "set") {
      args["start"] = occ["start"].get<int64_t>() + shift;
      args["end"] = occ["end"].is_null() ? json() : json(occ["end"].get<int64_t>() + shift);
    }
    return Ok("events.instance", args);
  }

  // Plans a change of "this and following" and commits it, the dialog confirmed.
  json Following(const std::string& id, const json& occ, const std::string& action,
                 int64_t shift = 0) {
    // Two calls: events.plan works out the change, and its "plan" is handed back unchanged to
    // events.commit. Nothing may alter the series in between. Unlike Instance, a missing end is
    // left out of the arguments here, and "cancelFollowing" sends no times.
    json args = {{"id", id}, {"occKey", occ["occKey"]}, {"action", action}};
    if (action == "editFollowing") {
      args["start"] = occ["start"].get<int64_t>() + shift;
      if (!occ["end"].is_null()) args["end"] = occ["end"].get<int64_t>() + shift;
    }
    const json plan = Ok("events.plan", args);
    return Ok("events.commit", {{"id", id}, {"plan", plan["plan"]}});
  }

  // Needs a running server: server_ is null between server_.reset() and Reconnect(). A body that
  // is not JSON gives a discarded value instead of an exception, so the failure shows up in the
  // caller's expectation.
  json ServerCard(const std::string& id) {
    return json::parse(server_->Rpc("get_card", {{"p_id", id}}, me_.access_token).body, nullptr,
                       false);
  }

  // Gives JSON null when no entry has the key, so a caller can tell "not listed" from "listed as
  // cancelled".
  json ListEntry(const json& listing, const std::string& occ_key) {
    for (const json& entry : listing["entries"]) {
      if (entry["occKey"] == occ_key) return entry;
    }
    return nullptr;
  }

  ScriptedFeedServer publisher_;
};

TEST_F(EngineEventsTest, OfflineChangesOfSeriesConvergeWithTheServer) {
  StartWithCopy();
  // All three series begin in the past, so "this and following" has earlier occurrences that must
  // stay as they were.
  const std::string timed = CreateEvent("Standup", false, DayFromNow(-14), "weekly");
  const std::string all_day = CreateEvent("Shift", true, DayFromNow(-3), "daily");
  const std::string split =
      CreateEvent("Review", false, DayFromNow(-21), "weekly", "14:00", "15:00");
  ASSERT_FALSE(timed.empty());
  ASSERT_FALSE(all_day.empty());
  WaitSent();
  // A series of two rules: from an occurrence a week ahead it repeats two hours later.
  const json split_next = Upcoming(split);
  // Index 1 is used next: for a weekly series the first upcoming occurrence is at most a week
  // away, and this is the one after it.
  ASSERT_GE(split_next.size(), 2u);
  EXPECT_TRUE(Following(split, split_next[1], "editFollowing", 2 * kHourMs).contains("version"));
  WaitSent();
  // The old rule still covers the earlier occurrences at 14:00, and the new one repeats from the
  // chosen occurrence at 16:00.
  ASSERT_EQ(Ok("items.body", {{"id", split}})["details"]["rules"].size(), 2u);

  server_.reset();  // the server is away: everything below is queued
  std::string moved_key;
  int64_t moved_to = 0;
  for (const std::string& id : {timed, all_day}) {
    SCOPED_TRACE(id == timed ? "timed" : "all-day");
    const json next = Upcoming(id);
    // The list is read once, before any change, and used up to index 5. The later calls thus
    // address occurrences by keys taken before the series was split.
    ASSERT_GE(next.size(), 6u);
    // An all-day occurrence has no hour to move, so it shifts by a whole day.
    const int64_t shift = id == timed ? kHourMs : 24 * kHourMs;
    EXPECT_TRUE(Instance(id, next[0], "set", shift).contains("version"));
    Instance(id, next[1], "cancel");
    // Cancelled and then restored while both changes are still queued: the pair has to cancel out,
    // leaving the third occurrence in place.
    Instance(id, next[2], "cancel");
    Instance(id, next[2], "restore");
    EXPECT_TRUE(Following(id, next[3], "editFollowing", shift).contains("version"));
    // Ends the rule that the previous step started. In the timed series that leaves it next[3] and
    // next[4], each an hour later, and adds no third rule.
    EXPECT_TRUE(Following(id, next[5], "cancelFollowing").contains("version"));
    if (id == timed) {
      // An occurrence keeps the key of its original place after it moves, so the old key must find
      // the new start, both offline and after the reconnect.
      moved_key = next[0]["occKey"];
      moved_to = next[0]["start"].get<int64_t>() + shift;
    }
  }
  // The timed series now has two rules; its second goes again.
  const json rules = Ok("items.body", {{"id", timed}})["details"]["rules"];
  ASSERT_EQ(rules.size(), 2u);
  Ok("items.call", {{"fn", "event_rule_delete"},
                    {"args",
                     {{"p_item", timed},
                      {"p_expected_version", nullptr},
                      {"p_rule", rules[1]["id"]},
                      {"p_drop_days", json::array()}}}});
  // Repeat off on the series of two rules.
  json form = Ok("events.form", {{"id", split}});
  EXPECT_EQ(form["rules"], 2);
  // The save gets the edited form together with the form as it was loaded, under "base". Copying
  // before the edits keeps that base untouched.
  json request = form;
  request["base"] = form;
  request["repeat"]["freq"] = "none";
  request["confirm"] = true;
  EXPECT_TRUE(Ok("events.save", request).contains("version"));
  // With the repeat off, both rules go and a single occurrence remains.
  EXPECT_EQ(Ok("events.card", {{"id", split}})["occurrences"].size(), 1u);

  const json listing = Ok("events.list", {{"all", false}});
  const json moved = ListEntry(listing, moved_key);
  ASSERT_FALSE(moved.is_null()) << listing.dump();
  // The server is still away, so this start can only come from the device's own reckoning; the
  // same check is repeated after the reconnect.
  EXPECT_EQ(moved["start"], moved_to);

  Reconnect();
  ASSERT_TRUE(Call("sync.refresh").ok());
  const json cards = Ok("check.cards");
  EXPECT_EQ(cards["problems"], json::array()) << cards.dump();
  // Two rules after the split, less the one deleted offline. Reading it from the server shows that
  // the queued changes arrived in an order that worked.
  EXPECT_EQ(ServerCard(timed)["details"]["rules"].size(), 1u);
  EXPECT_EQ(Ok("events.card", {{"id", split}})["occurrences"].size(), 1u);
  EXPECT_EQ(ListEntry(Ok("events.list", {{"all", false}}), moved_key)["start"], moved_to);
}

TEST_F(EngineEventsTest, DropsOnTheGridArrive) {
  StartWithCopy();
  const std::string daily = CreateEvent("Walk", false, DayFromNow(1), "daily");
  const std::string once = CreateEvent("Dentist", false, DayFromNow(2), "none", "10:00", "11:30");
  WaitSent();
  const json next = Upcoming(daily);
  ASSERT_GE(next.size(), 5u);
  const auto drop = [&](const std::string& id, const json& occ, int64_t shift, const char* mode) {
    json args = {{"id", id},
                 {"occKey", occ["occKey"]},
                 {"kind", "event"},
                 {"start", occ["start"].get<int64_t>() + shift},
                 {"end", occ["end"].get<int64_t>() + shift},
                 {"allDay", false}};
    if (mode) args["mode"] = mode;
    return Ok("events.drop", args);
  };

  // A drop on a series without a mode changes nothing and asks which occurrences are meant. The
  // single exception counted at the end confirms that this first call left no trace.
  EXPECT_EQ(drop(daily, next[0], 3 * kHourMs, nullptr), (json{{"ask", "series"}}));
  EXPECT_TRUE(drop(daily, next[0], 3 * kHourMs, "only").contains("version"));
  json following = drop(daily, next[2], kHourMs, "following");
  // The answer may be a plan still to be committed or the finished change; both are accepted, as
  // long as a version comes out in the end.
  if (following.contains("plan")) {
    following = Ok("events.commit", {{"id", daily}, {"plan", following["plan"]}});
  }
  EXPECT_TRUE(following.contains("version")) << following.dump();
  const json once_occ = Ok("events.card", {{"id", once}})["occurrences"][0];
  EXPECT_TRUE(drop(once, once_occ, 24 * kHourMs, nullptr).contains("version"));
  WaitSent();

  const json daily_card = ServerCard(daily);
  // One exception from the "only" drop and a second rule from the "following" drop: the latter
  // must not be stored as a row of exceptions.
  ASSERT_EQ(daily_card["details"]["exceptions"].size(), 1u) << daily_card.dump();
  EXPECT_EQ(daily_card["details"]["rules"].size(), 2u);
  const json once_card = ServerCard(once)["details"];
  const int64_t starts = *time::ParseInstant(once_card["starts_at"].get<std::string>());
  const int64_t ends = *time::ParseInstant(once_card["ends_at"].get<std::string>());
  EXPECT_EQ(starts, once_occ["start"].get<int64_t>() + 24 * kHourMs);
  // From 10:00 to 11:30 is 90 minutes, or 5,400,000 ms.
  EXPECT_EQ(ends - starts, 90 * 60'000) << "the drop keeps the length";
  EXPECT_EQ(Ok("outbox.state")["failed"], json::array());
}

// Without a device copy the list is read from the Backend with the series' exceptions.
TEST_F(EngineEventsTest, DirectModeListsThroughTheBackend) {
  StartEngine(nullptr);
  const std::string daily = CreateEvent("Yoga", true, DayFromNow(0), "daily");
  const json next = Upcoming(daily);
  ASSERT_GE(next.size(), 3u);
  Instance(daily, next[1], "cancel");
  const std::string cancelled = next[1]["occKey"];

  // A cancelled occurrence is hidden from the normal list but present, and marked, when everything
  // is asked for.
  EXPECT_TRUE(ListEntry(Ok("events.list", {{"all", false}}), cancelled).is_null());
  const json shown = ListEntry(Ok("events.list", {{"all", true}}), cancelled);
  ASSERT_FALSE(shown.is_null());
  EXPECT_EQ(shown["cancelled"], true);
  // The window runs from the first upcoming occurrence to an hour past the start of the third, so
  // the cancelled second one lies well inside it.
  const json grid = Ok("events.grid", {{"from", next[0]["start"]},
                                       {"to", next[2]["start"].get<int64_t>() + kHourMs}});
  // Stays false both when the entry is missing from the grid and when it is there without the
  // cancelled mark.
  bool drawn = false;
  for (const json& entry : grid["entries"]) {
    if (entry["occKey"] == cancelled) drawn = entry["cancelled"] == true;
  }
  EXPECT_TRUE(drawn) << grid.dump();
}

TEST_F(EngineEventsTest, SubscribedCalendarsAndTheirReadOnlyEvents) {
  // Both files hold the same event with the same identifier and time; only the calendar name
  // differs. That is why the preview below reports "same" and one match.
  publisher_.Set("/team.ics", {.body = Ics({{"a@x", "Stand-up", "20270601T100000Z"}}, "Team")});
  publisher_.Set("/moved.ics", {.body = Ics({{"a@x", "Stand-up", "20270601T100000Z"}}, "Moved")});
  StartWithCopy();
  const json subscribed =
      Ok("feeds.subscribe", {{"title", "Team"}, {"url", publisher_.Url("/team.ics")}});
  const std::string calendar = subscribed.value("id", "");
  ASSERT_FALSE(calendar.empty());
  json status = Ok("feeds.status", {{"calendar", calendar}});
  EXPECT_EQ(status["url"], publisher_.Url("/team.ics"));
  // Subscribing alone fetches nothing that counts as a success yet; the test runs the scheduler by
  // hand, and exactly one feed is due.
  EXPECT_EQ(status["ok_at"], nullptr);
  ASSERT_EQ(server_->app().feed_scheduler().RunDue(), 1u);
  status = Ok("feeds.status", {{"calendar", calendar}});
  EXPECT_EQ(status["events"], 1);
  EXPECT_EQ(status["error"], nullptr);

  Ok("feeds.setRefresh", {{"calendar", calendar}, {"hours", 24}});
  EXPECT_EQ(Ok("feeds.status", {{"calendar", calendar}})["refresh_hours"], 24);
  EXPECT_EQ(Call("feeds.setRefresh", {{"calendar", calendar}, {"hours", 5}}).status().message(),
            "BAD_ARG:hours");
  Ok("feeds.refresh", {{"calendar", calendar}});

  const json preview =
      Ok("feeds.preview", {{"calendar", calendar}, {"url", publisher_.Url("/moved.ics")}});
  EXPECT_EQ(preview["ok"], true) << preview.dump();
  EXPECT_EQ(preview["same"], true);
  EXPECT_EQ(preview["matched"], 1);
  EXPECT_EQ(preview["name"], "Moved");
  // Not the user's calendar: the service answers 403.
  EXPECT_EQ(Ok("feeds.preview", {{"calendar", "00000000-0000-4000-8000-000000000000"},
                                 {"url", publisher_.Url("/moved.ics")}}),
            (json{{"ok", false}, {"error", "forbidden"}}));
  Ok("feeds.replace", {{"calendar", calendar}, {"url", publisher_.Url("/moved.ics")}});
  EXPECT_EQ(Ok("feeds.status", {{"calendar", calendar}})["url"], publisher_.Url("/moved.ics"));

  // The server's scheduler created the event, so the device copy learns of it only through a
  // refresh.
  ASSERT_TRUE(Call("sync.refresh").ok());
  const json calendars = Ok("events.calendars");
  ASSERT_EQ(calendars["calendars"].size(), 1u);
  EXPECT_EQ(calendars["calendars"][0]["id"], calendar);
  EXPECT_EQ(calendars["calendars"][0]["feed"], true);

  json listing = Ok("events.list", {{"all", true}});
  ASSERT_EQ(listing["entries"].size(), 1u) << listing.dump();
  const json entry = listing["entries"][0];
  EXPECT_EQ(entry["ext"], true);
  EXPECT_EQ(entry["editable"], false);
  EXPECT_EQ(entry["calendars"], (json{calendar}));
  const std::string id = entry["id"];

  // Changes are refused on the device; nothing is queued.
  json form = Ok("events.form", {{"id", id}});
  EXPECT_EQ(form["editable"], false);
  // The base is taken before the title changes, so the save carries a real edit that has to be
  // refused.
  form["base"] = form;
  form["title"] = "Mine now";
  const std::pair<const char*, json> changes[] = {
      {"events.drop",
       {{"id", id},
        {"occKey", id},
        {"kind", "event"},
        {"start", entry["start"]},
        {"allDay", false}}},
      {"events.save", form},
      {"events.instance", {{"id", id}, {"occKey", id + "#2027-06-01"}, {"action", "cancel"}}},
  };
  for (const auto& [op, args] : changes) {
    SCOPED_TRACE(op);
    EXPECT_EQ(Call(op, args).status().message(), "FORBIDDEN:external");
  }
  // No group in the outbox for this event: the refusals came before queueing, so there is nothing
  // to retry or undo.
  EXPECT_EQ(Ok("outbox.group", {{"item", id}}), nullptr);

  // Switched off, the calendar's events leave the list.
  Ok("events.setCalendarOff", {{"id", calendar}, {"off", true}});
  EXPECT_EQ(Ok("events.calendars")["off"], (json{calendar}));
  // Even "all", which brings back cancelled occurrences, does not bring back a calendar that is
  // switched off.
  EXPECT_EQ(Ok("events.list", {{"all", true}})["entries"], json::array());
}

TEST_F(EngineEventsTest, PreviewWithoutAServiceAsksNothing) {
  // Set before StartEngine, which builds the engine these options are for. The expected answer has
  // the same shape as the refusal for a foreign calendar, so callers handle both alike.
  engine_options_ = [](EngineOptions& options) { options.feed_preview_base = ""; };
  StartEngine(nullptr);
  server_.reset();  // a request would fail for want of the server
  EXPECT_EQ(Ok("feeds.preview", {{"calendar", "c"}, {"url", "https://example.org/a.ics"}}),
            (json{{"ok", false}, {"error", "forbidden"}}));
}

}  // namespace
}  // namespace korvalen::client
