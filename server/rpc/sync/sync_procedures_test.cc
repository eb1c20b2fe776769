// list_my_core, the sync stamp, the bundle, bodies, threads and the inbox, on both stores.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>

#include "korvalen/model/json_parse.h"
#include "korvalen/view/list_evaluation.h"
#include "sync/read_fixture.h"

namespace korvalen::server {
namespace {

using nlohmann::json;
using testing::ReadTest;
namespace ids = testing::ids;

// Drives the sync procedures as ann_ and bob_ over the items that ArrangeItems lays out. Copy and
// DeviceListing form a second road to a listing: one turns a bundle into a device copy, the other
// evaluates a query over it, so a test can hold the result against what list_my_core answers.
class SyncTest : public ReadTest {
 protected:
  void SetUp() override {
    ReadTest::SetUp();
    // A skip in the base SetUp leaves only that function, so without this check the arranging
    // would go on with a set-up that was cut short.
    if (IsSkipped()) return;
    ArrangeItems();
  }

  // Keeps the order of the answer. A row without an id stands for held items and becomes a text:
  // type "note" with details {"held": 1} gives "held:note:1".
  std::vector<std::string> ListedIds(const json& args) {
    std::vector<std::string> out;
    for (const auto& row : Call(ann_, "list_my_core", args)) {
      out.push_back(row.contains("id") ? row["id"].get<std::string>()
                                       : "held:" + row["type"].get<std::string>() + ":" +
                                             row["details"]["held"].dump());
    }
    return out;
  }

  // The bundle as the device copy keeps it: trashed rows split off into trashCore.
  model::CoreSnapshot Copy(const testing::SignedIn& user) {
    const json bundle = Call(user, "sync_bundle", json::object());
    auto parsed = model::ParseJson<model::CoreSnapshot>(bundle);
    EXPECT_TRUE(parsed.ok()) << parsed.status().message();
    model::CoreSnapshot copy = parsed.ok() ? *parsed : model::CoreSnapshot{};
    std::set<std::string> trashed;
    for (const auto& entry : *copy.trash) trashed.insert(entry.id);
    // Engaged even when nothing is in the trash, since the predicate below appends to it and the
    // listing code is handed a trash part that is present but empty.
    copy.trashCore.emplace();
    // The predicate runs once per row, so each trashed row is copied out once before it is erased.
    // Both halves keep the order the bundle had.
    std::erase_if(copy.core, [&](const model::ItemRow& row) {
      if (!trashed.contains(row.id)) return false;
      copy.trashCore->push_back(row);
      return true;
    });
    return copy;
  }

  // The listing the device copy answers over `copy`, as the wire carries it.
  json DeviceListing(const model::CoreSnapshot& copy, const json& args) {
    const auto query = view::ParseListQuery(args);
    EXPECT_TRUE(query.ok());
    if (!query.ok()) return nullptr;
    // Uses the server's own clock, so that time windows and the days left in the trash are
    // measured from the same moment on both sides.
    const auto local = view::EvaluateListing(copy, *query, ann_.user_id, server().clock().Now());
    json rows = local.items;
    // Held counts go after the items as rows without an id, the shape ListedIds reads too. Callers
    // compare whole arrays, so this place in the order matters.
    for (const auto& [type, held] : local.held) {
      rows.push_back({{"type", type}, {"details", {{"held", held}}}});
    }
    return rows;
  }

  json Stamp(const testing::SignedIn& user) { return Call(user, "sync_stamp_all", json::object()); }

