// Subscribed calendars through their procedures and the scheduler, on both stores: events come
// and go with the feed, fetch failures show in the status, external events refuse changes.
#include "feeds/feed_test_support.h"

namespace korvalen::server::testing {
namespace {

using Reply = ScriptedFeedServer::Reply;

// Adds a look at the stored rows to the shared fixture, for checks that the visible events alone
// cannot make.
class FeedProceduresTest : public FeedTest {
 protected:
  // The events' item ids and versions by UID, as stored (hidden ones too).
  std::map<std::string, std::pair<std::string, int64_t>> Stored(const std::string& calendar) {
    // Keyed by UID, so two snapshots can be compared event by event: an equal pair means the same
    // item at the same version.
    std::map<std::string, std::pair<std::string, int64_t>> out;
    for (const Row& r : Sql("SELECT f.uid, i.id, i.version FROM feed_events f JOIN items i ON "
                            "i.id = f.item_id WHERE f.calendar_id = ?",
                            {calendar})) {
      out[r.Text(0)] = {r.Text(1), r.Int(2)};
    }
    return out;
  }
};

TEST_P(FeedProceduresTest, SubscribedEventsAppearAsExternalChildrenOfTheCalendar) {
  auto ann = User("ann");
  publisher().Set("/team.ics", {.body = Ics({{"a@x", "Stand-up"}, {"b@x", "Review"}}, "Team")});
  const std::string calendar = Subscribe(ann, "/team.ics");
  // Before the first fetch the subscription already exists, with the default interval, no success
  // time and no events.
  EXPECT_EQ(FeedStatus(ann, calendar),
            json({{"url", publisher().Url("/team.ics")},
                  {"ok_at", nullptr},
                  {"error", nullptr},
                  {"events", 0},
                  {"refresh_hours", 6}}));
  EXPECT_EQ(Sql("SELECT type FROM items WHERE id = ?", {calendar})[0].Text(0), "event_folder");

  // A new subscription is due at once, because its next fetch is set to the time of subscribing.
  EXPECT_EQ(Fetch(), 1u);
  const json status = FeedStatus(ann, calendar);
  EXPECT_EQ(status["ok_at"], "2026-12-16T06:00:00.000Z");
  EXPECT_EQ(status["error"], nullptr);
  EXPECT_EQ(status["events"], 2);
  const auto events = Events(ann, calendar);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events.at("a@x")["title"], "Stand-up");
  for (const auto& [uid, row] : events) {
    SCOPED_TRACE(uid);
    // This mark is what sets a feed's event apart from one the user made.
    EXPECT_EQ(row["details"]["ext"], true);
    EXPECT_EQ(Sql("SELECT 1 FROM relations WHERE from_id = ? AND to_id = ? AND kind = "
                  "'belongs_to'",
                  {row["id"].get<std::string>(), calendar})
                  .size(),
              1u);
  }
  // Nothing more is due until the interval has passed.
  EXPECT_EQ(Fetch(), 0u);
  // Confirms on the publisher's side that the second round sent no request.
  EXPECT_EQ(publisher().Requests("/team.ics"), 1);
}

TEST_P(FeedProceduresTest, RefetchChangesOnlyWhatTheFeedChanged) {
  auto ann = User("ann");
  const std::vector<IcsEvent> first = {{"a@x", "A"}, {"b@x", "B"}, {"c@x", "C"}};
  // Served with an ETag first, so that the next fetch can be a conditional one.
  publisher().Set("/f.ics", {.body = Ics(first), .etag = "\"v1\""});
  const std::string calendar = Subscribe(ann, "/f.ics");
  Fetch();
  const auto at_first = Stored(calendar);
  // Compares the rows of the items table, so a needless save would show even where the visible
  // text stays the same.
  const auto revisions = [&] { return TableRows({"items"}); };
  const auto items_before = revisions();
  const auto refetch = [&] {
    // Seven hours is past the default interval of six, so exactly this feed is due.
    Later(std::chrono::hours(7), {&ann});
    ASSERT_EQ(Fetch(), 1u);
  };

  refetch();  // the same ETag: a 304
  EXPECT_EQ(publisher().LastHeader("/f.ics", "if-none-match"), "\"v1\"");
  publisher().Set("/f.ics", {.body = Ics(first)});
  refetch();  // the same body without an ETag
  EXPECT_EQ(revisions(), items_before);  // not one item written
  // The first fetch was at 06:00 and two rounds of seven hours lead to 20:00. A fetch that changes
  // no item still moves the time of the last success.
  EXPECT_EQ(FeedStatus(ann, calendar)["ok_at"], "2026-12-16T20:00:00.000Z");

  // B changes, C leaves.
  publisher().Set("/f.ics", {.body = Ics({{"a@x", "A"}, {"b@x", "B, moved"}})});
  refetch();
  const auto changed = Stored(calendar);
  // Id and version are both the same: the hash matched and the item was left alone.
  EXPECT_EQ(changed.at("a@x"), at_first.at("a@x"));
  EXPECT_EQ(changed.at("b@x").first, at_first.at("b@x").first);
  // One changed event raises the version by exactly one, on the same item.
  EXPECT_EQ(changed.at("b@x").second, at_first.at("b@x").second + 1);
  auto visible = Events(ann, calendar);
  EXPECT_EQ(visible.size(), 2u);
  EXPECT_FALSE(visible.contains("c@x"));
  EXPECT_EQ(visible.at("b@x")["title"], "B, moved");
  EXPECT_EQ(FeedStatus(ann, calendar)["events"], 2);
  // Hidden also means out of reach by id, not just missing from the list.
  EXPECT_EQ(Fails(ann, "get_card", {{"p_id", at_first.at("c@x").first}}), "NOT_FOUND");

  // C comes back within 30 days: the same item, seen again.
  publisher().Set("/f.ics", {.body = Ics(first)});
  // B gets its first title back in this round as well, so an update and a return are applied
  // together.
  refetch();
  visible = Events(ann, calendar);
  ASSERT_TRUE(visible.contains("c@x"));
  // The same id shows that the hidden row was found again instead of a new item being made.
  EXPECT_EQ(visible.at("c@x")["id"], at_first.at("c@x").first);

  // Gone for 30 days: deleted for good.
  publisher().Set("/f.ics", {.body = Ics({{"a@x", "A"}})});
  // Hides both B and C, which starts their 30 days.
  refetch();
  Later(std::chrono::days(30), {&ann});
  // The purge is a periodic job; passing time alone removes nothing.
  server().app().RunPeriodicJobs();
  // Stored() counts hidden rows too, so a size of one means that the rows of B and C are really
  // gone.
  EXPECT_EQ(Stored(calendar).size(), 1u);
  EXPECT_TRUE(Sql("SELECT 1 FROM items WHERE id = ?", {at_first.at("b@x").first}).empty());
}

TEST_P(FeedProceduresTest, EveryFetchFailureEndsInTheStatusAndKeepsTheEvents) {
  auto ann = User("ann");
  std::string many;
  {
    std::vector<IcsEvent> events;
    // Runs from 0 to 5000 inclusive, which makes 5001 events, enough to be refused.
    for (int i = 0; i <= 5000; ++i) events.push_back({"e" + std::to_string(i), "E"});
    many = Ics(events);
  }
  // Most rows script a bad reply at the address in use; those with a path move the feed to another
  // address. The redirect row points back to itself, so following it never ends. The address
  // inside this machine passes feed_replace, which checks the form of the link, and is refused at
  // the fetch.
  const struct {
    const char* what;
    Reply reply;
    std::string path;  // "" = the publisher's /cal.ics
    const char* error;
  } kCases[] = {
      {"not found", {.status = 404}, "", "http_404"},
      {"server error", {.status = 503}, "", "http_503"},
      {"not a calendar", {.body = "<html>hello</html>"}, "", "not_ical"},
      {"a broken calendar", {.body = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:x\r\n"}, "", "parse"},
      {"too many events", {.body = many}, "", "too_many_events"},
      {"redirects without end",
       {.status = 302, .headers = {{"Location", publisher().Url("/cal.ics")}}},
       "",
       "redirects"},
      {"nobody listening", {}, std::string("http://") + kClosedHostPort + "/cal.ics", "network"},
      {"an address inside this machine", {}, "http://127.0.0.1:9/cal.ics", "bad_url"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Puts a good calendar back, since the row before may have left a failing reply at this path.
    publisher().Set("/cal.ics", {.body = Ics({{"a@x", "A"}})});
    const std::string calendar = Subscribe(ann, "/cal.ics");
    ASSERT_EQ(Fetch(), 1u);
    const auto before = Events(ann, calendar);
    // Makes sure there is an event to lose, or the comparison after the failure would prove
    // nothing.
    ASSERT_EQ(before.size(), 1u);
    if (c.path.empty()) {
      publisher().Set("/cal.ics", c.reply);
    } else {
      Ok(ann, "feed_replace", {{"p_calendar", calendar}, {"p_url", c.path}});
    }
    // Makes the feed due again after its good first fetch.
    Later(std::chrono::hours(7), {&ann});
    ASSERT_EQ(Fetch(), 1u);
    const json status = FeedStatus(ann, calendar);
    EXPECT_EQ(status["error"], c.error);
    EXPECT_EQ(status["events"], 1);
    // Compares the whole visible events, so a failure may neither hide nor alter one.
    EXPECT_EQ(Events(ann, calendar), before);
    // A trashed calendar is not fetched, which keeps the count of one fetch right for the next
    // row.
    Ok(ann, "trash_items", {{"p_ids", {calendar}}});
  }
}

TEST_P(FeedProceduresTest, FailuresBackOffFromAQuarterHourUpToTheInterval) {
  auto ann = User("ann");
  // Nothing is set at this path, so the publisher answers 404 from the first fetch on.
  const std::string calendar = Subscribe(ann, "/missing.ics");
  // With no success yet the new interval leaves the next fetch where it was, so the feed is still
  // due now.
  Ok(ann, "feed_set_refresh", {{"p_calendar", calendar}, {"p_hours", 1}});
  ASSERT_EQ(Fetch(), 1u);
  // Waits after the 1st, 2nd, 3rd failure: 15, 30, then capped by the 1-hour interval.
  for (const int minutes : {15, 30, 60, 60}) {
    SCOPED_TRACE(minutes);
    // Stops one minute short of the wait to show that nothing is due early, then adds that minute.
    // For the first wait this is 14 minutes without a fetch and a fetch at 15.
    Later(std::chrono::minutes(minutes - 1), {&ann});
    EXPECT_EQ(Fetch(), 0u);
    Later(std::chrono::minutes(1), {&ann});
    EXPECT_EQ(Fetch(), 1u);
  }
  EXPECT_EQ(FeedStatus(ann, calendar)["error"], "http_404");
}

TEST_P(FeedProceduresTest, ExternalEventsRefuseEveryChange) {
  auto ann = User("ann");
  publisher().Set("/f.ics", {.body = Ics({{"a@x", "A"}})});
  const std::string calendar = Subscribe(ann, "/f.ics");
  Fetch();
  const std::string event = Events(ann, calendar).at("a@x")["id"];
  const std::string note = Item(ann, "note");
  // Shared by the three calls that take a list, and by the hiding at the end.
  const json ids = {{"p_ids", {event}}};
  // The event stands at the target end in "link" and at the source end in "unlink", so both ends
  // are covered.
  const struct {
    const char* name;
    json args;
  } kCases[] = {
      {"update_item", {{"p_id", event}, {"p_title", "mine now"}}},
      {"trash_items", ids},
      {"restore_items", ids},
      {"purge_items", ids},
      {"link", {{"p_from", note}, {"p_to", event}, {"p_kind", "connected_to"}}},
      {"unlink", {{"p_from", event}, {"p_to", calendar}, {"p_kind", "belongs_to"}}},
  };
  // Taken after all the setup, so any trace left by a refused call would change it.
  const std::string before = Fingerprint();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Fails(ann, c.name, c.args), "FORBIDDEN:external");
  }
  EXPECT_EQ(Fingerprint(), before);
  // Their own marks stay the user's: hiding one is no change of the event.
  Ok(ann, "hide_apply", ids);
}

TEST_P(FeedProceduresTest, SubscribingChecksTheLinkTheQuotaAndRepeats) {
  auto ann = User("ann");
  // Wrong scheme, no scheme, no host and a blank in the host: each must fail before anything is
  // created.
  for (const char* url : {"ftp://example.com/a.ics", "example.com/a.ics", "https://", "",
                          "https:///a.ics", "javascript://x", "https://exa mple.com/a.ics"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(Fails(ann, "feed_subscribe", {{"p_title", "T"}, {"p_url", url}}), "BAD_ARG:p_url");
  }
  // 20 characters of prefix and 1990 letters make 2010, past the bound of 2000.
  EXPECT_EQ(Fails(ann, "feed_subscribe",
                  {{"p_title", "T"}, {"p_url", "https://example.com/" + std::string(1990, 'a')}}),
            "BAD_ARG:p_url");
  EXPECT_TRUE(Sql("SELECT 1 FROM feeds").empty());

  // The id comes from the caller, which is what lets a resend be recognised.
  const std::string id = NewId();
  // The blank title makes the calendar fall back to the host, and webcal is taken as a valid
  // scheme.
  const json args = {{"p_id", id}, {"p_title", ""}, {"p_url", "webcal://cal.example.com/a.ics"}};
  EXPECT_EQ(Ok(ann, "feed_subscribe", args), id);
  EXPECT_EQ(Ok(ann, "feed_subscribe", args), id);  // a resend: nothing new
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM feeds")[0].Int(0), 1);
  // Named by the host, never by the link, which may carry a token.
  EXPECT_EQ(Sql("SELECT title FROM items WHERE id = ?", {id})[0].Text(0), "cal.example.com");
  // The link is not stored in the clear.
  EXPECT_TRUE(Sql("SELECT 1 FROM feeds WHERE url_sealed LIKE '%example%'").empty());
  const auto bob = User("bob");
  // The same id from another user is no resend but a clash.
  EXPECT_EQ(Fails(bob, "feed_subscribe", args), "CONFLICT:id_taken");

  // Adds 19 to the webcal subscription above, which brings ann to 20.
  for (int i = 1; i < 20; ++i) Subscribe(ann, "/" + std::to_string(i) + ".ics");
  // The answer gives the number in use and the limit, so 20:20 means full.
  EXPECT_EQ(Fails(ann, "feed_subscribe", {{"p_url", "https://example.com/21.ics"}}),
            "QUOTA_FEEDS:20:20");
  Subscribe(bob, "/bob.ics");  // the quota is per user
}

TEST_P(FeedProceduresTest, OnlyTheOwnerSeesTheSubscription) {
  auto ann = User("ann");
  const auto bob = User("bob");
  const std::string calendar = Subscribe(ann, "/f.ics");
  const std::string plain = Item(ann, "event_folder");
  // An owned calendar without a subscription answers null, unlike the NOT_FOUND that others get.
  EXPECT_EQ(FeedStatus(ann, plain), nullptr);
  // Makes the calendar visible to bob, so that the refusals below rest on ownership and not on
  // visibility.
  Grant(calendar, bob, 3);
  // The arguments are valid in themselves, so nothing but the missing ownership can refuse these
  // calls.
  const struct {
    const char* name;
    json args;
  } kCases[] = {
      {"feed_status", {{"p_calendar", calendar}}},
      {"feed_set_refresh", {{"p_calendar", calendar}, {"p_hours", 1}}},
      {"feed_refresh", {{"p_calendar", calendar}}},
      {"feed_replace", {{"p_calendar", calendar}, {"p_url", "https://example.com/b.ics"}}},
  };
  const std::string before = Fingerprint();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Fails(bob, c.name, c.args), "NOT_FOUND");
  }
  EXPECT_EQ(Fingerprint(), before);
  EXPECT_EQ(FeedStatus(ann, calendar)["url"], publisher().Url("/f.ics"));
}

TEST_P(FeedProceduresTest, RefreshIsCoalescedAndTheIntervalIsKept) {
  auto ann = User("ann");
  publisher().Set("/f.ics", {.body = Ics({{"a@x", "A"}})});
  const std::string calendar = Subscribe(ann, "/f.ics");
  // Only certain intervals are allowed: 2 and 7 are refused here, while 1, 6 and 24 hours occur in
  // these tests.
  for (const int hours : {0, 2, 7, -1}) {
    SCOPED_TRACE(hours);
    EXPECT_EQ(Fails(ann, "feed_set_refresh", {{"p_calendar", calendar}, {"p_hours", hours}}),
              "BAD_ARG:p_hours");
  }
  Ok(ann, "feed_set_refresh", {{"p_calendar", calendar}, {"p_hours", 24}});
  EXPECT_EQ(FeedStatus(ann, calendar)["refresh_hours"], 24);
  ASSERT_EQ(Fetch(), 1u);

  // Within the minute in which a request to refresh is dropped.
  server().clock().Advance(std::chrono::seconds(59));
  Ok(ann, "feed_refresh", {{"p_calendar", calendar}});
  EXPECT_EQ(Fetch(), 0u);  // asked within a minute of the last fetch: that one stands
  // 59 and 2 make 61 seconds since the fetch, so the next request counts.
  server().clock().Advance(std::chrono::seconds(2));
  Ok(ann, "feed_refresh", {{"p_calendar", calendar}});
  EXPECT_EQ(Fetch(), 1u);
  // The first fetch and the second request; the dropped one never reached the publisher.
  EXPECT_EQ(publisher().Requests("/f.ics"), 2);

  // A shorter interval brings the next fetch forward.
  Ok(ann, "feed_set_refresh", {{"p_calendar", calendar}, {"p_hours", 1}});
  // Four minutes over the new interval of one hour. With the 24 hours set before, nothing would be
  // due yet.
  Later(std::chrono::minutes(64), {&ann});
  EXPECT_EQ(Fetch(), 1u);
}

TEST_P(FeedProceduresTest, ReplacingTheAddressKeepsEventsWhoseUidsStay) {
  auto ann = User("ann");
  publisher().Set("/old.ics", {.body = Ics({{"a@x", "A"}, {"b@x", "B"}})});
  // Shares a@x with the old address, drops b@x and brings n@x.
  publisher().Set("/new.ics", {.body = Ics({{"a@x", "A"}, {"n@x", "N"}})});
  const std::string calendar = Subscribe(ann, "/old.ics");
  Fetch();
  const auto before = Events(ann, calendar);
  Ok(ann, "feed_replace", {{"p_calendar", calendar}, {"p_url", publisher().Url("/new.ics")}});
  // Replacing sets the next fetch to now, so no time has to pass first.
  EXPECT_EQ(Fetch(), 1u);  // at once
  const auto after = Events(ann, calendar);
  EXPECT_EQ(after.size(), 2u);
  EXPECT_EQ(after.at("a@x")["id"], before.at("a@x")["id"]);
  // The title and details are the same at both addresses, so the hash matches and the item is not
  // written.
  EXPECT_EQ(after.at("a@x")["version"], before.at("a@x")["version"]);
  EXPECT_TRUE(after.contains("n@x"));
  EXPECT_FALSE(after.contains("b@x"));
  EXPECT_EQ(FeedStatus(ann, calendar)["url"], publisher().Url("/new.ics"));
  EXPECT_EQ(Fails(ann, "feed_replace", {{"p_calendar", calendar}, {"p_url", "ftp://x/y"}}),
            "BAD_ARG:p_url");
}

TEST_P(FeedProceduresTest, TheTrashPausesTheFeedAndAPurgeTakesItsEvents) {
  auto ann = User("ann");
  publisher().Set("/f.ics", {.body = Ics({{"a@x", "A"}, {"b@x", "B"}})});
  const std::string calendar = Subscribe(ann, "/f.ics");
  Fetch();
  // Takes the notices so far, so that the next count holds only those of the trashing.
  ItemNoticesByUser();
  Ok(ann, "trash_items", {{"p_ids", {calendar}}});
  EXPECT_TRUE(Events(ann, calendar).empty());
  EXPECT_EQ(ItemNoticesByUser()[ann.user_id].size(), 3u);  // the calendar and its two events
  Later(std::chrono::hours(7), {&ann});
  // The interval of six hours has passed, but a trashed calendar is left out.
  EXPECT_EQ(Fetch(), 0u);

  Ok(ann, "restore_items", {{"p_ids", {calendar}}});
  EXPECT_EQ(Events(ann, calendar).size(), 2u);
  EXPECT_EQ(ItemNoticesByUser()[ann.user_id].size(), 3u);
  // The fetch missed in the trash is due as soon as the calendar is back.
  EXPECT_EQ(Fetch(), 1u);

  Ok(ann, "trash_items", {{"p_ids", {calendar}}});
  Ok(ann, "purge_items", {{"p_ids", {calendar}}});
  // The events are checked only after this run, as their removal may be left to the periodic jobs.
  server().app().RunPeriodicJobs();
  // ext is set on a feed's events alone, so this finds any that were left behind.
  EXPECT_TRUE(Sql("SELECT 1 FROM items WHERE ext IS NOT NULL").empty());
  EXPECT_TRUE(Sql("SELECT 1 FROM feeds").empty());
}

TEST_P(FeedProceduresTest, ExternalEventsCountOutsideTheItemQuota) {
  auto ann = User("ann");
  // A small quota that the three events of the feed would fill by themselves if they counted.
  Sql("UPDATE users SET max_items = 3 WHERE id = ?", {ann.user_id});
  publisher().Set("/f.ics", {.body = Ics({{"a@x", "A"}, {"b@x", "B"}, {"c@x", "C"}})});
  Subscribe(ann, "/f.ics");  // the calendar is the one item of the three
  Fetch();
  Item(ann, "note");
  Item(ann, "note");
  // The calendar and two notes use up the three, so the next note is the one refused.
  EXPECT_EQ(Fails(ann, "create_item", {{"p_type", "note"}}), "QUOTA_ITEMS:3:3");
}

// Each test runs on every store in kStores, under a name made by StoreName.
INSTANTIATE_TEST_SUITE_P(Stores, FeedProceduresTest, ::testing::ValuesIn(kStores), StoreName);

}  // namespace
}  // namespace korvalen::server::testing
