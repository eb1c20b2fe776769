// The event procedures on both stores: who may call them, what they refuse, and that what they
// store is exactly the shared planning effect.
#include "items/planning_test_support.h"
#include "korvalen/time/instant.h"

namespace korvalen::server::testing {
namespace {

using nlohmann::json;

class EventProceduresTest : public PlanningProceduresTest {
 protected:
  // A new daily meeting at 10:00 in Berlin from 2026-12-01; returns its id.
  std::string Series(const SignedIn& u) {
    // The id is chosen here so that later calls can name the event. In December Berlin is one hour
    // ahead of UTC, so 10:00 there is 09:00Z, and each occurrence is named by a 09:00Z start.
    const std::string id = NewId();
    Ok(u, "create_event",
       {{"p_id", id},
        {"p_title", "Stand-up"},
        {"p_starts_at", "2026-12-01T09:00:00Z"},
        {"p_ends_at", "2026-12-01T09:15:00Z"},
        {"p_timezone", "Europe/Berlin"},
        {"p_rrule", "FREQ=DAILY"}});
    return id;
  }

  // Gives `u` exactly `level` on the item (0: none).
  void SetLevel(const std::string& item_id, const SignedIn& u, int level) {
    // The old grant goes first, so a level can be lowered as well as raised, and level 0 simply
    // leaves no row.
    Sql("DELETE FROM item_access WHERE item_id = ? AND user_id = ?", {item_id, u.user_id});
    if (level > 0) Grant(item_id, u, level);
  }
};

// Names one occurrence of a timed series by the start it had before any change. A moved occurrence
// keeps this key.
json Key(const std::string& id, const char* start) {
  return {{"p_item", id}, {"p_original_start", start}};
}

// One call of each procedure that changes an event, in an order that lets each change something:
// the rule deleted last is the one the split before it added.
std::vector<std::pair<std::string, json>> EditCalls(const std::string& id) {
  // The restore needs the cancellation of December 3 right before it, and the split adds the rule
  // r2 that the deletion names. Leaving out or swapping a step would make a later one find nothing
  // to do.
  return {
      {"update_event", {{"p_id", id}, {"p_location_text", "Room 2"}}},
      {"set_event_instance",
       {{"p_item", id}, {"p_original_start", "2026-12-02T09:00:00Z"}, {"p_title", "Moved"}}},
      {"cancel_event_instance", Key(id, "2026-12-03T09:00:00Z")},
      {"restore_event_instance", Key(id, "2026-12-03T09:00:00Z")},
      {"event_rule_set",
       {{"p_item", id},
        {"p_mode", "following"},
        {"p_rule_id", "r2"},
        {"p_from_day", "2026-12-10"},
        {"p_starts_at", "2026-12-10T13:00:00Z"},
        {"p_rrule", "FREQ=DAILY"}}},
      {"event_rule_delete", {{"p_item", id}, {"p_rule", "r2"}}},
  };
}

TEST_P(EventProceduresTest, OnlyWhoMayEditChangesAnEvent) {
  const auto ann = User("ann");
  const auto bob = User("bob");
  const std::string event = Series(ann);
  const std::string note = Item(ann, "note");
  // Someone without access is told the event does not exist, while levels 1 and 2 may see it and
  // are told they may not edit.
  const struct {
    int level;
    const char* code;
  } kRefused[] = {{0, "NOT_FOUND"}, {1, "FORBIDDEN"}, {2, "FORBIDDEN"}};
  for (const auto& [name, args] : EditCalls(event)) {
    SCOPED_TRACE(name);
    // Taken anew for each procedure, because the successful edit at the end of the loop body
    // changes the store.
    const std::string before = Fingerprint();
    for (const auto& refused : kRefused) {
      SCOPED_TRACE(refused.level);
      SetLevel(event, bob, refused.level);
      EXPECT_EQ(Fails(bob, name, args), refused.code);
    }
    // Back to no access, the state in which `before` was taken.
    SetLevel(event, bob, 0);
    json stale = args;
    // The refusal names the version the event really has: at version 3 the call sends 8 and gets
    // STALE_VERSION:3.
    stale["p_expected_version"] = Version(event) + 5;
    EXPECT_EQ(Fails(ann, name, stale), "STALE_VERSION:" + std::to_string(Version(event)));
    json on_note = args;
    // update_event names its event by p_id and the other edits use p_item, so the note's id must
    // replace whichever one the call carries.
    on_note[args.contains("p_id") ? "p_id" : "p_item"] = note;
    EXPECT_EQ(Fails(ann, name, on_note), "BAD_TYPE:note");
    EXPECT_EQ(Fingerprint(), before);
    // An editor may, with the current version or none.
    SetLevel(event, bob, 3);
    const int64_t version = Version(event);
    json current = args;
    current["p_expected_version"] = version;
    // An edit answers with the new version, and one call raises it by exactly one.
    EXPECT_EQ(Ok(bob, name, current), version + 1);
    SetLevel(event, bob, 0);
  }
  // Trashing comes last because it closes the event to every edit above, even for ann, who created
  // it.
  Ok(ann, "trash_items", {{"p_ids", {event}}});
  for (const auto& [name, args] : EditCalls(event)) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Fails(ann, name, args), "TRASHED");
  }
}

