// create_item, create_space, create_tag, update_item, update_tag on both stores.
#include "items_test_support.h"
#include "korvalen/model/bounded_json.h"

namespace korvalen::server::testing {
namespace {

// Cases run once for each entry of kStores, through the instantiation at the end, so what they
// expect must hold on every store.
class ItemEditsTest : public ItemsTest {};

// Follows one note through versions 1, 2 and 3, with a refused edit and an edit without effect in
// between.
TEST_P(ItemEditsTest, EditsRaiseTheVersionAndStaleOnesAreRefused) {
  const auto ann = User("ann");
  const std::string id = NewId();
  EXPECT_EQ(Ok(ann, "create_item",
               {{"p_id", id}, {"p_type", "note"}, {"p_title", "Plan"}, {"p_body", "<p>a</p>"}}),
            id);
  // The null p_body leaves the text alone; the new title by itself raises the version from 1 to 2.
  EXPECT_EQ(
      Ok(ann, "update_item",
         {{"p_id", id}, {"p_expected_version", 1}, {"p_title", "Plan B"}, {"p_body", nullptr}}),
      2);
  // The refusal carries the current version, 2, so the caller learns what it missed.
  EXPECT_EQ(Fails(ann, "update_item", {{"p_id", id}, {"p_expected_version", 1}, {"p_title", "C"}}),
            "STALE_VERSION:2");
  // Null means no check; an edit that changes nothing keeps the version.
  EXPECT_EQ(Ok(ann, "update_item",
               {{"p_id", id}, {"p_expected_version", nullptr}, {"p_title", "Plan B"}}),
            2);
  EXPECT_EQ(
      Ok(ann, "update_item",
         {{"p_id", id}, {"p_expected_version", 2}, {"p_clear", json::array({"title", "body"})}}),
      3);
  // Clearing the title leaves a null column, while clearing the text erases its key and leaves an
  // empty object.
  const auto row = Sql("SELECT title, body, version, rev, details FROM items WHERE id = ?", {id});
  EXPECT_TRUE(row[0].IsNull(0));
  EXPECT_EQ(row[0].Text(1), "{}");
  EXPECT_EQ(row[0].Int(2), 3);
  EXPECT_EQ(row[0].Int(3), 3);
  const auto history =
      Sql("SELECT what FROM item_history WHERE item_id = ? ORDER BY at, pos", {id});
  // One row for the create and one for each of the two edits that changed something. The stale
  // edit and the one without effect wrote none.
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0].Text(0), "created");
  EXPECT_EQ(history[2].Text(0), "updated");
  // The editor has seen their own edits.
  EXPECT_EQ(Sql("SELECT seen_version FROM user_item_state WHERE item_id = ?", {id})[0].Int(0), 3);
}

// An id may be sent again only by the same user and for the same type; otherwise it is taken.
TEST_P(ItemEditsTest, RepeatedCreateIsHarmlessButTheIdStaysTheCreators) {
  const auto ann = User("ann");
  const auto bob = User("bob");
  const std::string id = NewId();
  const std::string tag = NewId();
  // The second round resends both creates. For the tag this also shows that a repeat is recognised
  // before the name check, which would find "Work" in use by the tag itself.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Ok(ann, "create_item", {{"p_id", id}, {"p_type", "project"}, {"p_title", "P"}}), id);
    EXPECT_EQ(Ok(ann, "create_tag", {{"p_id", tag}, {"p_name", "Work"}, {"p_color", nullptr}}),
              tag);
  }
  // One project and one tag, with one history row each: the second round added nothing.
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM items")[0].Int(0), 2);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM item_history")[0].Int(0), 2);
  const std::string before = Fingerprint();
  // Three ways to miss being a repeat: another user, another type, and a procedure that fixes its
  // own type, here a space on a project's id.
  EXPECT_EQ(Fails(bob, "create_item", {{"p_id", id}, {"p_type", "project"}}), "CONFLICT:id_taken");
  EXPECT_EQ(Fails(ann, "create_item", {{"p_id", id}, {"p_type", "note"}}), "CONFLICT:id_taken");
  EXPECT_EQ(Fails(ann, "create_space", {{"p_id", id}, {"p_title", "S"}}), "CONFLICT:id_taken");
  EXPECT_EQ(Fingerprint(), before);
  // Without an id the server picks one.
  const json made = Ok(ann, "create_space", {{"p_title", "Home"}});
  EXPECT_EQ(Sql("SELECT type FROM items WHERE id = ?", {made.get<std::string>()})[0].Text(0),
            "space");
}

