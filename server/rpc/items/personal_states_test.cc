// Trash, restore, purge, hidden, seen marks and bundle previews on both stores.
#include "items_test_support.h"

namespace korvalen::server::testing {
namespace {

using std::chrono::days;
using std::chrono::hours;

// The tests run once for each store. Their clock starts at 2026-12-16T06:00:00.000Z, and the
// expected times below are reckoned from that.
class PersonalStatesTest : public ItemsTest {
 protected:
  // Tests move the clock by weeks; sessions must outlive that.
  void Configure(ServerSettings& s) override { s.access_token_ttl = days(365); }

  json Ids(const std::vector<std::string>& ids) { return {{"p_ids", ids}}; }
  // The ids in the order list_trash answers, latest trashed first.
  std::vector<std::string> TrashIds(const SignedIn& u) {
    std::vector<std::string> ids;
    for (const auto& e : Ok(u, "list_trash", json::object())) ids.push_back(e["id"]);
    return ids;
  }
};

TEST_P(PersonalStatesTest, TrashRestoreAndPurge) {
  const auto ann = User("ann");
  const std::string a = Item(ann, "note");
  const std::string b = Item(ann, "task");
  // The second round is a repeat, which must succeed and leave the entries as the first round made
  // them.
  for (int i = 0; i < 2; ++i) Ok(ann, "trash_items", Ids({a, b}));
  const json trash = Ok(ann, "list_trash", json::object());
  ASSERT_EQ(trash.size(), 2u);
  // The clock has not moved since the trashing, so the full 30 days are left.
  EXPECT_EQ(trash[0]["days_left"], 30);
  EXPECT_EQ(trash[0]["unseen"], false);
  EXPECT_EQ(trash[0]["revoked_at"], "2026-12-16T06:00:00.000Z");

  for (int i = 0; i < 2; ++i) Ok(ann, "restore_items", Ids({a}));
  EXPECT_EQ(TrashIds(ann), std::vector<std::string>{b});
  // The restored item is live again, and a live item cannot be purged.
  EXPECT_EQ(Fails(ann, "purge_items", Ids({a})), "NOT_IN_TRASH");
  Ok(ann, "purge_items", Ids({b}));
  Ok(ann, "purge_items", Ids({b}));  // gone already: done
  EXPECT_EQ(Sql("SELECT id FROM items")[0].Text(0), a);
  // Restoring refuses an id that is gone, whereas the repeated purge above accepts it.
  EXPECT_EQ(Fails(ann, "restore_items", Ids({b})), "NOT_FOUND");
}

TEST_P(PersonalStatesTest, TheTrashKeepsItems30Days) {
  const auto ann = User("ann");
  const std::string a = Item(ann, "note");
  Ok(ann, "trash_items", Ids({a}));
  // This leaves 23 hours of the 30 days, which days_left rounds up to 1.
  server().clock().Advance(days(29) + hours(1));
  EXPECT_EQ(Ok(ann, "list_trash", json::object())[0]["days_left"], 1);
  // The periodic job must leave an item alone while any of its time remains.
  server().app().RunPeriodicJobs();
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM items")[0].Int(0), 1);

  server().clock().Advance(hours(23));  // exactly 30 days
  // The row still exists here, as the job has not run again. Listing and restoring must go by the
  // time alone and not wait for the deletion.
  EXPECT_EQ(Ok(ann, "list_trash", json::object()), json::array());
  EXPECT_EQ(Fails(ann, "restore_items", Ids({a})), "NOT_FOUND");
  // Drops the notices gathered so far, so that the check below sees only what the job sends.
  server().notices().Take();
  server().app().RunPeriodicJobs();
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM items")[0].Int(0), 0);
  EXPECT_EQ(ItemNoticesByUser(),
            (std::map<std::string, std::vector<std::string>>{{ann.user_id, {a}}}));
}

TEST_P(PersonalStatesTest, AnotherUsersItemsStayUntouched) {
  const auto ann = User("ann");
  const auto bob = User("bob");
  const std::string a = Item(ann, "note");
  const std::string shared = Item(ann, "note");
  // Level 3 lets bob edit the shared item without owning it.
  Grant(shared, bob, 3);
  // Taken after the grant, so any difference found later comes from bob's calls.
  const std::string before = Fingerprint();
  // These four load their items through LoadAll, which answers the same for an invisible item as
  // for an unknown one.
  for (const char* name : {"trash_items", "restore_items", "hide_apply", "unhide_apply"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Fails(bob, name, Ids({a})), "NOT_FOUND");
  }
  // A purge skips what the user cannot see, so it succeeds; the fingerprint below shows that it
  // deleted nothing.
  Ok(bob, "purge_items", Ids({a}));  // nothing of bob's to delete
  EXPECT_EQ(Fails(bob, "mark_item_seen", {{"p_item", a}}), "NOT_FOUND");
  EXPECT_EQ(Fails(bob, "bundle_preview", {{"p_item", a}, {"p_mode", "trash"}}), "NOT_FOUND");
  // An editor is not an owner: the trash is not theirs to use.
  EXPECT_EQ(Fails(bob, "trash_items", Ids({shared})), "FORBIDDEN");
  // The fingerprint covers user_item_state too, so a refused call may not even leave an empty
  // state row behind.
  EXPECT_EQ(Fingerprint(), before);
  EXPECT_EQ(Ok(bob, "list_trash", json::object()), json::array());
  EXPECT_EQ(Ok(bob, "my_hidden", json::object()), json::array());

  // Once an owner trashes a shared item it is gone for the others, who are told so.
  server().notices().Take();
  Ok(ann, "trash_items", Ids({shared}));
  // Bob no longer sees the item after this call, yet he must be among those told, or his devices
  // would go on showing it.
  EXPECT_TRUE(ItemNoticesByUser().contains(bob.user_id));
  Ok(bob, "purge_items", Ids({shared}));
  // Bob's purge was answered with success, but the item is still in ann's trash.
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM items WHERE id = ?", {shared})[0].Int(0), 1);
}

TEST_P(PersonalStatesTest, BadIdListsAreRefused) {
  const auto ann = User("ann");
  const std::string a = Item(ann, "note");
  const std::string before = Fingerprint();
  // An empty list, a malformed id, a number after a valid id, and a string in place of the list.
  const json kBad[] = {json::array(), json::array({"nope"}), json::array({json(a), json(5)}),
                       "a-string"};
  for (const json& ids : kBad) {
    SCOPED_TRACE(ids.dump());
    EXPECT_EQ(Fails(ann, "trash_items", {{"p_ids", ids}}), "BAD_ARG:p_ids");
  }
  // The first id is valid and ann's own. The unknown second one must refuse the call before the
  // first is trashed.
  EXPECT_EQ(Fails(ann, "trash_items", Ids({a, NewId()})), "NOT_FOUND");
  EXPECT_EQ(Fingerprint(), before);  // all or nothing
}

TEST_P(PersonalStatesTest, HiddenItems) {
  const auto ann = User("ann");
  const std::string a = Item(ann, "note", "Alpha");
  for (int i = 0; i < 2; ++i) {
    // The acted time is an hour before the server's clock, so the hidden_at expected below can
    // only come from this header.
    Ok(ann, "hide_apply", Ids({a}), {"x-acted-at: 2026-12-16T05:00:00.000Z"});
  }
  EXPECT_EQ(Ok(ann, "my_hidden", json::object()),
            json::array({json{{"id", a},
                              {"type", "note"},
                              {"title", "Alpha"},
                              {"hidden_at", "2026-12-16T05:00:00.000Z"},
                              {"invite", false}}}));
  for (int i = 0; i < 2; ++i) Ok(ann, "unhide_apply", Ids({a}));
  EXPECT_EQ(Ok(ann, "my_hidden", json::object()), json::array());
}

TEST_P(PersonalStatesTest, SeenMarks) {
  const auto ann = User("ann");
  const auto bob = User("bob");
  const std::string a = Item(ann, "note");
  Grant(a, bob, 3);
  Ok(bob, "update_item", {{"p_id", a}, {"p_title", "by bob"}});
  // Ann created version 1 and has not seen bob's version 2.
  EXPECT_EQ(Ok(ann, "sync_seen", json::object()), json::array({json::array({a, 1, 0})}));
  // Version 0 is not above the stored 1, so no row changes and the answer is false.
  EXPECT_EQ(Ok(ann, "mark_item_seen", {{"p_item", a}, {"p_seen_version", 0}}), false);
  // 99 is cut to the current version 2, which is above the stored 1, so the mark moves.
  EXPECT_EQ(Ok(ann, "mark_item_seen",
               {{"p_item", a}, {"p_seen_version", 99}, {"p_seen_at", "2026-12-16T05:59:00.000Z"}}),
            true);
  // Without a version the call means the current one, 2, which is already stored.
  EXPECT_EQ(Ok(ann, "mark_item_seen", {{"p_item", a}}), false);
  EXPECT_EQ(Ok(ann, "sync_seen", json::object()),
            json::array({json::array({a, 2, 0})}));  // capped at the version
  // The time sent is before the server's clock and so is kept as it is. The later call that
  // changed nothing must not have replaced it.
  EXPECT_EQ(Sql("SELECT seen_at FROM user_item_state WHERE user_id = ?", {ann.user_id})[0].Text(0),
            "2026-12-16T05:59:00.000Z");
  EXPECT_EQ(Fails(ann, "mark_item_seen", {{"p_item", a}, {"p_seen_at", "yesterday"}}),
            "BAD_ARG:p_seen_at");
  EXPECT_EQ(Fails(ann, "mark_item_seen", {{"p_item", a}, {"p_seen_version", -1}}),
            "BAD_ARG:p_seen_version");
}

TEST_P(PersonalStatesTest, ATrashEntryFromAnotherOwnerIsUnseenUntilMarked) {
  const auto ann = User("ann");
  const auto bob = User("bob");
  const std::string a = Item(ann, "note");
  // Grant gives accepted access only, so the second owner is written directly.
  Sql("INSERT INTO item_access (item_id, user_id, state, level, by_id, created_at, updated_at) "
      "VALUES (?, ?, 'owner', 4, ?, '2026-12-16T06:00:00.000Z', '2026-12-16T06:00:00.000Z')",
      {a, bob.user_id, ann.user_id});
  Ok(ann, "trash_items", Ids({a}));
  // Ann trashed the item herself, so it is no news to her; bob's entry is.
  EXPECT_EQ(Ok(ann, "list_trash", json::object())[0]["unseen"], false);
  EXPECT_EQ(Ok(bob, "list_trash", json::object())[0]["unseen"], true);
  // The item id alone is enough: the trash flag is cleared whatever versions are sent.
  EXPECT_EQ(Ok(bob, "mark_item_seen", {{"p_item", a}}), true);
  EXPECT_EQ(Ok(bob, "list_trash", json::object())[0]["unseen"], false);
}

TEST_P(PersonalStatesTest, BundlePreviewInEveryMode) {
  const auto ann = User("ann");
  const std::string project = Item(ann, "project", "P");
  const std::string open_task = Item(ann, "task", "open");
  const std::string note = Item(ann, "note", "inside");
  const std::string tag = NewId();
  Ok(ann, "create_tag", {{"p_id", tag}, {"p_name", "t"}});
  const std::string space = Item(ann, "space", "outer");
  // The task and the note lie inside the project, the project carries the tag and itself lies
  // inside the space.
  Ok(ann, "link", {{"p_from", open_task}, {"p_to", project}, {"p_kind", "belongs_to"}});
  Ok(ann, "link", {{"p_from", note}, {"p_to", project}, {"p_kind", "belongs_to"}});
  Ok(ann, "link", {{"p_from", project}, {"p_to", tag}, {"p_kind", "tagged"}});
  Ok(ann, "link", {{"p_from", project}, {"p_to", space}, {"p_kind", "belongs_to"}});

  // What the project belongs to never comes along; what is inside comes by default.
  const json trash = Ok(ann, "bundle_preview", {{"p_item", project}, {"p_mode", "trash"}});
  // The project, the task, the note and the tag; the space is not among them.
  ASSERT_EQ(trash.size(), 4u);
  std::map<std::string, json> by_id;
  for (const json& r : trash) by_id[r["id"]] = r;
  EXPECT_EQ(trash[0]["id"], project);
  EXPECT_FALSE(by_id.contains(space));
  EXPECT_EQ(by_id[open_task]["default_on"], true);
  EXPECT_EQ(by_id[open_task]["live"], true);
  EXPECT_EQ(by_id[note]["live"], false);
  EXPECT_EQ(by_id[tag]["default_on"], false);
  EXPECT_EQ(by_id[tag]["shareable"], false);
  EXPECT_EQ(by_id[project]["applicable"], true);

  // These two calls set up the cases below: the note is now hidden and the project is in the
  // trash, while the task is neither.
  Ok(ann, "hide_apply", Ids({note}));
  Ok(ann, "trash_items", Ids({project}));
  // Hide applies to the task but not to the note, which is hidden already; unhide is the other way
  // round. Restore applies to the trashed project and not to the note, which is not in the trash.
  const struct {
    const char* mode;
    const std::string& id;
    bool applicable;
  } kCases[] = {
      {"hide", note, false},        {"hide", open_task, true},  {"unhide", note, true},
      {"unhide", open_task, false}, {"restore", project, true}, {"restore", note, false},
      {"share", project, false},    {"share", open_task, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.id);
    bool found = false;
    for (const json& r : Ok(ann, "bundle_preview", {{"p_item", project}, {"p_mode", c.mode}})) {
      if (r["id"] != c.id) continue;
      found = true;
      EXPECT_EQ(r["applicable"], c.applicable);
      if (std::string(c.mode) != "hide") {
        EXPECT_EQ(r["live"], false);  // only hide and trash ask
      }
    }
    // Without this check a case would pass unnoticed if the preview left its item out.
    EXPECT_TRUE(found);
  }
  EXPECT_EQ(Fails(ann, "bundle_preview", {{"p_item", project}, {"p_mode", "burn"}}),
            "BAD_ARG:p_mode");
}

TEST_P(PersonalStatesTest, TrashAndRestoreTellWhereTheInboxChanges) {
  const auto ann = User("ann");
  const std::string a = Item(ann, "note");
  // The entry is written directly, so its id is known and can be expected in the notices.
  Sql("INSERT INTO inbox_entries (id, user_id, item_id, created_at) VALUES ('e1', ?, ?, ?)",
      {ann.user_id, a, "2026-12-16T06:00:00.000Z"});
  // Take empties the queue, so each use sees only the notices since the one before. Notices of
  // other events are dropped.
  const auto inbox_notices = [&] {
    std::vector<json> out;
    for (const Notice& n : server().notices().Take()) {
      if (n.event == "inbox") out.push_back(n.payload);
      if (n.event == "inbox") {
        EXPECT_EQ(n.user_ids, std::vector<std::string>{ann.user_id});
      }
    }
    return out;
  };
  // Clears what creating the user and the item has sent.
  server().notices().Take();
  Ok(ann, "trash_items", Ids({a}));
  // One notice for the one entry, with the server's time of the trashing.
  const std::vector<json> trashed = {{{"id", "e1"}, {"trashed_at", "2026-12-16T06:00:00.000Z"}}};
  EXPECT_EQ(inbox_notices(), trashed);
  Ok(ann, "restore_items", Ids({a}));
  const std::vector<json> back = {{{"id", "e1"}, {"trashed_at", nullptr}}};
  EXPECT_EQ(inbox_notices(), back);
  Ok(ann, "hide_apply", Ids({a}));
  // Hiding is a personal state of the item and must not announce a change to its inbox entry.
  EXPECT_TRUE(inbox_notices().empty());
}

// Runs every test above once for each of kStores; StoreName supplies the part of the test name
// that tells the stores apart.
INSTANTIATE_TEST_SUITE_P(Stores, PersonalStatesTest, ::testing::ValuesIn(kStores), StoreName);

}  // namespace
}  // namespace korvalen::server::testing
