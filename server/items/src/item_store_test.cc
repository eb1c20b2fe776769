// The item store and the visibility rules, on both stores.
#include <gtest/gtest.h>

#include "korvalen/server/items/access.h"
#include "korvalen/server/items/history.h"
#include "korvalen/server/items/item_store.h"
#include "korvalen/server/testing/test_server.h"

namespace korvalen::server {
namespace {

using model::AccessLevel;
using nlohmann::json;
using testing::ServerTest;

constexpr const char* kAt = "2026-12-16T06:00:00.000Z";

class ItemStoreTest : public ServerTest {
 protected:
  // Runs body in one write transaction and reports Ok on its behalf. What body finds out leaves
  // through captured variables or EXPECT lines, so a caller checking ok() learns just whether the
  // database run worked.
  Status Write(const std::function<void(Tx&)>& body) {
    return server().app().database().Run(TxMode::kWrite, [&](Tx& tx) {
      body(tx);
      return Status::Ok();
    });
  }

  // A user row without the sign-up flow: the store only needs the id.
  std::string User(const std::string& name) {
    Sql("INSERT INTO users (id, email, password_hash, created_at) VALUES (?, ?, 'x', ?)",
        {name, name + "@example.com", kAt});
    return name;
  }

  void NewItem(const std::string& id, const std::string& type, const std::string& owner,
               json body = json::object()) {
    // The item and its owner row are written in one transaction. details is left unset here, so a
    // summary read back later was worked out by the store.
    ASSERT_TRUE(Write([&](Tx& tx) {
                  ItemRecord item{.id = id,
                                  .type = type,
                                  .title = "t " + id,
                                  .created_at = kAt,
                                  .created_by = owner,
                                  .updated_at = kAt,
                                  .updated_by = owner,
                                  .body = std::move(body)};
                  ASSERT_TRUE(InsertItem(tx, item));
                  AddOwner(tx, id, owner, kAt);
                }).ok());
  }
};

TEST_P(ItemStoreTest, StoresAndReloadsAnItemWithItsSummary) {
  const auto ann = User("ann");
  NewItem("i1", "task", ann, {{"status", "todo"}, {"due_at", kAt}, {"notes", "long text"}});
  std::optional<ItemRecord> loaded;
  ASSERT_TRUE(Write([&](Tx& tx) { loaded = LoadItem(tx, "i1"); }).ok());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->type, "task");
  EXPECT_EQ(loaded->title, "t i1");
  EXPECT_EQ(loaded->version, 1);
  // Comparing the whole object also proves that notes, a body key outside the summary, was left
  // out.
  EXPECT_EQ(loaded->details, (json{{"status", "todo"}, {"due_at", kAt}}));
  EXPECT_EQ(loaded->body["notes"], "long text");