// Each row breaks one rule in an otherwise acceptable call, and the whole error string is
// compared, so a refusal for another reason fails the case.
TEST_P(ItemEditsTest, BadInputIsRefusedAndChangesNothing) {
  const auto ann = User("ann");
  const std::string note = Item(ann, "note");
  const std::string task = Item(ann, "task");
  const std::string tag = NewId();
  Ok(ann, "create_tag", {{"p_id", tag}, {"p_name", "x"}, {"p_color", "#aa0000"}});
  std::string smiles;
  for (int i = 0; i < 151; ++i) smiles += "\xF0\x9F\x98\x80";  // 151 x U+1F600: 302 units
  // "tag" and "chat" get the same answer as the unknown "gadget". A colour on create_item is
  // refused because that procedure does not declare the argument. The title "a" sent together with
  // p_clear "title" is refused as a contradiction, and update_tag does not let a title be cleared
  // at all.
  const struct {
    const char* name;
    json args;
    const char* code;
  } kCases[] = {
      {"create_item", {{"p_id", "not-a-uuid"}, {"p_type", "note"}}, "BAD_ARG:p_id"},
      {"create_item", {{"p_id", NewId()}, {"p_type", "gadget"}}, "BAD_ARG:p_type"},
      {"create_item", {{"p_id", NewId()}, {"p_type", "tag"}}, "BAD_ARG:p_type"},
      {"create_item", {{"p_id", NewId()}, {"p_type", "chat"}}, "BAD_ARG:p_type"},
      {"create_item", {{"p_id", NewId()}, {"p_type", "note"}, {"p_title", 5}}, "BAD_ARG:p_title"},
      {"create_item",
       {{"p_id", NewId()}, {"p_type", "note"}, {"p_title", smiles}},
       "BAD_ARG:p_title"},
      {"create_item",
       {{"p_id", NewId()}, {"p_type", "note"}, {"p_color", "red"}},
       "BAD_ARG:p_color"},
      {"create_item", {{"p_id", NewId()}, {"p_type", "task"}, {"p_body", "x"}}, "BAD_ARG:p_body"},
      {"create_item",
       {{"p_id", NewId()}, {"p_type", "note"}, {"p_body", std::string(50001, 'a')}},
       "BAD_ARG:note_body_len:50001:50000"},
      {"create_tag", {{"p_id", NewId()}, {"p_name", "   "}}, "BAD_ARG:p_name"},
      {"create_tag", {{"p_id", NewId()}, {"p_name", std::string(51, 'a')}}, "BAD_ARG:p_name"},
      {"update_item", {{"p_id", note}, {"p_expected_version", "1"}}, "BAD_ARG:p_expected_version"},
      {"update_item", {{"p_id", note}, {"p_clear", json::array({"version"})}}, "BAD_ARG:p_clear"},
      {"update_item",
       {{"p_id", note}, {"p_title", "a"}, {"p_clear", json::array({"title"})}},
       "BAD_ARG:p_clear"},
      {"update_item", {{"p_id", task}, {"p_body", "text"}}, "BAD_ARG:p_body"},
      {"update_item", {{"p_id", tag}, {"p_title", " "}}, "BAD_ARG:p_title"},
      {"update_item", {{"p_id", NewId()}, {"p_title", "a"}}, "NOT_FOUND"},
      {"update_tag", {{"p_id", note}, {"p_title", "a"}}, "BAD_TYPE:note"},
      {"update_tag", {{"p_id", tag}, {"p_clear", json::array({"title"})}}, "BAD_ARG:p_clear"},
  };
  // Taken after the items are set up, so it covers the refused calls and nothing else.
  const std::string before = Fingerprint();
  for (const auto& c : kCases) {
    // The dump is cut because one row carries a body of 50001 letters.
    SCOPED_TRACE(std::string(c.name) + " " + c.args.dump().substr(0, 120));
    EXPECT_EQ(Fails(ann, c.name, c.args), c.code);
  }
  EXPECT_EQ(Fingerprint(), before);
  // 300 units exactly is a title: 150 characters outside the basic plane.
  std::string title300;
  // Each character is four bytes in UTF-8 but two UTF-16 units, so 150 of them make exactly 300.
  // One more pair, as in `smiles`, is over the limit.
  for (int i = 0; i < 150; ++i) title300 += "\xF0\x9F\x98\x80";
  Ok(ann, "update_item", {{"p_id", note}, {"p_title", title300}});
}