  // The counter on the user's row. Comparing it before and after a write tells whether the write
  // counted as a change of this user's data.
  int64_t DataVersion(const testing::SignedIn& user) {
    return Sql("SELECT data_version FROM users WHERE id = ?", {user.user_id}).at(0).Int(0);
  }
};

// The ids are compared in order, not as a set. With p_desc the first case has kSharedNote,
// kLooseNote, kTask in that order; the show-all case, without it, has them the other way round. A
// host the user cannot see gives an empty list, not an error.
TEST_P(SyncTest, ListingParameters) {
  const auto& x = ids::kTask;
  const struct {
    const char* name;
    json args;
    std::vector<std::string> ids;
  } kCases[] = {
      {"default window, newest first",
       {{"p_from", "2026-11-24T00:00:00.000Z"}, {"p_desc", true}},
       {ids::kSharedNote, ids::kNestedContact, ids::kContact, ids::kLooseNote, ids::kEvent,
        ids::kTask, ids::kProject}},
      {"show-all",
       {{"p_show_all", true}, {"p_types", {"task", "note"}}},
       {x, ids::kDoneTask, ids::kHiddenNote, ids::kLooseNote, ids::kSharedNote}},
      {"orphans", {{"p_orphans", true}, {"p_show_all", true}}, {ids::kOldEvent, ids::kLooseNote}},
      {"calendar",
       {{"p_calendar", true}, {"p_types", {"task", "event", "contact"}}},
       {ids::kTask, ids::kEvent, ids::kOldEvent}},
      {"around the project: the hidden note and the done task are held",
       {{"p_host", ids::kProject}},
       {ids::kTask, ids::kSharedNote, "held:note:1", "held:task:1"}},
      {"around the contact, through its nested contact",
       {{"p_host", ids::kContact}, {"p_via_nested", true}},
       {ids::kEvent, ids::kNestedContact}},
      {"the trash", {{"p_state", "trash"}, {"p_show_all", true}}, {ids::kTrashedNote}},
      {"hidden", {{"p_state", "hidden"}, {"p_show_all", true}}, {ids::kHiddenNote}},
      {"another user's item as host", {{"p_host", ids::kBobsNote}, {"p_show_all", true}}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ListedIds(c.args), c.ids);
  }
}

TEST_P(SyncTest, ServerAndDeviceCopyAnswerAlike) {
  // Linked only to an item in the trash: neither an orphan nor without a parent, on both sides.
  const std::string in_trashed = "00000000-0000-4000-8000-0000000000c1";
  Item(in_trashed, "note", ann_.user_id, 20, json::object(), "In the thrown-away note");
  Link(in_trashed, ids::kTrashedNote, "belongs_to", ann_.user_id);
  // Taken after the extra note and link are in place. Nothing is written from here on, so one copy
  // serves all the queries.
  const model::CoreSnapshot copy = Copy(ann_);
  const json kQueries[] = {
      {{"p_from", "2026-11-24T00:00:00.000Z"}, {"p_desc", true}},
      {{"p_show_all", true}, {"p_mark_orphans", true}},
      {{"p_orphans", false}, {"p_show_all", true}},
      {{"p_calendar", true}, {"p_types", {"event", "task", "contact"}}},
      {{"p_host", ids::kProject}},
      {{"p_host", ids::kProject}, {"p_show_all", true}},
      {{"p_host", ids::kContact}, {"p_via_nested", true}},
      {{"p_host", ids::kProject}, {"p_state", "trash"}, {"p_show_all", true}},
      {{"p_state", "hidden"}, {"p_show_all", true}},
  };
  for (const json& args : kQueries) {
    // Compares the full rows, so a difference in a field, in the order or in a held count fails as
    // much as a missing item. The query is printed because the cases have no names.
    EXPECT_EQ(Call(ann_, "list_my_core", args), DeviceListing(copy, args)) << args.dump();
  }
}

// The server keeps users' data between listings; a kept copy must never answer for data that
// changed since, whoever changed it (these changes go straight into the store, as another server
// instance's would), nor outlive a trash entry's thirty days.
TEST_P(SyncTest, ListingsFollowEveryChangeOfTheUsersData) {
  // The three differ in what they read: all live items with their orphan marks, the trash, and the
  // surroundings of one host, which hang on relations.
  const json kQueries[] = {
      {{"p_show_all", true}, {"p_mark_orphans", true}},
      {{"p_state", "trash"}},
      {{"p_host", ids::kProject}},
  };
  // Fetches a new bundle at each call, because the expected answer has to come from the data as it
  // stands after the latest change.
  const auto expect_current = [&] {
    const model::CoreSnapshot copy = Copy(ann_);
    for (const json& args : kQueries) {
      EXPECT_EQ(Call(ann_, "list_my_core", args), DeviceListing(copy, args)) << args.dump();
    }
  };
  // Refers to the field inside ann_, so it stays valid when ann_ is assigned a new sign-in near
  // the end.
  const std::string& ann = ann_.user_id;
  const std::string& bob = bob_.user_id;
  // Its parent's thirty days in the trash run out below.
  const std::string in_trashed = "00000000-0000-4000-8000-0000000000c1";
  Item(in_trashed, "note", ann, 20, json::object(), "In the thrown-away note");
  Link(in_trashed, ids::kTrashedNote, "belongs_to", ann);
  // The changes add up on the same data, so their order counts. The edit of kBobsNote has to come
  // before the grant that shares it with Ann, or it would move her version. The flag says whether
  // users.data_version must differ afterwards, not by how much.
  const struct {
    const char* name;
    std::function<void()> change;
    bool moves_her_version;
  } kChanges[] = {
      {"an edit of an item shared with her",
       [&] { Sql("UPDATE items SET title = 'Renamed' WHERE id = ?", {ids::kSharedNote}); }, true},
      {"an edit of an item she cannot see",
       [&] { Sql("UPDATE items SET title = 'Renamed' WHERE id = ?", {ids::kBobsNote}); }, false},
      {"another user's seen mark", [&] { SetState(bob, ids::kProject, "seen_version", 1); }, false},
      {"her own hidden mark", [&] { SetState(ann, ids::kLooseNote, "hidden", 1); }, true},
      {"a new parent", [&] { Link(ids::kLooseNote, ids::kProject, "belongs_to", ann); }, true},
      {"a removed parent",
       [&] {
         Sql("DELETE FROM relations WHERE from_id = ? AND to_id = ?", {ids::kTask, ids::kProject});
       },
       true},
      {"an item shared with her", [&] { Grant(ids::kBobsNote, ann, "accepted", 1, bob); }, true},
      {"her access taken back",
       [&] {
         Sql("DELETE FROM item_access WHERE item_id = ? AND user_id = ?", {ids::kSharedNote, ann});
       },
       true},
      {"an item put in the trash",
       [&] {
         // This date is used again at the end: the entry is five days younger than the note
         // trashed on the 10th and so outlasts it.
         Sql("UPDATE items SET trashed_at = '2026-12-15T00:00:00.000Z' WHERE id = ?",
             {ids::kDoneTask});
       },
       true},
      {"an item deleted", [&] { Sql("DELETE FROM items WHERE id = ?", {ids::kHiddenNote}); }, true},
      {"an edit through the procedures",
       [&] {
         // The one change made through a procedure instead of straight in the store. It names
         // version 1, so no case before it may raise the version of kTask.
         Call(ann_, "update_item",
              {{"p_id", ids::kTask}, {"p_expected_version", 1}, {"p_title", "Dig deeper"}});
       },
       true},
  };
  // Checks the starting state and also lets the server build whatever it keeps, so that the first
  // change meets a kept copy and not an empty cache.
  expect_current();
  for (const auto& c : kChanges) {
    SCOPED_TRACE(c.name);
    const int64_t before = DataVersion(ann_);
    c.change();
    EXPECT_EQ(DataVersion(ann_) != before, c.moves_her_version);
    expect_current();
  }
  // Twenty-five days on, the note trashed on the 10th has had its thirty days and leaves her data
  // though nothing was written; the task trashed on the 15th stays.
  const int64_t before = DataVersion(ann_);
  // The older note has 24 days left at the start, as BundleHoldsWhatTheUserSees checks, so 25 days
  // take it just past its end.
  server().clock().Advance(std::chrono::days(25));
  ann_ = server().SignIn("ann@example.com");
  // Neither the passing of time nor the new sign-in moves the version. A kept copy therefore
  // cannot be judged by the version alone: the entry's end has to be noticed from the clock.
  EXPECT_EQ(DataVersion(ann_), before);
  EXPECT_EQ(Call(ann_, "list_my_core", {{"p_state", "trash"}}).size(), 1u) << "the task only";
  expect_current();
}

TEST_P(SyncTest, BundleHoldsWhatTheUserSees) {
  const json bundle = Call(ann_, "sync_bundle", json::object());
  std::set<std::string> core;
  for (const auto& row : bundle["core"]) core.insert(row["id"]);
  EXPECT_TRUE(core.contains(ids::kSharedNote));
  // The bundle sends trashed rows of the owner within core, next to the live ones; Copy is what
  // splits them off.
  EXPECT_TRUE(core.contains(ids::kTrashedNote));
  EXPECT_FALSE(core.contains(ids::kBobsNote));
  ASSERT_EQ(bundle["trash"].size(), 1u);
  EXPECT_EQ(bundle["trash"][0]["id"], ids::kTrashedNote);
  // Thirty days less the six already gone since the note was trashed.
  EXPECT_EQ(bundle["trash"][0]["days_left"], 24);
  // One manifest entry for each row, live or trashed. The set holds distinct ids while the
  // manifest is counted as sent, so a doubled entry would show here.
  EXPECT_EQ(bundle["manifest"].size(), core.size());
  // The store does hold a relation from kBobsNote to Ann's project, which Bob gets in
  // SeveralGrantsOfOneItemAnswerOnce. Ann sees only one end of it, so it must be dropped, or it
  // would give her the id of an item she cannot see.
  for (const auto& relation : bundle["relations"]) {
    EXPECT_NE(relation["from_id"], ids::kBobsNote);
  }
  EXPECT_EQ(bundle["session"]["hidden"],
            json::parse(R"([{"id": ")" + ids::kHiddenNote +
                        R"(", "type": "note", "hidden_at": "2026-12-02T00:00:00.000Z"}])"));
  EXPECT_EQ(bundle["session"]["status"]["display_name"], "ann.k");