TEST_P(EventProceduresTest, BadArgumentsChangeNothing) {
  const auto ann = User("ann");
  const std::string series = Series(ann);
  // This event has no repeat rule, so calls about a single occurrence must fail on it as
  // not_recurring.
  const std::string once = NewId();
  Ok(ann, "create_event", {{"p_id", once}, {"p_starts_at", "2026-12-01T09:00:00Z"}});
  // An all-day series is keyed by dates. It serves the cases that give an instant where a date
  // belongs, as the timed series serves the reverse.
  const std::string all_day = NewId();
  Ok(ann, "create_event",
     {{"p_id", all_day},
      {"p_is_all_day", true},
      {"p_start_date", "2026-12-01"},
      {"p_rrule", "FREQ=WEEKLY"}});
  json many = json::array();
  for (int i = 0; i < 10001; ++i) many.push_back(series);
  // The rule is 20 + 990 + 1 = 1011 characters long but spells an ordinary interval of 1 with
  // leading zeros, so the case is about length and not about grammar.
  const std::string long_rule = "FREQ=DAILY;INTERVAL=" + std::string(990, '0') + "1";
  const json start = "2026-12-02T09:00:00Z";
  // Each case breaks one rule, and its code names the argument or state at fault. Some only fail
  // against what is stored: p_ends_at of 08:00Z is sent alone and clashes with the series' own
  // start at 09:00Z. The id is a reference, so the strings it names must outlive the table, as the
  // locals above do.
  const struct {
    const char* name;
    const std::string& id;
    json args;
    const char* code;
  } kCases[] = {
      {"create_event",
       series,
       {{"p_starts_at", "2026-12-01T09:00:00Z"}, {"p_ends_at", "2026-12-01T08:00:00Z"}},
       "BAD_ARG:p_ends_at"},
      {"update_event", series, {{"p_ends_at", "2026-12-01T08:00:00Z"}}, "BAD_ARG:p_ends_at"},
      {"update_event", all_day, {{"p_end_date", "2026-11-30"}}, "BAD_ARG:p_end_date"},
      {"update_event", series, {{"p_timezone", "Mars/Olympus"}}, "BAD_ARG:p_timezone"},
      {"update_event",
       series,
       {{"p_location_text", std::string(501, 'x')}},
       "BAD_ARG:p_location_text"},
      {"update_event", series, {{"p_rrule", "FREQ=DAILY;NOPE"}}, "BAD_ARG:p_rrule"},
      {"update_event", series, {{"p_rrule", long_rule}}, "BAD_ARG:p_rrule"},
      {"update_event", series, {{"p_rrule", "FREQ=HOURLY"}}, "BAD_ARG:p_rrule"},
      {"update_event", series, {{"p_status", "tentative"}}, "BAD_ARG:p_status"},
      {"update_event", series, {{"p_clear", {"timezone"}}}, "BAD_ARG:p_clear"},
      {"update_event", series, {{"p_start_date", "2026-12-01"}}, "BAD_ARG:p_start_date"},
      {"update_event", series, {{"p_colour", "red"}}, "BAD_ARG:p_colour"},
      {"update_event", series, {{"p_title", std::string(301, 'x')}}, "BAD_ARG:p_title"},
      {"set_event_instance", once, {{"p_original_start", start}}, "BAD_ARG:not_recurring"},
      {"cancel_event_instance", once, {{"p_original_start", start}}, "BAD_ARG:not_recurring"},
      {"cancel_event_instance",
       series,
       {{"p_original_date", "2026-12-02"}},
       "BAD_ARG:p_original_date"},
      {"cancel_event_instance", all_day, {{"p_original_start", start}}, "BAD_ARG:p_original_start"},
      {"cancel_event_instance", series, json::object(), "BAD_ARG:p_original_start"},
      {"cancel_event_instance",
       series,
       {{"p_original_start", start}, {"p_original_date", "2026-12-02"}},
       "BAD_ARG:p_original_start"},
      {"event_rule_set",
       series,
       {{"p_mode", "edit"}, {"p_rule", "gone"}, {"p_location_text", "Hall"}},
       "CONFLICT:rule_gone"},
      {"event_rule_set",
       series,
       {{"p_mode", "all"},
        {"p_rule_id", "r"},
        {"p_from_day", "2026-12-01"},
        {"p_rrule", "FREQ=MINUTELY"}},
       "BAD_ARG:p_rrule"},
      {"event_rule_delete", series, {{"p_rule", ""}}, "BAD_ARG:only_rule"},
  };
  const std::string before = Fingerprint();
  // Clears the notices left by creating the three events, so that the last check sees only those
  // of the refused calls.
  server().notices().Take();
  for (const auto& c : kCases) {
    // The trace is cut to 100 characters because some cases carry arguments of several hundred.
    SCOPED_TRACE(std::string(c.name) + " " + c.args.dump().substr(0, 100));
    json args = c.args;
    const bool create = std::string_view(c.name) == "create_event";
    // The condition covers both names, as || binds tighter than ?:. A creation gets a fresh id
    // instead of the one in the table; otherwise it could fail for a taken id and not for its
    // arguments.
    args[create || std::string_view(c.name) == "update_event" ? "p_id" : "p_item"] =
        create ? NewId() : c.id;
    EXPECT_EQ(Fails(ann, c.name, args), c.code);
  }
  // Past 10 000 ids the body's own bound refuses the list before it is read.
  EXPECT_EQ(Fails(ann, "list_event_exceptions", {{"p_items", many}}), "BAD_JSON:size");
  EXPECT_EQ(Fails(ann, "list_event_exceptions", {{"p_items", json::array()}}), "BAD_ARG:p_items");
  EXPECT_EQ(Fails(ann, "list_event_exceptions", {{"p_items", {"not-an-id"}}}), "BAD_ARG:p_items");
  // One fingerprint covers the whole table: had any refused call written something, it would
  // differ here.
  EXPECT_EQ(Fingerprint(), before);
  EXPECT_TRUE(ItemNoticesByUser().empty());
}