// The text is sanitised before it is compared with the stored one, so sending the raw form again
// does not count as a change.
TEST_P(ItemEditsTest, NoteBodiesAreStoredSanitisedSoAResentEditChangesNothing) {
  const auto ann = User("ann");
  const std::string id = NewId();
  // Holds one of each kind: an event attribute and a script that vanish, a link that loses its
  // javascript: target but keeps its text, and an https link that gains target and rel.
  const std::string sent =
      "<p onclick=\"x()\">Hi<script>alert(1)</script> <a href=\"javascript:x\">l</a> "
      "<a href=\"https://x.org\">w</a></p>";
  const std::string stored =
      "<p>Hi <a>l</a> <a href=\"https://x.org\" target=\"_blank\" rel=\"noopener "
      "noreferrer\">w</a></p>";
  const auto body = [&] {
    return model::ReadStoredJson(Sql("SELECT body FROM items WHERE id = ?", {id})[0].Text(0));
  };
  Ok(ann, "create_item", {{"p_id", id}, {"p_type", "note"}, {"p_title", "N"}, {"p_body", sent}});
  EXPECT_EQ(body()["body"], stored);
  // Both forms end up as `stored`, so neither raises the version, and expected version 1 is still
  // right the second time round.
  for (const std::string& again : {sent, stored}) {
    EXPECT_EQ(Ok(ann, "update_item", {{"p_id", id}, {"p_expected_version", 1}, {"p_body", again}}),
              1);
  }
  const json edit = {{"p_id", id}, {"p_expected_version", 1}, {"p_body", "<p>new<iframe></p>"}};
  EXPECT_EQ(Ok(ann, "update_item", edit), 2);
  // The version check wins over sameness: this resend would store the same text, yet it is refused
  // because the item is already at version 2.
  EXPECT_EQ(Fails(ann, "update_item", edit), "STALE_VERSION:2");
  EXPECT_EQ(body()["body"], "<p>new</p>");

  // The limit counts what is stored: dropped markup does not count, entities do.
  const std::string at_limit = "<p>" + std::string(49993, 'x') + "</p>";
  std::string nested;
  for (int i = 0; i < 257; ++i) nested += "<blockquote>";
  // `at_limit` is 3 + 49993 + 4 = 50000 units. The script case sends 70017 units but stores 50000,
  // so it passes. A lone "<" is stored as "&lt;", four units more, hence 50004. The 257 nested
  // tags are only 3084 units long, so their refusal is not about length and names just the
  // argument.
  const struct {
    std::string body;
    std::string failure;  // "" when stored as `at_limit`
  } kCases[] = {
      {at_limit + "<script>" + std::string(20000, 'y') + "</script>", ""},
      {at_limit + "<", "BAD_ARG:note_body_len:50004:50000"},
      {std::string(100001, 'x'), "BAD_ARG:note_body_len:100001:50000"},
      {nested, "BAD_ARG:p_body"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body.substr(0, 40));
    // No expected version is sent, so the cases do not depend on how many edits went before.
    const json args = {{"p_id", id}, {"p_body", c.body}};
    if (c.failure.empty()) {
      Ok(ann, "update_item", args);
      EXPECT_EQ(body()["body"], at_limit);
    } else {
      EXPECT_EQ(Fails(ann, "update_item", args), c.failure);
    }
  }
}