  // Bob sees the project he was given, but not Ann's private nesting nor her trash.
  const model::CoreSnapshot bobs = Copy(bob_);
  for (const auto& relation : bobs.relations) EXPECT_NE(relation.kind, "private_belongs_to");
  EXPECT_TRUE(bobs.trash->empty());
  for (const auto& row : bobs.core) {
    if (row.id == ids::kProject) {
      EXPECT_EQ(row.my_level, model::AccessLevel::kEditor);
    }
  }
  // Bob is no owner of the project, so of its rows he sees the owner's and his own; of his own
  // shared note he sees every row.
  const auto cy = server().SignUpConfirmed("cy@example.com", "cyril.k");
  // A pending row on Ann's project for a third user. Bob is only an editor there, so the expected
  // rows below have no "pending" among them.
  Grant(ids::kProject, cy.user_id, "pending", 1, ann_.user_id);
  // A multiset, so that a row answered twice fails the comparison instead of melting into one.
  std::multiset<std::string> seen_rows;
  for (const auto& access : Copy(bob_).access)
    seen_rows.insert(access.item_id + " " + access.state);
  EXPECT_EQ(seen_rows,
            (std::multiset<std::string>{ids::kProject + " accepted", ids::kProject + " owner",
                                        ids::kSharedNote + " accepted", ids::kSharedNote + " owner",
                                        ids::kBobsNote + " owner"}));
}