// At most 2 000 exceptions and 200 rules an event: a call past either is refused.
TEST_P(EventProceduresTest, LimitsOfASeries) {
  const auto ann = User("ann");
  const std::string event = Series(ann);
  // The limits are reached by writing the details directly, so the two calls below are the first
  // to meet a full event.
  json body = Body(event);
  // Counts from the given day itself: n = 0 gives `first`, and n = 31 from 2026-12-01 gives
  // 2027-01-01.
  const auto day_after = [](const char* first, int n) {
    return time::FormatDay(*time::ParseDay(first) + n * time::kDay);
  };
  // The exceptions fill 2,000 days in a row from 2027-01-01, which leaves the days of December
  // 2026 without one.
  for (int i = 0; i < 2000; ++i) {
    body["exceptions"].push_back(json{{"day", day_after("2027-01-01", i)}, {"cancelled", true}});
  }
  // The last of these rules starts 199 days after 2026-12-01, on 2027-06-18, well before the one
  // the test tries to add.
  for (int i = 0; i < 200; ++i) {
    body["rules"].push_back(json{{"id", "r" + std::to_string(i)},
                                 {"from_day", day_after("2026-12-01", i)},
                                 {"starts_at", "2026-12-01T09:00:00Z"},
                                 {"rrule", "FREQ=DAILY"}});
  }
  Sql("UPDATE items SET body = ? WHERE id = ?", {body.dump(), event});
  const std::string before = Fingerprint();
  // December 2 has no exception yet, so cancelling it would need entry number 2,001. Cancelling a
  // day already in the list would not test the limit.
  EXPECT_EQ(Fails(ann, "cancel_event_instance", Key(event, "2026-12-02T09:00:00Z")),
            "BAD_ARG:exceptions");
  // Splitting the series on 2028-01-01 would add rule number 201.
  EXPECT_EQ(Fails(ann, "event_rule_set",
                  {{"p_item", event},
                   {"p_mode", "following"},
                   {"p_rule_id", "more"},
                   {"p_from_day", "2028-01-01"},
                   {"p_starts_at", "2028-01-01T09:00:00Z"},
                   {"p_rrule", "FREQ=DAILY"}}),
            "BAD_ARG:rules");
  EXPECT_EQ(Fingerprint(), before);
}