  loaded->title = std::nullopt;
  loaded->body["status"] = "done";
  loaded->version += 1;
  ASSERT_TRUE(Write([&](Tx& tx) { SaveItem(tx, *loaded); }).ok());
  ASSERT_TRUE(Write([&](Tx& tx) { loaded = LoadItem(tx, "i1"); }).ok());
  EXPECT_EQ(loaded->title, std::nullopt);
  EXPECT_EQ(loaded->version, 2);
  EXPECT_EQ(loaded->rev, 2);
  EXPECT_EQ(loaded->details["status"], "done");
}

TEST_P(ItemStoreTest, SecondInsertOfAnIdWritesNothing) {
  const auto ann = User("ann");
  NewItem("i1", "note", ann);
  ASSERT_TRUE(Write([&](Tx& tx) {
                // The type differs from the stored one so that the final query can tell which
                // insert won. The duplicate id must come back as false while the transaction still
                // ends well.
                ItemRecord item{.id = "i1", .type = "task", .created_at = kAt, .updated_at = kAt};
                EXPECT_FALSE(InsertItem(tx, item));
              }).ok());
  EXPECT_EQ(Sql("SELECT type FROM items")[0].Text(0), "note");
}

TEST_P(ItemStoreTest, LevelsAndVisibility) {
  const auto ann = User("ann");
  const auto bob = User("bob");
  const auto cid = User("cid");
  const auto dan = User("dan");
  NewItem("i1", "note", ann);
  // ann already has her owner row from NewItem, bob gets an accepted level 3, cid an offer of
  // level 1 that is still pending, and dan no row at all.
  Sql("INSERT INTO item_access (item_id, user_id, state, level, by_id, created_at, updated_at) "
      "VALUES ('i1', 'bob', 'accepted', 3, 'ann', ?, ?), ('i1', 'cid', 'pending', 1, 'ann', ?, "
      "?)",
      {kAt, kAt, kAt, kAt});
  const struct {
    std::string user;
    AccessLevel level;
    bool sees_live;
    bool sees_trashed;
  } kCases[] = {
      {ann, AccessLevel::kOwner, true, true},
      {bob, AccessLevel::kEditor, true, false},
      {cid, AccessLevel::kNone, false, false},  // an offer alone shows nothing
      {dan, AccessLevel::kNone, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.user);
    ASSERT_TRUE(Write([&](Tx& tx) {
                  EXPECT_EQ(LevelOf(tx, c.user, "i1"), c.level);
                  EXPECT_EQ(LoadVisibleItem(tx, c.user, "i1").has_value(), c.sees_live);
                  // trashed_at is set on a loaded copy that is never saved, so the stored item
                  // stays live for the next user in the table.
                  auto item = *LoadItem(tx, "i1");
                  item.trashed_at = kAt;
                  EXPECT_EQ(CanSee(item, c.level), c.sees_trashed);
                }).ok());
  }
  ASSERT_TRUE(Write([&](Tx& tx) {
                auto item = *LoadItem(tx, "i1");
                EXPECT_EQ(UsersWhoSee(tx, item), (std::vector<std::string>{ann, bob}));
                item.trashed_at = kAt;
                EXPECT_EQ(UsersWhoSee(tx, item), (std::vector<std::string>{ann}));
                EXPECT_FALSE(LoadVisibleItem(tx, ann, "unknown"));
              }).ok());
}

TEST_P(ItemStoreTest, UserLevelsQueryAgreesWithLevelOf) {
  const auto ann = User("ann");
  const auto bob = User("bob");
  NewItem("i1", "note", ann);
  NewItem("i2", "note", bob);
  // ann holds two rows for i2, one accepted at level 1 and one pending at level 3, so a query that
  // simply took the highest level would fail here.
  Sql("INSERT INTO item_access (item_id, user_id, state, level, by_id, created_at, updated_at) "
      "VALUES ('i2', 'ann', 'accepted', 1, 'bob', ?, ?), ('i2', 'ann', 'pending', 3, 'bob', ?, "
      "?)",
      {kAt, kAt, kAt, kAt});
  // The ordering is appended to the shared query text, so that text must end where an ORDER BY may
  // follow. It puts i1 in rows[0] and i2 in rows[1].
  const auto rows = Sql(std::string(kUserLevelsSql) + " ORDER BY item_id", {ann});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Int(1), 4);
  EXPECT_EQ(rows[1].Int(1), 1);  // the pending editor offer does not count yet
}

TEST_P(ItemStoreTest, PurgingAnItemTakesItsRowsAlong) {
  const auto ann = User("ann");
  NewItem("i1", "note", ann);
  NewItem("i2", "project", ann);
  SeededRandom random(1);
  ASSERT_TRUE(Write([&](Tx& tx) {
                tx.Exec(
                    "INSERT INTO relations (from_id, to_id, kind, created_by, created_at) "
                    "VALUES ('i1', 'i2', 'belongs_to', 'ann', ?)",
                    {kAt});
                tx.Exec(
                    "INSERT INTO user_item_state (user_id, item_id, hidden) VALUES "
                    "('ann', 'i1', 1)");
                RecordHistory(tx, random, {.item_id = "i1", .at = kAt, .what = "created"});
                // Just the items row is deleted by hand; the database itself has to remove the
                // rows that refer to it.
                tx.Exec("DELETE FROM items WHERE id = 'i1'");
              }).ok());
  // Each string is pasted after FROM, which lets item_access carry a WHERE: the owner row of i2
  // must survive. The other tables were given rows for i1 alone, so they have to end up empty.
  for (const char* table :
       {"relations", "item_access WHERE item_id = 'i1'", "user_item_state", "item_history"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(Sql(std::string("SELECT COUNT(*) FROM ") + table)[0].Int(0), 0);
  }
}

// A plain TEST, as SummaryOf needs no database. The same body goes through several types: a tag
// keeps color, a task keeps status, and a note or an unknown type keeps nothing.
TEST(SummaryOf, KeepsTheTypesKeysAndExt) {
  const json body = {{"color", "#f00"}, {"status", "todo"}, {"body", "<p>x</p>"}};
  EXPECT_EQ(SummaryOf("tag", body), (json{{"color", "#f00"}}));
  EXPECT_EQ(SummaryOf("note", body), json::object());
  EXPECT_EQ(SummaryOf("task", body, {{"source", "feed"}}),
            (json{{"status", "todo"}, {"ext", {{"source", "feed"}}}}));
  EXPECT_EQ(SummaryOf("unknown_type", body), json::object());
}

INSTANTIATE_TEST_SUITE_P(Stores, ItemStoreTest, ::testing::ValuesIn(testing::kStores),
                         testing::StoreName);

}  // namespace
}  // namespace korvalen::server