// A user may hold an item through several grants (an accepted row from each granter); the item
// is answered once, at the highest level, with its relations and access rows once each. An item in
// the trash stays hidden from a user who holds it by an accepted grant only.
TEST_P(SyncTest, SeveralGrantsOfOneItemAnswerOnce) {
  const auto cy = server().SignUpConfirmed("cy@example.com", "cyril.k");
  // Bob now has two accepted rows on the project, the one from Ann and this one at level 1. The
  // item must keep the editor level, whichever row the store returns first.
  Grant(ids::kProject, bob_.user_id, "accepted", 1, cy.user_id);
  // Level 3 is just below the owner's 4, so this shows that no accepted grant, however high, opens
  // an item in the trash.
  Grant(ids::kTrashedNote, bob_.user_id, "accepted", 3, ann_.user_id);

  const model::CoreSnapshot bobs = Copy(bob_);
  std::multiset<std::string> rows, manifest, relations, access;
  for (const auto& row : bobs.core) {
    rows.insert(row.id);
    if (row.id == ids::kProject) {
      EXPECT_EQ(row.my_level, model::AccessLevel::kEditor);
    }
  }
  for (const auto& entry : bobs.manifest) manifest.insert(entry.id);
  for (const auto& relation : bobs.relations) relations.insert(relation.Key());
  for (const auto& row : bobs.access) {
    access.insert(row.item_id + " " + row.user_id + " " + row.state + " " + row.by_id.value_or(""));
  }
  EXPECT_EQ(rows, (std::multiset<std::string>{ids::kProject, ids::kSharedNote, ids::kBobsNote}));
  // The manifest is built from the same merged rows, so two grants must not give the project two
  // entries either.
  EXPECT_EQ(manifest, rows);
  // Keys read from|to|kind. Ann's own links to the project, such as the one from kTask, are
  // missing because Bob does not see the items they start from.
  EXPECT_EQ(relations,
            (std::multiset<std::string>{ids::kBobsNote + "|" + ids::kProject + "|connected_to",
                                        ids::kSharedNote + "|" + ids::kProject + "|connected_to"}));
  // An owner row has no granter, so its text ends in the blank after "owner".
  EXPECT_EQ(access.count(ids::kProject + " " + ann_.user_id + " owner "), 1u);
  // Granters are part of what makes an access row distinct: the rows from Cy and from Ann both
  // stay, each counted once, although reading per grant brings them up twice.
  EXPECT_EQ(access.count(ids::kProject + " " + bob_.user_id + " accepted " + cy.user_id), 1u);
  EXPECT_EQ(access.count(ids::kProject + " " + bob_.user_id + " accepted " + ann_.user_id), 1u);

  std::multiset<std::string> listed;
  for (const auto& row : Call(bob_, "list_my_core", {{"p_show_all", true}})) {
    listed.insert(row["id"].get<std::string>());
  }
  EXPECT_EQ(listed, rows);
}