// The server stores what the shared effect makes of the details the event had; a call sent again
// changes nothing more, and so does restoring or deleting what is gone.
TEST_P(EventProceduresTest, StoredDetailsAreTheSharedEffect) {
  const auto ann = User("ann");
  const std::string event = Series(ann);
  std::vector<std::pair<std::string, json>> calls = EditCalls(event);
  // The occurrence was already restored by the shared calls, and rule r2 was deleted by them, so
  // this call and the next must leave the details as they are.
  calls.push_back({"restore_event_instance", Key(event, "2026-12-03T09:00:00Z")});
  calls.push_back({"event_rule_delete", {{"p_item", event}, {"p_rule", "r2"}}});
  // Splits the series again from December 20 and drops the exception of December 2, the one that
  // set_event_instance made earlier.
  calls.push_back({"event_rule_set",
                   {{"p_item", event},
                    {"p_mode", "following"},
                    {"p_rule_id", "r3"},
                    {"p_from_day", "2026-12-20"},
                    {"p_starts_at", "2026-12-20T07:00:00Z"},
                    {"p_rrule", "FREQ=WEEKLY"},
                    {"p_drop_days", {"2026-12-02"}}}});
  // Edit mode changes the rule r3 alone: its location becomes Hall and its end is cleared, while
  // the event's own fields stay.
  calls.push_back({"event_rule_set",
                   {{"p_item", event},
                    {"p_mode", "edit"},
                    {"p_rule", "r3"},
                    {"p_location_text", "Hall"},
                    {"p_clear", {"ends_at"}}}});
  // Repeat off on a split series: one event, no rules.
  calls.push_back({"update_event", {{"p_id", event}, {"p_rrule", ""}, {"p_title", "Once"}}});
  // The calls run in order on one event, so each effect starts from the details the call before it
  // left.
  for (const auto& [name, args] : calls) ExpectSharedEffect(ann, event, name, args);
  const json last = Body(event);
  EXPECT_EQ(last["rules"], json::array());
  EXPECT_EQ(last["rrule"], nullptr);
  // Room 2 was set on the event itself by the first call. Hall belonged to rule r3 and went away
  // with the rules.
  EXPECT_EQ(last["location_text"], "Room 2");
  EXPECT_EQ(Sql("SELECT title FROM items WHERE id = ?", {event})[0].Text(0), "Once");
}

