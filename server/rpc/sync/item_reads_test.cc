// The card, briefs, people, neighbours, relations, history, the session summary and the
// relations table, on both stores.
#include <gtest/gtest.h>

#include "sync/read_fixture.h"

namespace korvalen::server {
namespace {

using nlohmann::json;
using testing::ReadTest;
namespace ids = testing::ids;

// Runs each test against the arranged items, and adds helpers for what the shared fixture lacks:
// history rows and plain table reads.
class ItemReadsTest : public ReadTest {
 protected:
  // A skip in the base SetUp only returns from that function, so it has to be checked again here;
  // otherwise ArrangeItems would run its SQL without the users having been signed up.
  void SetUp() override {
    ReadTest::SetUp();
    if (IsSkipped()) return;
    ArrangeItems();
  }

  // Writes one history row straight into the store. `other` may carry kind, dir, id and type of
  // the far end of a link, and who acted; missing parts are stored as null, except `who`, which
  // falls back to Ann. A "created" row by Ann therefore needs no `other` at all.
  void History(const std::string& id, const std::string& item, const std::string& at,
               const std::string& what, const json& other = json::object()) {
    Sql("INSERT INTO item_history (id, item_id, at, what, rel_kind, rel_dir, other_id, "
        "other_type, who_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {id, item, at, what,
         other.contains("kind") ? Param(other["kind"].get<std::string>()) : nullptr,
         other.contains("dir") ? Param(other["dir"].get<std::string>()) : nullptr,
         other.contains("id") ? Param(other["id"].get<std::string>()) : nullptr,
         other.contains("type") ? Param(other["type"].get<std::string>()) : nullptr,
         other.contains("who") ? Param(other["who"].get<std::string>()) : Param(ann_.user_id)});
  }

  // Reads over the table route instead of a procedure call, so the row filter of the table itself
  // is tested. `query` is the table name with its parameters, such as
  // "relations?select=from_id,to_id".
  json Table(const testing::SignedIn& user, const std::string& query) {
    const auto result = server().http().Send("GET", "/rest/v1/" + query, "",
                                             {"Authorization: Bearer " + user.access_token});
    EXPECT_EQ(result.status, 200) << result.body;
    return result.json();
  }
};

// The single read answers NOT_FOUND for Bob's note exactly as for an id that does not exist, so
// the error does not tell Ann that the note is there. The list reads leave the id out and answer
// an empty array instead of failing.
TEST_P(ItemReadsTest, NoReadShowsAnotherUsersItem) {
  const std::string& bobs = ids::kBobsNote;
  EXPECT_EQ(Error(ann_, "get_card", {{"p_id", bobs}}), "NOT_FOUND");
  EXPECT_EQ(Error(ann_, "get_card", {{"p_id", ids::kUnknown}}), "NOT_FOUND");
  const struct {
    const char* procedure;
    json args;
  } kReads[] = {
      {"items_brief", {{"p_ids", {bobs}}}},
      {"item_people", {{"p_ids", {bobs}}}},
      {"neighbors", {{"p_ids", {bobs}}}},
      {"list_my_relations", {{"p_host", bobs}, {"p_ids", {ids::kProject}}}},
      {"history", {{"p_items", {bobs}}, {"p_limit", 200}}},
      {"sync_bodies", {{"p_ids", {bobs}}}},
      {"list_my_core", {{"p_host", bobs}, {"p_show_all", true}}},
  };
  // The fixture writes no history, so without this row Bob's own "history" call would be empty and
  // the loop's second check would fail.
  History("00000000-0000-4000-8000-00000000aa01", bobs, "2026-12-01T00:12:00.000Z", "created",
          {{"who", bob_.user_id}});
  // Ann's empty answer alone would also pass if a procedure returned nothing to anybody, so the
  // same call must give Bob something. For neighbors, list_my_relations and list_my_core that
  // something comes from Bob's link between his note and the project, which he may see as an
  // editor.
  for (const auto& read : kReads) {
    SCOPED_TRACE(read.procedure);
    EXPECT_EQ(Call(ann_, read.procedure, read.args), json::array());
    EXPECT_FALSE(Call(bob_, read.procedure, read.args).empty()) << "Bob sees his own note";
  }
  // Bob's note is linked to Ann's own project, so the row touches an item she sees; it must still
  // be left out because its other end is hidden from her.
  for (const auto& row : Table(ann_, "relations?select=from_id,to_id")) {
    EXPECT_NE(row["from_id"], bobs);
  }
  // A link between two of Ann's items that only Bob... is none; Bob's view of the project's
  // relations leaves out Ann's items he cannot see.
  for (const auto& row : Table(bob_, "relations?select=from_id,to_id,kind")) {
    EXPECT_TRUE(row["from_id"] == bobs || row["from_id"] == ids::kSharedNote) << row.dump();
  }
}

TEST_P(ItemReadsTest, Card) {
  // The note is hidden in Ann's own state, yet opening it by id still gives the full card with its
  // body.
  const json card = Call(ann_, "get_card", {{"p_id", ids::kHiddenNote}});
  EXPECT_EQ(card["item"]["body"], "<p>secret</p>");
  EXPECT_EQ(card["my_level"], "owner");
  EXPECT_EQ(card["creator"], "ann.k");
  EXPECT_EQ(card["owners"], json::parse(R"([{"userId": ")" + ann_.user_id +
                                        R"(", "name": "ann.k", "isMe": true}])"));
  EXPECT_EQ(card["grantees"], json::array());

  // Six links point at the project. The open task and the shared note are counted, the trashed
  // note goes to trash_links, and Bob's private note appears in neither number because Ann cannot
  // see it.
  const json project = Call(ann_, "get_card", {{"p_id", ids::kProject}});
  EXPECT_EQ(project["counts"], json({{"note", 1}, {"task", 1}}));  // hidden and done held back
  EXPECT_EQ(project["trash_links"], 1);
  ASSERT_EQ(project["grantees"].size(), 1u);
  EXPECT_EQ(project["grantees"][0]["user_id"], bob_.user_id);
  EXPECT_EQ(project["grantees"][0]["level"], "editor");

  // Null and an empty array mean different things: null says the list is withheld from this user,
  // while the empty array on the hidden note above says that its owner has shared it with nobody.
  const json shared = Call(ann_, "get_card", {{"p_id", ids::kSharedNote}});
  EXPECT_TRUE(shared["grantees"].is_null()) << "a reader sees no grantees";

  // The owner can still open a trashed item. Bob's access to the project does not carry over to
  // the note that belonged to it, so he gets NOT_FOUND.
  const json trashed = Call(ann_, "get_card", {{"p_id", ids::kTrashedNote}});
  EXPECT_EQ(trashed["trashed_at"], "2026-12-10T00:00:00.000Z");
  EXPECT_EQ(Error(bob_, "get_card", {{"p_id", ids::kTrashedNote}}), "NOT_FOUND");
  EXPECT_EQ(Error(ann_, "get_card", {{"p_id", "x"}}), "BAD_ARG:p_id");
}