// The bundle writes the rows' details as they are stored; the answer must still be
// the stored object, and a stored text that is no object reads as an empty one.
TEST_P(SyncTest, DetailsAreAnsweredAsStored) {
  // In the case past 64 bits, the 30-digit integer fits no integer type and is read as a double,
  // about 1.23e29, while 18446744073709551615 is the largest unsigned 64-bit value and stays
  // exact. The last three cases are stored texts that do not give an object, hence the empty one.
  const struct {
    const char* name;
    const char* type;
    std::string stored;
    json answered;
  } kCases[] = {
      {"unicode and escapes",
       "note",
       json({{"body", "Café – 日本 😀 \"q\" \\ \n\t\x01"}, {"n", 1.5}, {"u", nullptr}}).dump(),
       {{"body", "Café – 日本 😀 \"q\" \\ \n\t\x01"}, {"n", 1.5}, {"u", nullptr}}},
      {"nested values",
       "place",
       json({{"lat", -0.25}, {"tags", {"a", {{"b", true}}}}, {"big", 12345678901234}}).dump(),
       {{"lat", -0.25}, {"tags", {"a", {{"b", true}}}}, {"big", 12345678901234}}},
      {"a task, which the listing reads",
       "task",
       json({{"status", "todo"}, {"x", "ü"}}).dump(),
       {{"status", "todo"}, {"x", "ü"}}},
      {"numbers past 64 bits",
       "note",
       R"({"n":123456789012345678901234567890,"u":18446744073709551615})",
       {{"n", 1.2345678901234568e29}, {"u", 18446744073709551615u}}},
      {"a repeated key keeps its last value", "note", R"({"a":1,"a":2})", {{"a", 2}}},
      {"not JSON", "note", "{\"body\": ", json::object()},
      {"an array", "note", "[1, 2]", json::object()},
      {"empty text", "task", "", json::object()},
  };
  std::map<std::string, json> expected;
  int n = 0;
  for (const auto& c : kCases) {
    char id[40];
    // One digit completes the 36 characters of an id, so the table can hold at most ten cases
    // before the ids lose their form.
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-0000000000d%d", n++);
    Item(id, c.type, ann_.user_id, 30, json::object(), c.name);
    // Item takes a JSON value, so broken or empty text can only be put in place by overwriting the
    // column afterwards.
    Sql("UPDATE items SET details = ? WHERE id = ?", {c.stored, std::string(id)});
    expected[id] = c.answered;
  }
  // Picks out the rows made above and ignores the arranged ones. Comparing whole maps also catches
  // a row that is missing from the answer.
  const auto check = [&](const json& rows) {
    std::map<std::string, json> answered;
    for (const auto& row : rows) {
      if (expected.contains(row.value("id", ""))) answered[row["id"]] = row["details"];
    }
    EXPECT_EQ(answered, expected);
  };
  {
    SCOPED_TRACE("listing");
    check(Call(ann_, "list_my_core", {{"p_show_all", true}}));
  }
  {
    SCOPED_TRACE("bundle");
    check(Call(ann_, "sync_bundle", json::object())["core"]);
  }
}