TEST_P(EventProceduresTest, CreateIsRepeatableAndWritesEveryField) {
  const auto ann = User("ann");
  const auto bob = User("bob");
  const std::string id = NewId();
  const json args = {{"p_id", id},
                     {"p_title", "Fair"},
                     {"p_is_all_day", true},
                     {"p_start_date", "2026-12-30"},
                     {"p_end_date", "2026-12-31"},
                     {"p_rrule", "FREQ=YEARLY"},
                     {"p_location_text", "Market square"},
                     {"p_status", "cancelled"}};
  EXPECT_EQ(Ok(ann, "create_event", args, kActed), id);
  const std::string after = Fingerprint();
  // The repeat is sent without the action time of the first call and still counts as the same
  // creation; the equal fingerprint shows that nothing was written.
  EXPECT_EQ(Ok(ann, "create_event", args), id);
  EXPECT_EQ(Fingerprint(), after);
  // For another user the same id is no repeat but a conflict, even with equal arguments.
  EXPECT_EQ(Fails(bob, "create_event", args), "CONFLICT:id_taken");
  // The stored details must carry the action time passed with the first call, so the expected
  // value is computed with kActedAt.
  EXPECT_EQ(Body(id), *time::ApplyPlanningEffect("create_event", args, json(), kActedAt));
  const auto row = Sql("SELECT type, title, details FROM items WHERE id = ?", {id});
  EXPECT_EQ(row[0].Text(0), "event");
  EXPECT_EQ(row[0].Text(1), "Fair");
  EXPECT_EQ(model::ReadStoredJson(row[0].Text(2))["status"], "cancelled");
  const std::string note = Item(ann, "note");
  // An id also counts as taken when it belongs to an item of another type, even one of the
  // caller's own.
  EXPECT_EQ(Fails(ann, "create_event", {{"p_id", note}}), "CONFLICT:id_taken");
  // Without a client id the server makes one.
  const json made = Ok(ann, "create_event", {{"p_title", "Walk"}});
  ASSERT_TRUE(made.is_string());
  EXPECT_NE(made, id);
}

// The exceptions of the events the caller sees, in the Backend's spelling; other ids are passed
// over without a word.
TEST_P(EventProceduresTest, ListsTheExceptionsOfVisibleEvents) {
  const auto ann = User("ann");
  const auto bob = User("bob");
  // Three series cover the cases of sight: ann's own, one of bob's that he shares with her, and
  // one that stays hidden from her.
  const std::string mine = Series(ann);
  const std::string shared = Series(bob);
  const std::string hidden = Series(bob);
  // Only the start and title are changed, so the expected row has null for the end and the
  // location instead of the series' values.
  Ok(ann, "set_event_instance",
     {{"p_item", mine},
      {"p_original_start", "2026-12-02T09:00:00Z"},
      {"p_starts_at", "2026-12-02T11:00:00Z"},
      {"p_title", "Later"}});
  Ok(bob, "cancel_event_instance", Key(shared, "2026-12-05T09:00:00Z"));
  Ok(bob, "cancel_event_instance", Key(hidden, "2026-12-06T09:00:00Z"));
  // Level 1 is enough to list the exceptions, although it does not allow an edit.
  Grant(shared, ann, 1);
  const std::string note = Item(ann, "note");
  // The list names `mine` twice and mixes in a hidden event and a note. The answer keeps the order
  // asked for, gives `mine` once and leaves the other two out. Instants come back with
  // milliseconds, so 11:00:00Z is expected as 11:00:00.000Z.
  EXPECT_EQ(Ok(ann, "list_event_exceptions", {{"p_items", {mine, shared, hidden, note, mine}}}),
            json::parse(R"([
      {"item_id": ")" + mine +
                        R"(", "day": "2026-12-02",
       "original_start": "2026-12-02T09:00:00.000Z", "original_date": null, "cancelled": false,
       "starts_at": "2026-12-02T11:00:00.000Z", "ends_at": null, "start_date": null,
       "end_date": null, "title": "Later", "location_text": null},
      {"item_id": ")" + shared +
                        R"(", "day": "2026-12-05",
       "original_start": "2026-12-05T09:00:00.000Z", "original_date": null, "cancelled": true,
       "starts_at": null, "ends_at": null, "start_date": null, "end_date": null, "title": null,
       "location_text": null}])"));
}

// Runs every test of the fixture once for each store in kStores, so both must give the same
// answers.
INSTANTIATE_TEST_SUITE_P(Stores, EventProceduresTest, ::testing::ValuesIn(kStores), StoreName);

}  // namespace
}  // namespace korvalen::server::testing