TEST_P(ItemReadsTest, BriefsPeopleNeighboursRelations) {
  // Whole arrays are compared, so the order of the briefs counts as well as their content.
  EXPECT_EQ(Call(ann_, "items_brief", {{"p_ids", {ids::kTask, ids::kSharedNote}}}),
            json::parse(R"([{"id": ")" + ids::kTask + R"(", "type": "task", "title": "Dig"},
                            {"id": ")" +
                        ids::kSharedNote + R"(", "type": "note", "title": "Shared"}])"));
  // The project was created and last updated by Ann. Naming Bob as the last editor makes two
  // different people, hence the two rows expected next.
  Sql("UPDATE items SET updated_by = ? WHERE id = ?", {bob_.user_id, ids::kProject});
  EXPECT_EQ(Call(ann_, "item_people", {{"p_ids", {ids::kProject}}}).size(), 2u);

  // A multiset ignores the order of the rows but still notices a neighbour that is returned twice.
  std::multiset<std::string> neighbours;
  for (const auto& row : Call(ann_, "neighbors", {{"p_ids", {ids::kProject}}})) {
    EXPECT_EQ(row["item_id"], ids::kProject);
    neighbours.insert(row["neighbor_id"].get<std::string>() + " " + row["dir"].get<std::string>());
  }
  // Each link runs from the other item to the project, so seen from the project each direction is
  // "in". The trashed note and Bob's private note are linked too, but must not show up.
  EXPECT_EQ(neighbours,
            (std::multiset<std::string>{ids::kTask + " in", ids::kDoneTask + " in",
                                        ids::kHiddenNote + " in", ids::kSharedNote + " in"}));

  // The loose note has no link to the host and simply yields no row. The direction is told from
  // the host's side: the task belongs to the project, so it reads "in".
  EXPECT_EQ(
      Call(ann_, "list_my_relations",
           {{"p_host", ids::kProject}, {"p_ids", {ids::kTask, ids::kLooseNote}}}),
      json::parse(R"([{"item_id": ")" + ids::kTask + R"(", "kind": "belongs_to", "dir": "in"}])"));
}