TEST_P(SyncTest, BodiesOfVisibleItemsOnly) {
  // Asks for three ids and gets one back: an item the user cannot see and one that does not exist
  // are both left out without an error, so the answer does not tell them apart.
  const json bodies =
      Call(ann_, "sync_bodies", {{"p_ids", {ids::kHiddenNote, ids::kBobsNote, ids::kUnknown}}});
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0], json({{"id", ids::kHiddenNote},
                             {"rev", 1},
                             {"version", 1},
                             {"details", {{"body", "<p>secret</p>"}}}}));
  EXPECT_EQ(Call(ann_, "sync_messages", {{"p_anchors", {ids::kHiddenNote}}}), json::array());
  json too_many = json::array();
  // One more than kMaxBodyIds. The same id is repeated, so this also shows that the limit counts
  // the ids as sent, not the distinct ones.
  for (int i = 0; i < 501; ++i) too_many.push_back(ids::kTask);
  EXPECT_EQ(Error(ann_, "sync_bodies", {{"p_ids", too_many}}), "BAD_ARG:p_ids");
  // A text that is no id is refused as a bad argument; it is not treated as an unknown item, which
  // would give an empty answer.
  EXPECT_EQ(Error(ann_, "sync_bodies", {{"p_ids", {"1; DROP TABLE items"}}}), "BAD_ARG:p_ids");
}

