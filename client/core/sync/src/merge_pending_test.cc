/*
 * Checks MergePending, which lays queued operations over a snapshot and returns the copy to show.
 * The fixture builds a small snapshot of a project, a task and a file, with one inbox entry for
 * the file; the tests adjust it, queue operations through a real Outbox and inspect the merged
 * result. Merging returns a new value, so tests with a second stage assign it back to snapshot_
 * and clear the outbox, which plays a copy that has caught up.
 */
#include "korvalen/sync/merge_pending.h"

#include <gtest/gtest.h>

namespace korvalen::sync {
namespace {

using nlohmann::json;

constexpr char kNow[] = "2026-12-16T09:00:00.000Z";

model::ItemRow Row(std::string id, std::string type, int64_t version,
                   json details = json::object()) {
  model::ItemRow row;
  row.id = std::move(id);
  row.type = std::move(type);
  row.version = version;
  row.title = "t-" + row.id;
  row.details = std::move(details);
  return row;
}

// The pointer aims into the given vector, so with a temporary, as in Find(Merge().core, "a"), it
// may be used only within that same expression.
const model::ItemRow* Find(const std::vector<model::ItemRow>& rows, const std::string& id) {
  for (const auto& r : rows) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

class MergePendingTest : public ::testing::Test {
 protected:
  MergePendingTest() : clock_(std::make_shared<platform::ManualClock>()), outbox_(clock_) {
    outbox_.SetUser("me");
    snapshot_.core = {Row("p", "project", 2), Row("a", "task", 3, {{"status", "todo"}}),
                      Row("f", "file", 1)};
    snapshot_.inbox = std::vector<model::InboxEntry>{};
    model::InboxEntry entry;
    entry.id = "in1";
    entry.item_id = "f";
    entry.created_at = "2026-12-01T00:00:00.000Z";
    snapshot_.inbox->push_back(entry);
    // Both are optional, and the trash test dereferences them after merging, so they start out
    // present but empty.
    snapshot_.trash.emplace();
    snapshot_.trashCore.emplace();
  }
  model::CoreSnapshot Merge(const SeenMarks& seen = {}) {
    return MergePending(snapshot_, outbox_, seen, kNow);
  }
  void Personal(const std::string& fn, std::vector<std::string> ids) {
    // PersonalAct is dereferenced unchecked, so fn must be one of the functions it knows.
    outbox_.QueuePersonal(fn, *PersonalAct(fn), {{"p_ids", ids}}, &snapshot_, nullptr);
  }

  // Must stay above outbox_: members are initialised in declaration order and the outbox is built
  // from this clock.
  std::shared_ptr<platform::ManualClock> clock_;
  Outbox outbox_;
  model::CoreSnapshot snapshot_;
};

TEST_F(MergePendingTest, NothingQueuedLeavesTheCopyAsItIs) {
  EXPECT_EQ(json(Merge()), json(snapshot_));
}

TEST_F(MergePendingTest, ACreationInsideAProjectShowsAtOnce) {
  outbox_.QueueCreate(*FindItemOp("create_item"),
                      {{"p_id", "n"}, {"p_type", "note"}, {"p_title", "Plan"}, {"p_body", "<p/>"}});
  outbox_.QueueRelationIntoCreation("link", "n",
                                    {{"p_from", "n"}, {"p_to", "p"}, {"p_kind", "belongs_to"}});
  const model::CoreSnapshot merged = Merge();
  ASSERT_EQ(merged.core.front().id, "n");
  const model::ItemRow& row = merged.core.front();
  EXPECT_EQ(row.type, "note");
  EXPECT_EQ(row.title, "Plan");
  EXPECT_EQ(row.my_level, model::AccessLevel::kOwner);
  EXPECT_EQ(row.is_orphan, false);
  EXPECT_EQ(row.details.value("body", ""), "<p/>");
  ASSERT_EQ(row.parents.size(), 1u);
  EXPECT_EQ(row.parents[0].id, "p");
  // The queued link carries only ids and a kind, so the parent's type has to come from row p.
  EXPECT_EQ(row.parents[0].type, "project");
  ASSERT_EQ(merged.relations.size(), 1u);
  ASSERT_EQ(merged.access.size(), 1u);
  EXPECT_EQ(merged.access[0].user_id, "me");
}

TEST_F(MergePendingTest, LaterRelationIntentsWinAndLinkingFilesAnInboxItem) {
  snapshot_.relations.push_back({"a", "p", "belongs_to"});
  // The copy holds the relation twice, in relations and in the child's parents, and the merge has
  // to update both.
  snapshot_.core[1].parents.push_back({"p", "project"});
  outbox_.QueueRelation("unlink", {{"p_from", "a"}, {"p_to", "p"}, {"p_kind", "belongs_to"}});
  outbox_.QueueRelation("link", {{"p_from", "f"}, {"p_to", "p"}, {"p_kind", "belongs_to"}});
  const model::CoreSnapshot merged = Merge();
  ASSERT_EQ(merged.relations.size(), 1u);
  EXPECT_EQ(merged.relations[0].from_id, "f");
  EXPECT_TRUE(Find(merged.core, "a")->parents.empty());
  EXPECT_TRUE(merged.inbox->empty());
}

TEST_F(MergePendingTest, EditsTouchOnlyKnownSummaryKeysAndRaiseTheVersion) {
  snapshot_.core.push_back(Row("n", "note", 2));
  outbox_.QueueEdit(*FindItemOp("update_item"),
                    {{"p_id", "n"}, {"p_title", "New"}, {"p_body", "long"}}, &snapshot_);
  const model::CoreSnapshot merged = Merge();
  const model::ItemRow* row = Find(merged.core, "n");
  EXPECT_EQ(row->title, "New");
  // One queued edit on a row at version 2 gives 2 + 1 = 3.
  EXPECT_EQ(row->version, 3);
  EXPECT_EQ(row->details, json::object());  // the body stays in the body
}

// A task's details come from the same effect the Backend stores, completion time included.
TEST_F(MergePendingTest, TaskDetailEditsShowTheSharedEffect) {
  outbox_.QueueEdit(*FindItemOp("update_task_details"),
                    {{"p_id", "a"}, {"p_title", "New"}, {"p_status", "done"}}, &snapshot_);
  const model::CoreSnapshot merged = Merge();
  const model::ItemRow* row = Find(merged.core, "a");
  // The completion time is the moment the operation was queued, not the kNow given to the merge,
  // so it is read from the operation.
  const std::string at = outbox_.Find("a")->ops.back().at;
  EXPECT_EQ(row->title, "New");
  EXPECT_EQ(row->version, 4);
  EXPECT_EQ(row->details, json({{"status", "done"}, {"completed_at", at}}));
}

TEST_F(MergePendingTest, TrashRestoreAndPurgeMoveRowsBetweenCoreAndTrash) {
  Personal("trash_items", {"a", "f"});
  model::CoreSnapshot merged = Merge();
  EXPECT_EQ(Find(merged.core, "a"), nullptr);
  ASSERT_NE(Find(*merged.trashCore, "a"), nullptr);
  ASSERT_EQ(merged.trash->size(), 2u);
  EXPECT_EQ(merged.trash->front().revoked_at, kNow);
  EXPECT_EQ(merged.trash->front().days_left, 30);
  EXPECT_TRUE(merged.inbox->empty());

  // Restoring needs the item in the copy's trash; the remembered inbox entry comes back.
  snapshot_ = merged;
  // The copy now holds the trashing itself, so the queue is emptied before the second stage.
  outbox_.Clear();
  snapshot_.inbox->clear();
  model::InboxEntry entry;
  entry.id = "in1";
  entry.item_id = "f";
  outbox_.QueuePersonal("trash_items", "trash", {{"p_ids", {"f"}}}, &snapshot_, nullptr);
  // The inbox was just emptied, so the queued trash remembered nothing; the entry is written in by
  // hand, as if it had still been there. The group is found under f because a personal operation
  // is filed under its first id.
  outbox_.Find("f")->ops.back().patch["details"]["inbox"] = json::array({entry});
  Personal("restore_items", {"f"});
  Personal("purge_items", {"a"});
  merged = Merge();
  EXPECT_NE(Find(merged.core, "f"), nullptr);
  EXPECT_EQ(Find(*merged.trashCore, "a"), nullptr);
  EXPECT_TRUE(merged.trash->empty());
  ASSERT_EQ(merged.inbox->size(), 1u);
  EXPECT_EQ(merged.inbox->front().id, "in1");
}

TEST_F(MergePendingTest, UnsentOperationsOfAFailedGroupAreNotShown) {
  Personal("hide_apply", {"a"});
  OpGroup* g = outbox_.Find("a");
  g->state = GroupState::kFailed;
  EXPECT_FALSE(Find(Merge().core, "a")->hidden);
  // sent counts the operations already accepted, so with 1 the hide at index 0 lies before the
  // failure.
  g->sent = 1;
  EXPECT_TRUE(Find(Merge().core, "a")->hidden);  // already accepted: shown
}

TEST_F(MergePendingTest, SeenMarksRaiseSeenValuesUpToTheRowsVersions) {
  snapshot_.core[1].comment_version = 2;
  // The mark claims version 9 while the row is at 3, so the seen value stops at 3; comment version
  // 1 is below the row's 2 and is taken as it is.
  const SeenMarks seen = {{"a", SeenMark{9, kNow, 1, kNow, false}}};
  const model::CoreSnapshot merged = Merge(seen);
  const model::ItemRow* row = Find(merged.core, "a");
  EXPECT_EQ(row->seen_version, 3);
  EXPECT_EQ(row->seen_comment_version, 1);
}

TEST_F(MergePendingTest, ActionsApplyInQueueOrder) {
  outbox_.QueueAction(*FindActionOp("inbox_add_text"), {{"p_id", "t1"}, {"p_text", "  call Bob "}},
                      &snapshot_);
  // The two actions have different keys, inbox:t1 and inbox:item:f, hence separate groups; one
  // entry is added and one removed, which leaves one.
  outbox_.QueueAction(*FindActionOp("inbox_dismiss"), {{"p_item", "f"}}, &snapshot_);
  model::CoreSnapshot merged = Merge();
  ASSERT_EQ(merged.inbox->size(), 1u);
  EXPECT_EQ(merged.inbox->front().text, "call Bob");

  // A trashed text comes back with its restore, from what its trash remembered.
  snapshot_ = merged;
  // Clear also empties the remembered texts, so the trash below must take its memory from
  // snapshot_, which now holds t1.
  outbox_.Clear();
  outbox_.QueueAction(*FindActionOp("inbox_trash_text"), {{"p_id", "t1"}}, &snapshot_);
  EXPECT_TRUE(Merge().inbox->empty());
  outbox_.QueueAction(*FindActionOp("inbox_restore_text"), {{"p_id", "t1"}}, &snapshot_);
  merged = Merge();
  ASSERT_EQ(merged.inbox->size(), 1u);
  EXPECT_EQ(merged.inbox->front().text, "call Bob");
}

}  // namespace
}  // namespace korvalen::sync
