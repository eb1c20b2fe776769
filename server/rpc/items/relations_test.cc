// link, unlink, nesting_kin, link_state on both stores.
#include "items_test_support.h"

namespace korvalen::server::testing {
namespace {

// Link builds the argument object and makes no call, so one value serves both the link and the
// unlink procedure. Relations counts the whole table, so a test either compares with an earlier
// count or must itself have made every relation there.
class RelationsTest : public ItemsTest {
 protected:
  json Link(const std::string& from, const std::string& to, const std::string& kind) {
    return {{"p_from", from}, {"p_to", to}, {"p_kind", kind}};
  }
  int64_t Relations() { return Sql("SELECT COUNT(*) FROM relations")[0].Int(0); }
};

// Each allowed pair is linked and unlinked twice, and the row count must move by one each way. A
// refused pair must leave the count alone and name p_kind, whether UserLinkable or PairAllows
// turned it down.
TEST_P(RelationsTest, LinksFollowThePairRuleAndRepeatsAreHarmless) {
  const auto ann = User("ann");
  const struct {
    const char* from_type;
    const char* to_type;
    const char* kind;
    bool allowed;
  } kCases[] = {
      {"task", "project", "belongs_to", true},
      {"project", "task", "belongs_to", false},  // the member is from_id
      {"project", "space", "belongs_to", true},
      {"space", "project", "belongs_to", false},
      {"task", "task", "belongs_to", true},
      {"note_folder", "note_folder", "belongs_to", true},
      {"event_folder", "event_folder", "belongs_to", false},
      {"note", "note", "connected_to", false},
      {"note", "task", "connected_to", true},
      {"task", "note", "connected_to", true},
      {"contact", "contact", "private_belongs_to", true},
      {"task", "place", "located_at", true},
      {"place", "task", "located_at", false},
      {"event", "contact", "attending", true},
      {"contact", "event", "attending", false},
      {"note", "tag", "tagged", true},
      {"tag", "note", "tagged", false},
      {"note", "project", "connected_to", false},
      {"note", "folder", "embedded_in", false},  // made by the server only
      {"note", "task", "friends_with", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.from_type) + " " + c.kind + " " + c.to_type);
    // Fresh items for every case, so no relation left by an earlier case can turn a link into a
    // repeat.
    const std::string a = Item(ann, c.from_type);
    const std::string b = Item(ann, c.to_type);
    const int64_t before = Relations();
    if (c.allowed) {
      Ok(ann, "link", Link(a, b, c.kind));
      // The second link finds the stored row and returns null before the insert, so the count
      // stays at before + 1.
      Ok(ann, "link", Link(a, b, c.kind));
      EXPECT_EQ(Relations(), before + 1);
      Ok(ann, "unlink", Link(a, b, c.kind));
      // This delete removes 0 rows, which Unlink answers with null rather than an error.
      Ok(ann, "unlink", Link(a, b, c.kind));
      EXPECT_EQ(Relations(), before);
    } else {
      EXPECT_EQ(Fails(ann, "link", Link(a, b, c.kind)), "BAD_ARG:p_kind");
      EXPECT_EQ(Relations(), before);
    }
  }
}

TEST_P(RelationsTest, NestingNeverClosesALoop) {
  const auto ann = User("ann");
  const std::string a = Item(ann, "project");
  const std::string b = Item(ann, "project");
  const std::string c = Item(ann, "project");
  Ok(ann, "link", Link(a, b, "belongs_to"));
  Ok(ann, "link", Link(b, c, "belongs_to"));
  // Taken with a inside b inside c, so the three refusals below are compared with that chain.
  const std::string before = Fingerprint();
  // The walk up from the container a gives {a, b, c}. It holds c here and b in the next call, so
  // both are cycles, the first through a middle item. Linking a to itself is refused earlier, in
  // LoadLinkArgs, hence p_to instead of cycle.
  EXPECT_EQ(Fails(ann, "link", Link(c, a, "belongs_to")), "BAD_ARG:cycle");
  EXPECT_EQ(Fails(ann, "link", Link(b, a, "belongs_to")), "BAD_ARG:cycle");
  EXPECT_EQ(Fails(ann, "link", Link(a, a, "belongs_to")), "BAD_ARG:p_to");
  EXPECT_EQ(Fingerprint(), before);

  // b is the middle of the chain: the walks give {b, c} upwards and {b, a} downwards, and b itself
  // is left out of both.
  EXPECT_EQ(Ok(ann, "nesting_kin", {{"p_item", b}}),
            (json{{"anc", json::array({c})}, {"desc", json::array({a})}}));
  const json state = Ok(ann, "link_state", {{"p_a", c}, {"p_b", a}});
  // Edges are direct relations between the two items. c and a are joined only through b, so there
  // are none, although nesting c into a would still close a loop.
  EXPECT_EQ(state["edges"], json::array());
  EXPECT_TRUE(state["cycle_ab"]);   // c into a: a is already inside c
  EXPECT_FALSE(state["cycle_ba"]);  // a into c: fine
  EXPECT_EQ(Ok(ann, "link_state", {{"p_a", a}, {"p_b", b}})["edges"],
            json::array({json{{"kind", "belongs_to"}, {"from", a}, {"to", b}}}));
}

TEST_P(RelationsTest, RightsDecideWhoLinks) {
  const auto ann = User("ann");
  const auto bob = User("bob");
  const std::string anns_project = Item(ann, "project");
  const std::string anns_note = Item(ann, "note");
  const std::string bobs_task = Item(bob, "task");
  const std::string before = Fingerprint();
  // Unknown to bob: every procedure answers as if it did not exist.
  EXPECT_EQ(Fails(bob, "link", Link(bobs_task, anns_project, "belongs_to")), "NOT_FOUND");
  // No such relation exists, which between two visible items would count as a repeat and succeed.
  // Visibility is checked first, so bob gets NOT_FOUND instead.
  EXPECT_EQ(Fails(bob, "unlink", Link(bobs_task, anns_project, "belongs_to")), "NOT_FOUND");
  EXPECT_EQ(Fails(bob, "nesting_kin", {{"p_item", anns_project}}), "NOT_FOUND");
  EXPECT_EQ(Fails(bob, "link_state", {{"p_a", bobs_task}, {"p_b", anns_project}}), "NOT_FOUND");
  EXPECT_EQ(Fingerprint(), before);
  // A reader may not put things into the container, but may connect their own item to it.
  Grant(anns_project, bob, 1);
  Grant(anns_note, bob, 1);
  // Owning the task does not help: nesting asks for edit rights on the container, and level 1
  // gives bob none.
  EXPECT_EQ(Fails(bob, "link", Link(bobs_task, anns_project, "belongs_to")), "FORBIDDEN");
  // For connected_to one editable end is enough, and bob's own task is that end.
  Ok(bob, "link", Link(bobs_task, anns_note, "connected_to"));
  // Changes every access row of bob, not just the project's. Level 3 is enough to edit the
  // container, so the nesting refused above now passes.
  Sql("UPDATE item_access SET level = 3 WHERE user_id = ?", {bob.user_id});
  Ok(bob, "link", Link(bobs_task, anns_project, "belongs_to"));
  EXPECT_EQ(Relations(), 2);
  // Kin lists name only items the asker sees.
  EXPECT_EQ(Ok(bob, "nesting_kin", {{"p_item", bobs_task}})["anc"], json::array({anns_project}));
  // The walk down from the project does reach bob's task, but ann has no access to it, so the list
  // comes back empty for her.
  EXPECT_EQ(Ok(ann, "nesting_kin", {{"p_item", anns_project}})["desc"], json::array());
}

TEST_P(RelationsTest, LinksAreRecordedAndAnnouncedOnBothEnds) {
  const auto ann = User("ann");
  const std::string task = Item(ann, "task");
  const std::string project = Item(ann, "project");
  // The entry belongs to ann because Link clears only the caller's own inbox entries, and only
  // those not in the trash.
  Sql("INSERT INTO inbox_entries (id, user_id, item_id, created_at) VALUES ('e1', ?, ?, ?)",
      {ann.user_id, task, "2026-12-16T06:00:00.000Z"});
  // Drops the notices of the setup, so the loop below sees what the link alone published.
  server().notices().Take();
  Ok(ann, "link", Link(task, project, "belongs_to"), {"x-korvalen-window: w1"});
  bool inbox_notice = false;
  std::vector<std::string> announced;
  for (const Notice& n : server().notices().Take()) {
    EXPECT_EQ(n.origin, "w1");
    if (n.event == "inbox") inbox_notice = n.payload["id"] == "e1";
    // Ids are gathered over all item notices, so the test does not depend on whether both ends
    // travel in one notice or in two.
    if (n.event == "item") {
      for (const auto& e : n.payload["items"]) announced.push_back(e["id"]);
    }
  }
  EXPECT_TRUE(inbox_notice);
  EXPECT_EQ(announced.size(), 2u);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM inbox_entries")[0].Int(0), 0);  // filed
  Ok(ann, "unlink", Link(task, project, "belongs_to"));
  const auto rows =
      Sql("SELECT item_id, what, rel_kind, rel_dir, other_id FROM item_history WHERE what IN "
          "('linked', 'unlinked') ORDER BY what, rel_dir");
  // Two actions, each recorded on two items. Sorted by what and then rel_dir, the rows are
  // linked/in, linked/out, unlinked/in, unlinked/out; the indexes below rely on that order.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].Text(0), project);  // linked, in
  EXPECT_EQ(rows[0].Text(4), task);
  EXPECT_EQ(rows[1].Text(0), task);  // linked, out
  EXPECT_EQ(rows[1].Text(2), "belongs_to");
  EXPECT_EQ(rows[3].Text(1), "unlinked");
}

TEST_P(RelationsTest, APrivateNestingIsSeenOnlyByItsMaker) {
  const auto ann = User("ann");
  const auto bob = User("bob");
  const std::string inner = Item(ann, "contact");
  const std::string outer = Item(ann, "contact");
  Grant(inner, bob, 3);
  Grant(outer, bob, 3);
  // A private nesting needs edit rights on its container too, hence bob's level 3 on outer.
  Ok(bob, "link", Link(inner, outer, "private_belongs_to"));
  const json pair = {{"p_a", inner}, {"p_b", outer}};
  EXPECT_EQ(Ok(bob, "link_state", pair)["edges"].size(), 1u);
  // Ann owns both contacts and still gets no edge: the query goes by who created the relation, not
  // by rights on the items.
  EXPECT_EQ(Ok(ann, "link_state", pair)["edges"], json::array());
}

TEST_P(RelationsTest, ItemsInTheTrashTakeNoNewLinksButMayLoseOldOnes) {
  const auto ann = User("ann");
  const std::string task = Item(ann, "task");
  const std::string note = Item(ann, "note");
  const std::string project = Item(ann, "project");
  Ok(ann, "link", Link(task, project, "belongs_to"));
  Ok(ann, "trash_items", {{"p_ids", json::array({project})}});
  EXPECT_EQ(Fails(ann, "link", Link(note, project, "belongs_to")), "TRASHED");
  // Unlink loads its ends with allow_trashed set, so the project need not be restored first.
  Ok(ann, "unlink", Link(task, project, "belongs_to"));
  EXPECT_EQ(Relations(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, RelationsTest, ::testing::ValuesIn(kStores), StoreName);

}  // namespace
}  // namespace korvalen::server::testing