TEST_P(SyncTest, BadListingArguments) {
  // Each error names the parameter at fault. Types are strict, so the string "yes" is no boolean,
  // and a parameter the procedure does not know is refused, not ignored.
  const struct {
    json args;
    const char* error;
  } kCases[] = {
      {{{"p_types", {"widget"}}}, "BAD_ARG:p_types"},
      {{{"p_host", "not-an-id"}}, "BAD_ARG:p_host"},
      {{{"p_from", "tomorrow"}}, "BAD_ARG:p_from"},
      {{{"p_state", "archive"}}, "BAD_ARG:p_state"},
      {{{"p_show_all", "yes"}}, "BAD_ARG:p_show_all"},
      {{{"p_colour", "red"}}, "BAD_ARG:p_colour"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(Error(ann_, "list_my_core", c.args), c.error);
  }
}

TEST_P(SyncTest, StampChangesExactlyWhenTheUsersDataDoes) {
  // Names the parts whose digest differs across the change. JSON objects iterate in key order, so
  // the names come out alphabetically and a pair is expected as "content", "trash".
  const auto part_changes = [&](const std::function<void()>& change) {
    const json before = Stamp(ann_);
    change();
    const json after = Stamp(ann_);
    std::vector<std::string> changed;
    for (const auto& [part, value] : before.items()) {
      if (after[part] != value) changed.push_back(part);
    }
    return changed;
  };
  using Parts = std::vector<std::string>;
  EXPECT_EQ(part_changes([] {}), Parts{});
  // The row's version and the manifest's rev both feed the content digest, so raising the two
  // together still changes one part.
  EXPECT_EQ(part_changes([&] {
              Sql("UPDATE items SET version = version + 1, rev = rev + 1 WHERE id = ?",
                  {ids::kSharedNote});
            }),
            Parts{"content"})
      << "an edit by the owner of an item shared with the user";
  EXPECT_EQ(part_changes([&] {
              Sql("UPDATE items SET version = version + 1, rev = rev + 1 WHERE id = ?",
                  {ids::kBobsNote});
            }),
            Parts{})
      << "an edit of an item the user cannot see";
  // Ann sees kSharedNote but not kBobsNote. A relation with one end out of sight is dropped while
  // loading and so cannot reach her stamp.
  EXPECT_EQ(
      part_changes([&] { Link(ids::kBobsNote, ids::kSharedNote, "connected_to", bob_.user_id); }),
      Parts{})
      << "a link to an item the user cannot see";
  EXPECT_EQ(part_changes([&] { SetState(ann_.user_id, ids::kTask, "seen_version", 1); }),
            Parts{"seen"});
  EXPECT_EQ(part_changes([&] { SetState(bob_.user_id, ids::kProject, "seen_version", 1); }),
            Parts{})
      << "another user's seen marks";
  // The two counters come by different roads, msg_rev through the manifest and comment_version
  // through the row, yet both belong to comments. As rev stays put, content does too.
  EXPECT_EQ(part_changes([&] {
              Sql("UPDATE items SET msg_rev = msg_rev + 1, comment_version = 1 WHERE id = ?",
                  {ids::kProject});
            }),
            Parts{"comments"});
  EXPECT_EQ(part_changes([&] {
              Sql("UPDATE items SET trashed_at = '2026-12-15T00:00:00.000Z' WHERE id = ?",
                  {ids::kLooseNote});
            }),
            (Parts{"content", "trash"}));
  // Builds on the step before: kLooseNote is in the trash now, and the unseen mark is digested
  // with its trash entry.
  EXPECT_EQ(part_changes([&] { SetState(ann_.user_id, ids::kLooseNote, "trash_unseen", 1); }),
            Parts{"trash"});
  EXPECT_EQ(part_changes([&] {
              Sql("INSERT INTO inbox_entries (id, user_id, text, created_at) VALUES "
                  "('00000000-0000-4000-8000-0000000000e1', ?, 'milk', "
                  "'2026-12-16T05:00:00.000Z')",
                  {ann_.user_id});
            }),
            Parts{"inbox"});
  EXPECT_EQ(part_changes([&] {
              Sql("UPDATE users SET display_name = 'ann.kay' WHERE id = ?", {ann_.user_id});
            }),
            (Parts{"content", "session"}))
      << "her name on her access rows and in her status";
  // Thirty days after it was trashed the entry expires: the item leaves the user's data.
  EXPECT_EQ(part_changes([&] {
              server().clock().Advance(std::chrono::days(30));
              // The stamp taken after the change reads ann_ again, so it is asked for with this
              // new sign-in.
              ann_ = server().SignIn("ann@example.com");
            }),
            (Parts{"content", "trash"}));
}

TEST_P(SyncTest, ChangesMadeThroughTheItemProceduresReachTheReads) {
  // The writer may be either user, but the stamps compared are Ann's: the question is what
  // someone's call does to her data.
  const auto changed_parts = [&](const testing::SignedIn& writer, const std::string& procedure,
                                 const json& args) {
    const json before = Stamp(ann_);
    Call(writer, procedure, args);
    const json after = Stamp(ann_);
    std::vector<std::string> changed;
    for (const auto& [part, value] : before.items()) {
      if (after[part] != value) changed.push_back(part);
    }
    return changed;
  };
  using Parts = std::vector<std::string>;
  EXPECT_EQ(
      changed_parts(
          bob_, "update_item",
          {{"p_id", ids::kSharedNote}, {"p_expected_version", 1}, {"p_title", "Shared, edited"}}),
      Parts{"content"});
  EXPECT_EQ(changed_parts(
                bob_, "update_item",
                {{"p_id", ids::kBobsNote}, {"p_expected_version", 1}, {"p_title", "Still Bob's"}}),
            Parts{});
  const std::string fresh = "00000000-0000-4000-8000-0000000000c1";
  // A row whose seen versions are zero adds nothing to the seen digest, so the change of "seen"
  // shows that creating the item also marked it seen for her.
  EXPECT_EQ(
      changed_parts(ann_, "create_item", {{"p_id", fresh}, {"p_type", "note"}, {"p_title", "New"}}),
      (Parts{"content", "seen"}))
      << "the creator has seen what she made";
  EXPECT_EQ(changed_parts(ann_, "mark_item_seen", {{"p_item", ids::kTask}}), Parts{"seen"});
  // The new note goes to the trash so that the listings below can show it gone from the live
  // items, even with p_show_all, and present under the trash state.
  Call(ann_, "trash_items", {{"p_ids", {fresh}}});

  const auto titles = [&](const json& args) {
    std::map<std::string, json> out;
    for (const auto& row : Call(ann_, "list_my_core", args)) out[row["id"]] = row["title"];
    return out;
  };
  EXPECT_EQ(titles({{"p_show_all", true}})[ids::kSharedNote], "Shared, edited");
  EXPECT_FALSE(titles({{"p_show_all", true}}).contains(fresh));
  EXPECT_TRUE(titles({{"p_state", "trash"}}).contains(fresh));
}

TEST_P(SyncTest, InboxListsTheUsersEntries) {
  // Two entries for Ann, a plain text and a later one that has an item but no text, and one for
  // Bob that must not turn up in her list.
  Sql("INSERT INTO inbox_entries (id, user_id, item_id, text, created_at) VALUES "
      "('00000000-0000-4000-8000-0000000000e1', ?, NULL, 'milk', '2026-12-16T05:00:00.000Z'), "
      "('00000000-0000-4000-8000-0000000000e2', ?, ?, NULL, '2026-12-16T05:01:00.000Z'), "
      "('00000000-0000-4000-8000-0000000000e3', ?, NULL, 'bob''s', '2026-12-16T05:02:00.000Z')",
      {ann_.user_id, ann_.user_id, ids::kLooseNote, bob_.user_id});
  const json inbox = Call(ann_, "list_my_inbox", json::object());
  ASSERT_EQ(inbox.size(), 2u);
  // Newest first: the entry of 05:01 comes before the one of 05:00. Its title is that of the item
  // it points to.
  EXPECT_EQ(inbox[0]["item_id"], ids::kLooseNote);
  EXPECT_EQ(inbox[0]["title"], "Loose");
  EXPECT_EQ(inbox[1]["text"], "milk");
}

// Runs every test above once for each store in kStores, with the store's name in the test name.
INSTANTIATE_TEST_SUITE_P(Stores, SyncTest, ::testing::ValuesIn(testing::kStores),
                         testing::StoreName);

}  // namespace
}  // namespace korvalen::server