// The rows are one hour apart, apart from the first, so the newest-first order is unambiguous. The
// last two lie on other items, to test the filter by item and the unfiltered read.
TEST_P(ItemReadsTest, HistoryNamesOnlyWhatTheUserSees) {
  History("00000000-0000-4000-8000-00000000aa01", ids::kProject, "2026-12-01T00:01:00.000Z",
          "created");
  History("00000000-0000-4000-8000-00000000aa02", ids::kProject, "2026-12-01T01:00:00.000Z",
          "linked", {{"kind", "belongs_to"}, {"dir", "in"}, {"id", ids::kTask}, {"type", "task"}});
  History("00000000-0000-4000-8000-00000000aa03", ids::kProject, "2026-12-01T02:00:00.000Z",
          "linked",
          {{"kind", "connected_to"},
           {"dir", "in"},
           {"id", ids::kBobsNote},
           {"type", "note"},
           {"who", bob_.user_id}});
  History("00000000-0000-4000-8000-00000000aa04", ids::kLooseNote, "2026-12-01T03:00:00.000Z",
          "created");
  History("00000000-0000-4000-8000-00000000aa05", ids::kBobsNote, "2026-12-01T04:00:00.000Z",
          "created", {{"who", bob_.user_id}});

  // Only the project's three rows come back, newest first: 02:00, 01:00, 00:01. In the row about
  // Bob's note the id is blanked, while the type and the name of the person who acted stay.
  const json rows = Call(ann_, "history", {{"p_items", {ids::kProject}}, {"p_limit", 200}});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["other_id"], nullptr) << "Bob's private note is never named";
  EXPECT_EQ(rows[0]["other_type"], "note");
  EXPECT_EQ(rows[0]["who_name"], "bob.k");
  EXPECT_EQ(rows[1]["other_id"], ids::kTask);
  EXPECT_EQ(rows[1]["other_title"], "Dig");
  EXPECT_EQ(rows[1]["item_title"], "Garden");
  EXPECT_EQ(rows[2]["what"], "created");

  // A null item list means all items the user sees. The newest row of all, at 04:00, is on Bob's
  // private note and is skipped before the limit applies, so the first of the two rows is the
  // loose note's from 03:00.
  const json all = Call(ann_, "history", {{"p_items", nullptr}, {"p_limit", 2}});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["item_id"], ids::kLooseNote);
  EXPECT_EQ(Error(ann_, "history", {{"p_items", nullptr}, {"p_limit", 0}}), "BAD_ARG:p_limit");
}

TEST_P(ItemReadsTest, SessionSummary) {
  // The important mark is Ann's own state on the task, and without it there would be no
  // "important:task" badge to count.
  SetState(ann_.user_id, ids::kTask, "important", 1);
  const json summary = Call(ann_, "my_session", {{"p_tz", "Europe/Moscow"}});
  EXPECT_EQ(summary["status"]["display_name"], "ann.k");
  EXPECT_EQ(summary["badges"]["important:task"], 1);
  EXPECT_EQ(summary["badges"]["total:note"], 3);  // the hidden, the loose and the shared note
  EXPECT_EQ(summary["hidden"].size(), 1u);
  // Zero, not null: the fixture has already approved Bob, so nobody is waiting. For Bob, who is no
  // administrator, the field is null.
  EXPECT_EQ(summary["pendingUsers"], 0) << "Ann is the administrator";
  EXPECT_TRUE(Call(bob_, "my_session", {{"p_tz", nullptr}})["pendingUsers"].is_null());

  // Every read that answers a session block tells an administrator the same count.
  server().SignUpConfirmed("cy@example.com", "cy.waits");
  // The new account is confirmed but not approved, which raises the count from 0 to 1.
  EXPECT_EQ(Call(ann_, "my_session", {{"p_tz", nullptr}})["pendingUsers"], 1);
  EXPECT_EQ(Call(ann_, "sync_bundle", json::object())["session"]["pendingUsers"], 1);
  EXPECT_TRUE(Call(bob_, "sync_bundle", json::object())["session"]["pendingUsers"].is_null());
}

// Repeats each test above for each entry of kStores, with the store's name in the test name.
INSTANTIATE_TEST_SUITE_P(Stores, ItemReadsTest, ::testing::ValuesIn(testing::kStores),
                         testing::StoreName);

}  // namespace
}  // namespace korvalen::server