// Tags in each of the three states block a new name, and the error says which state the existing
// tag is in.
TEST_P(ItemEditsTest, TagNamesAreUniqueIgnoringCaseAndSpaces) {
  const auto ann = User("ann");
  const auto tag = [&](const std::string& name) {
    const std::string id = NewId();
    Ok(ann, "create_tag", {{"p_id", id}, {"p_name", name}, {"p_color", nullptr}});
    return id;
  };
  // One tag for each state: `home` stays visible, `work` gets hidden and `old` goes to the trash.
  // The Cyrillic name shows that lower-casing is not limited to ASCII.
  const std::string home = tag("Дом");
  const std::string work = tag("work");
  const std::string old = tag("Old");
  Ok(ann, "hide_apply", {{"p_ids", json::array({work})}});
  Ok(ann, "trash_items", {{"p_ids", json::array({old})}});
  // The error repeats the new name after trimming, so "Work " comes back as "Work" although the
  // stored tag is "work".
  const struct {
    std::string name;
    std::string code;
  } kCases[] = {
      {"дом", "TAG_EXISTS:visible:дом"},
      {"Work ", "TAG_EXISTS:hidden:Work"},
      {"OLD", "TAG_EXISTS:trash:OLD"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Fails(ann, "create_tag", {{"p_id", NewId()}, {"p_name", c.name}}), c.code);
  }
  // A rename goes through the same check as a create.
  EXPECT_EQ(Fails(ann, "update_tag", {{"p_id", home}, {"p_title", "WORK"}}),
            "TAG_EXISTS:hidden:WORK");
  // Renaming a tag to its own name in another case, and recolouring, are edits.
  EXPECT_EQ(
      Ok(ann, "update_tag",
         {{"p_id", home}, {"p_expected_version", 1}, {"p_title", "дом"}, {"p_color", "#00ff00"}}),
      2);
  // The name and the colour changed in one call, which raised the version once, from 1 to 2.
  EXPECT_EQ(Sql("SELECT details FROM items WHERE id = ?", {home})[0].Text(0),
            R"({"color":"#00ff00"})");
  EXPECT_EQ(Ok(ann, "update_tag", {{"p_id", home}, {"p_clear", json::array({"color"})}}), 3);
  // Another user's tags are theirs.
  const auto bob = User("bob");
  // CheckTagName looks only at tags the caller has access to, so the same name is free for bob.
  // Leaving out p_color is allowed.
  Ok(bob, "create_tag", {{"p_id", NewId()}, {"p_name", "Дом"}});
}

// Notes, tasks and tags count towards one cap, here set for ann alone in her user row.
TEST_P(ItemEditsTest, TheItemQuotaCountsOwnedItems) {
  const auto ann = User("ann");
  Sql("UPDATE users SET max_items = 2 WHERE id = ?", {ann.user_id});
  const std::string first = Item(ann, "note");
  Item(ann, "task");
  EXPECT_EQ(Fails(ann, "create_item", {{"p_id", NewId()}, {"p_type", "note"}}), "QUOTA_ITEMS:2:2");
  // The name is free and valid, so the refusal comes from the quota.
  EXPECT_EQ(Fails(ann, "create_tag", {{"p_id", NewId()}, {"p_name", "t"}}), "QUOTA_ITEMS:2:2");
  // A repeat of a create that went through is not a new item.
  Ok(ann, "create_item", {{"p_id", first}, {"p_type", "note"}});
  // Once the first note has been trashed and purged, there is room for a new one.
  Ok(ann, "trash_items", {{"p_ids", json::array({first})}});
  Ok(ann, "purge_items", {{"p_ids", json::array({first})}});
  Item(ann, "note");
}

// Lowers the cap for the whole server; the test sets no max_items for the user, so this value
// applies.
class ItemQuotaSettingTest : public ItemsTest {
  void Configure(ServerSettings& s) override { s.max_items_per_user = 1; }
};

TEST_P(ItemQuotaSettingTest, TheServerSettingIsTheDefaultCap) {
  const auto ann = User("ann");
  Item(ann, "note");
  EXPECT_EQ(Fails(ann, "create_space", {{"p_id", NewId()}}), "QUOTA_ITEMS:1:1");
}

// The answer depends on what the caller may see: without access the item does not exist, with
// reading rights the edit is forbidden, and from level 3 on it goes through.
TEST_P(ItemEditsTest, OnlyThoseWhoMayEditChangeAnItem) {
  const auto ann = User("ann");
  const auto bob = User("bob");
  const std::string note = Item(ann, "note");
  // Carries no expected version, so none of the refusals below can be a stale version.
  const json edit = {{"p_id", note}, {"p_title", "mine now"}};
  const std::string before = Fingerprint();
  EXPECT_EQ(Fails(bob, "update_item", edit), "NOT_FOUND");
  Grant(note, bob, 2);  // commenter
  EXPECT_EQ(Fails(bob, "update_item", edit), "FORBIDDEN");
  Sql("UPDATE item_access SET level = 3 WHERE user_id = ?", {bob.user_id});  // editor
  EXPECT_EQ(Ok(bob, "update_item", edit), 2);
  EXPECT_EQ(Sql("SELECT updated_by FROM items")[0].Text(0), bob.user_id);
  Ok(ann, "trash_items", {{"p_ids", json::array({note})}});
  // An owner is told that the item is in the trash, while the editor no longer finds it at all.
  EXPECT_EQ(Fails(ann, "update_item", edit), "TRASHED");
  EXPECT_EQ(Fails(bob, "update_item", edit), "NOT_FOUND");  // the trash is the owners'
}

// Covers who is told of a change, which window it came from, and the time that is stored for it.
TEST_P(ItemEditsTest, ChangesReachEveryoneWhoSeesTheItemWithTheWritersWindow) {
  const auto ann = User("ann");
  const auto bob = User("bob");
  const auto cid = User("cid");
  // The result is dropped on purpose: the map checked below must hold only what the create causes.
  server().notices().Take();
  const std::string id = NewId();
  Ok(ann, "create_item", {{"p_id", id}, {"p_type", "note"}}, {"x-korvalen-window: win-a"});
  std::string origin;
  EXPECT_EQ(ItemNoticesByUser(&origin),
            (std::map<std::string, std::vector<std::string>>{{ann.user_id, {id}}}));
  EXPECT_EQ(origin, "win-a");

  // Level 1 cannot edit but is enough to be told of changes. `cid` has no access and must hear
  // nothing.
  Grant(id, bob, 1);
  Ok(ann, "update_item", {{"p_id", id}, {"p_title", "new"}},
     {"x-korvalen-window: win-b", "x-acted-at: 2026-12-16T05:30:00.000Z"});
  const auto by_user = ItemNoticesByUser(&origin);
  EXPECT_EQ(by_user.size(), 2u);
  EXPECT_TRUE(by_user.contains(ann.user_id) && by_user.contains(bob.user_id));
  EXPECT_FALSE(by_user.contains(cid.user_id));
  EXPECT_EQ(origin, "win-b");
  // The action time is the user's, never later than the server's.
  EXPECT_EQ(Sql("SELECT updated_at FROM items")[0].Text(0), "2026-12-16T05:30:00.000Z");
  Ok(ann, "update_item", {{"p_id", id}, {"p_title", "newer"}},
     {"x-acted-at: 2030-01-01T00:00:00.000Z"});
  // The claimed time in 2030 lies ahead of the server's clock, so the server's own time is stored.
  // The earlier claim of 05:30 lay before it and was kept as sent.
  EXPECT_EQ(Sql("SELECT updated_at FROM items")[0].Text(0), "2026-12-16T06:00:00.000Z");
}

INSTANTIATE_TEST_SUITE_P(Stores, ItemEditsTest, ::testing::ValuesIn(kStores), StoreName);
INSTANTIATE_TEST_SUITE_P(Stores, ItemQuotaSettingTest, ::testing::ValuesIn(kStores), StoreName);

}  // namespace
}  // namespace korvalen::server::testing
