/*
 * Drives the outbox, the queue of local changes waiting for the Backend, without a send loop: the
 * tests play that part by setting sent, state, reason and the versions on a group directly.
 * Changes are queued against a snapshot of three items, then the groups, the start callbacks and
 * the answers for screens are checked. Groups are found by item id, by "rel:from|to|kind" for
 * relations and by "msg:id" for comments. Time comes from a manual clock, so expiry and settling
 * are reached by advancing it, and the Reconcile tests change the snapshot to play a newly loaded
 * copy.
 */
#include "korvalen/sync/outbox.h"

#include <gtest/gtest.h>

#include <functional>

namespace korvalen::sync {
namespace {

using nlohmann::json;

model::ItemRow Row(std::string id, std::string type, int64_t version, bool hidden = false) {
  model::ItemRow row;
  row.id = std::move(id);
  row.type = std::move(type);
  row.version = version;
  row.hidden = hidden;
  // Built from row.id because the id parameter has already been moved from.
  row.title = "t-" + row.id;
  return row;
}

class OutboxTest : public ::testing::Test {
 protected:
  OutboxTest() : clock_(std::make_shared<platform::ManualClock>()), outbox_(clock_) {
    outbox_.SetUser("me");
    // Each call counts as a change, but an empty start names no group to send and is left out of
    // started_. Repeats are kept, so two edits of a give {"a", "a"}.
    outbox_.OnChange([this](const std::string& start) {
      ++changes_;
      if (!start.empty()) started_.push_back(start);
    });
    // Tests address these rows by position as well as by id: core[0] is a, core[1] is b and
    // core[2] is c, so their order matters.
    snapshot_.core = {Row("a", "task", 3), Row("b", "note", 5), Row("c", "tag", 1)};
    // Engages both optionals with empty values, so the snapshot has a trash that lists nothing
    // instead of no trash at all.
    snapshot_.trash.emplace();
    snapshot_.trashCore.emplace();
  }

  // Returns what QueueEdit answers: the item's new local version, or null json when no base
  // version is known. The arguments are taken by value, so p_id is added to a copy.
  json Edit(const std::string& id, json extra = json::object()) {
    extra["p_id"] = id;
    return outbox_.QueueEdit(*FindItemOp("update_item"), extra, &snapshot_);
  }
  // The kind is fixed to "tagged", so the resulting group is found under "rel:<from>|<to>|tagged".
  void Relation(const std::string& fn, const std::string& from, const std::string& to) {
    outbox_.QueueRelation(fn, {{"p_from", from}, {"p_to", to}, {"p_kind", "tagged"}});
  }
  // PersonalAct(fn) is dereferenced, so fn has to name a personal operation. The callback reports
  // the ids in unseen_ as not yet seen by the user.
  void Personal(const std::string& fn, std::vector<std::string> ids) {
    outbox_.QueuePersonal(fn, *PersonalAct(fn), {{"p_ids", ids}}, &snapshot_,
                          [this](const std::string& id) { return unseen_.contains(id); });
  }
  // Marks the group's operations sent and the group confirmed, as the send loop would.
  void Confirm(const std::string& id, std::optional<int64_t> version = std::nullopt) {
    OpGroup* g = outbox_.Find(id);
    // A failed ASSERT returns from this helper, not from the test that called it.
    ASSERT_NE(g, nullptr);
    g->sent = static_cast<int>(g->ops.size());
    g->state = GroupState::kConfirmed;
    g->done_at = clock_->NowMillis();
    // Both versions move together, as if the Backend had taken the local edits. Without a version
    // they keep the values they had when queued.
    if (version) g->server_version = g->local_version = version;
  }

  // Declared before outbox_ because members are initialised in declaration order and the outbox is
  // constructed from the clock.
  std::shared_ptr<platform::ManualClock> clock_;
  Outbox outbox_;
  model::CoreSnapshot snapshot_;
  std::set<std::string> unseen_;
  int changes_ = 0;
  std::vector<std::string> started_;
};

TEST_F(OutboxTest, EditsRaiseTheLocalVersionFromTheSnapshotBase) {
  // The snapshot has a at version 3, so the first edit gives 4. The second builds on that local
  // version and gives 5, while server_version stays at 3, the base the Backend knows.
  EXPECT_EQ(Edit("a", {{"p_expected_version", 3}, {"p_title", "one"}}), 4);
  EXPECT_EQ(Edit("a", {{"p_expected_version", 4}, {"p_title", "two"}}), 5);
  const OpGroup* g = outbox_.Find("a");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->server_version, 3);
  EXPECT_EQ(g->ops.size(), 2u);
  EXPECT_EQ(outbox_.PendingTitle("a", &snapshot_), "two");
  EXPECT_EQ(started_, (std::vector<std::string>{"a", "a"}));
  // Unknown to the snapshot: the caller's expected version is the base.
  EXPECT_EQ(Edit("zz", {{"p_expected_version", 9}}), 10);
  // Neither the snapshot nor the arguments give a base version for yy, so there is no number to
  // return.
  EXPECT_EQ(Edit("yy"), json());
}

TEST_F(OutboxTest, AnEditBehindAFailedGroupWaitsAndAConfirmedGroupResumes) {
  Edit("a", {{"p_title", "one"}});
  OpGroup* g = outbox_.Find("a");
  g->state = GroupState::kFailed;
  g->reason = FailureReason::kStale;
  // Forgets the start reported by the first edit, so that the check below sees just what the edit
  // behind the failure reports.
  started_.clear();
  Edit("a", {{"p_title", "two"}});
  EXPECT_EQ(g->state, GroupState::kFailed);
  EXPECT_TRUE(started_.empty());

  Edit("b");
  // The snapshot has b at 5 and one edit was queued, so 6 is the version the Backend would
  // confirm.
  Confirm("b", 6);
  started_.clear();
  Edit("b");
  EXPECT_EQ(outbox_.Find("b")->state, GroupState::kSending);
  EXPECT_EQ(started_, std::vector<std::string>{"b"});
}

TEST_F(OutboxTest, CreateReplacesAGroupAndCarriesItsType) {
  const json args = {{"p_id", "new"}, {"p_type", "note"}, {"p_title", "Hello"}};
  EXPECT_EQ(outbox_.QueueCreate(*FindItemOp("create_item"), args), "new");
  const OpGroup* g = outbox_.Find("new");
  ASSERT_TRUE(g->created);
  EXPECT_EQ(g->created->type, "note");
  EXPECT_EQ(g->created->by, "me");
  EXPECT_EQ(g->local_version, 1);
  EXPECT_TRUE(outbox_.CreationPending("new"));
  // The snapshot does not know the item and no expected version is passed, so the base is the
  // group's own local version, 1 from the create.
  EXPECT_EQ(Edit("new", {{"p_body", "x"}}), 2);
  // A second create for the same id starts the group over: the earlier create and its edit are
  // dropped, leaving one operation. These arguments have no p_type, so the type "task" follows
  // from the function name.
  outbox_.QueueCreate(*FindItemOp("create_task"), {{"p_id", "new"}});
  EXPECT_EQ(outbox_.groups().size(), 1u);
  EXPECT_EQ(outbox_.Find("new")->ops.size(), 1u);
  EXPECT_EQ(outbox_.Find("new")->created->type, "task");
}

// A planning call the Backend would refuse is refused before it is queued, judged on the details
// as the copy and the queued edits show them.
TEST_F(OutboxTest, PlanningEffectsAreCheckedOnTheDetailsShown) {
  // The task has a due date but a null rrule, which is why closing one occurrence is refused as
  // not_recurring in the table below and accepted once a rule has been queued.
  snapshot_.core[0].details = {{"due_date", "2026-12-10"}, {"rrule", nullptr}};
  const json close_one = {{"p_item", "a"}, {"p_status", "done"}, {"p_dates", {"2026-12-10"}}};
  const struct {
    const char* fn;
    json args;
    const char* error;  // "" for OK
  } kCases[] = {
      {"update_task_details", {{"p_id", "a"}, {"p_priority", 4}}, "BAD_ARG:p_priority"},
      {"update_task_details",
       {{"p_id", "a"}, {"p_due_at", "2026-12-10T09:00:00Z"}},
       "BAD_ARG:p_timezone"},
      {"create_task", {{"p_id", "new"}, {"p_rrule", "FREQ=SECONDLY"}}, "BAD_ARG:p_rrule"},
      {"create_task", {{"p_id", "new"}, {"p_title", "Fine"}}, ""},
      {"set_task_occurrences", close_one, "BAD_ARG:not_recurring"},
      {"create_event", {{"p_id", "new"}, {"p_rrule", "FREQ=HOURLY"}}, "BAD_ARG:p_rrule"},
      {"update_event", {{"p_id", "a"}, {"p_status", "maybe"}}, "BAD_ARG:p_status"},
  };
  for (const auto& c : kCases) {
    // The parentheses build a std::string first, since adding two const char* values would not
    // compile.
    SCOPED_TRACE(c.fn + (" " + c.args.dump()));
    // Occurrence calls name their item in p_item, the other calls in p_id. Indexing a const json
    // needs the key to exist, so a new case must carry one of the two.
    const Status status = outbox_.CheckPlanningEffect(
        c.fn, c.args, c.args.contains("p_item") ? "a" : c.args["p_id"].get<std::string>(),
        &snapshot_);
    EXPECT_EQ(status.ok() ? "" : status.message(), c.error);
  }
  // A rule queued for the task counts before the copy has it.
  outbox_.QueueEdit(*FindItemOp("update_task_details"), {{"p_id", "a"}, {"p_rrule", "FREQ=DAILY"}},
                    &snapshot_);
  EXPECT_TRUE(outbox_.CheckPlanningEffect("set_task_occurrences", close_one, "a", &snapshot_).ok());
}

// Occurrence and rule changes go out without a version, so an edit of the event's title meanwhile
// does not make them stale; an event edit and a create carry what they always did.
TEST_F(OutboxTest, OccurrenceAndRuleChangesAreSentWithoutAVersion) {
  snapshot_.core.push_back(Row("ev", "event", 7));
  snapshot_.core.back().details = {{"starts_at", "2026-12-01T09:00:00Z"}, {"rrule", "FREQ=DAILY"}};
  const json key = {{"p_item", "ev"}, {"p_original_start", "2026-12-02T09:00:00Z"}};
  const struct {
    const char* fn;
    json args;
    // Held as json so that nullptr can mean "no version" beside a number such as 7.
    json expected_version;
  } kCases[] = {
      {"update_event", {{"p_id", "ev"}, {"p_title", "Renamed"}}, 7},
      {"set_event_instance", key, nullptr},
      {"cancel_event_instance", key, nullptr},
      {"restore_event_instance", key, nullptr},
      {"event_rule_set",
       {{"p_item", "ev"}, {"p_mode", "edit"}, {"p_rule", ""}, {"p_location_text", "Hall"}},
       nullptr},
      {"event_rule_delete", {{"p_item", "ev"}, {"p_rule", "gone"}}, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.fn);
    outbox_.QueueEdit(*FindItemOp(c.fn), c.args, &snapshot_);
    // All the cases queue into the one group of ev, so the operation just added is the last one.
    const OpGroup* g = outbox_.Find("ev");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(outbox_.ArgsToSend("ev", g->ops.back())["p_expected_version"], c.expected_version);
  }
  outbox_.QueueCreate(*FindItemOp("create_event"), {{"p_id", "new"}, {"p_title", "Fair"}});
  // For a create the key has to be absent altogether, not merely null.
  EXPECT_FALSE(
      outbox_.ArgsToSend("new", outbox_.Find("new")->ops[0]).contains("p_expected_version"));
}

TEST_F(OutboxTest, OppositeRelationOperationsCancelBeforeSending) {
  Relation("link", "a", "c");
  Relation("unlink", "a", "c");
  EXPECT_TRUE(outbox_.empty());

  // Once the link was sent, the unlink must go to the Backend too.
  Relation("link", "a", "c");
  // Counts the link as sent, so it can no longer be cancelled on this device and the unlink is
  // queued behind it.
  outbox_.Find("rel:a|c|tagged")->sent = 1;
  Relation("unlink", "a", "c");
  EXPECT_EQ(outbox_.Find("rel:a|c|tagged")->ops.size(), 2u);

  // While a run is sending the group, nothing is taken back.
  Relation("link", "b", "c");
  // Nothing has been counted as sent yet, but a running send may already have the link on its way,
  // so the running flag alone has to prevent the cancelling.
  outbox_.SetRunning("rel:b|c|tagged", true);
  Relation("unlink", "b", "c");
  EXPECT_EQ(outbox_.Find("rel:b|c|tagged")->ops.size(), 2u);
}

TEST_F(OutboxTest, ALinkUndoingAFailedUnlinkLeavesNothingToSend) {
  Relation("link", "a", "c");
  outbox_.Find("rel:a|c|tagged")->sent = 1;
  Relation("unlink", "a", "c");
  OpGroup* g = outbox_.Find("rel:a|c|tagged");
  g->state = GroupState::kFailed;
  // A refusal is a definite answer: the unlink had no effect, so dropping it is enough. With the
  // kNetwork reason used in the next test the outcome is unknown, and the operation has to stay.
  g->reason = FailureReason::kRights;
  Relation("link", "a", "c");
  // The Backend already has the link and refused the unlink, which is simply taken back.
  EXPECT_EQ(outbox_.Find("rel:a|c|tagged"), nullptr);
}

TEST_F(OutboxTest, AnOperationCutOffByTheNetworkIsNotTakenBack) {
  // The answer may be what was lost: the Backend may hold the link, the unlink or the comment,
  // so the opposite operation is sent after it instead of cancelling it on this device.
  auto cut_off = [&](const std::string& id) {
    OpGroup* g = outbox_.Find(id);
    g->state = GroupState::kFailed;
    g->reason = FailureReason::kNetwork;
    g->message = "interrupted";
  };
  Relation("link", "a", "c");
  cut_off("rel:a|c|tagged");
  Relation("unlink", "a", "c");
  // The sent count is still 0 here, yet the pair is kept: it is the network failure that stops the
  // cancelling.
  EXPECT_EQ(outbox_.Find("rel:a|c|tagged")->ops.size(), 2u);

  Relation("link", "b", "c");
  outbox_.Find("rel:b|c|tagged")->sent = 1;
  Relation("unlink", "b", "c");
  cut_off("rel:b|c|tagged");
  Relation("link", "b", "c");
  // Link, unlink and link again: the last one settles the state whichever of the earlier ones
  // arrived.
  EXPECT_EQ(outbox_.Find("rel:b|c|tagged")->ops.size(), 3u);

  outbox_.QueueComment("post_message", {{"p_id", "m1"}, {"p_anchor", "b"}, {"p_body", "hi"}}, "",
                       &snapshot_);
  cut_off("msg:m1");
  // A delete carries just the message id in its arguments, so the item the comment hangs on, b, is
  // passed separately. The post above has it in p_anchor and passes an empty string instead.
  outbox_.QueueComment("delete_message", {{"p_id", "m1"}}, "b", &snapshot_);
  ASSERT_NE(outbox_.CommentGroup("m1"), nullptr);
  EXPECT_EQ(outbox_.CommentGroup("m1")->ops.size(), 2u);
}

TEST_F(OutboxTest, ACommentPostedAndDeletedBeforeSendingNeverLeaves) {
  // The comment takes its rev from the manifest entry of its anchor b, hence the 4 expected below.
  snapshot_.manifest = {{"b", 1, 4}};
  outbox_.QueueComment("post_message", {{"p_id", "m1"}, {"p_anchor", "b"}, {"p_body", "hi"}}, "",
                       &snapshot_);
  const OpGroup* g = outbox_.CommentGroup("m1");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->msg->anchor, "b");
  EXPECT_EQ(g->msg->rev, 4);
  outbox_.QueueComment("delete_message", {{"p_id", "m1"}}, "b", &snapshot_);
  EXPECT_TRUE(outbox_.empty());
}

TEST_F(OutboxTest, PersonalOperationsRecordWhatTheUserSaw) {
  unseen_ = {"b"};
  Edit("a");  // local version 4
  // The group is the one of the first id, a, so this operation lands behind the edit. The recorded
  // versions are 4 for a, its local version and not the snapshot's 3, and -1 for the unseen b. The
  // id "missing" is not in the snapshot and gets no entry.
  Personal("trash_items", {"a", "b", "missing"});
  const OpGroup* g = outbox_.Find("a");
  ASSERT_EQ(g->ops.size(), 2u);
  const QueuedOp& op = g->ops.back();
  EXPECT_EQ(op.act, "trash");
  ASSERT_TRUE(op.vers);
  EXPECT_EQ(*op.vers, (std::map<std::string, int64_t>{{"a", 4}, {"b", -1}}));
  EXPECT_EQ(outbox_.PendingGroupOf("b"), g);  // b's change rides in a's group

  // An empty id list queues nothing, so the single group of a remains.
  Personal("restore_items", {});
  EXPECT_EQ(outbox_.groups().size(), 1u);
}

TEST_F(OutboxTest, RestoreTurnsUnfinishedGroupsIntoRetryableFailures) {
  // The saved groups cover one cut off while sending, three whose message says more than their
  // saved reason, and one whose reason is kept. The last entry has no id, which reading a group
  // requires, so it is skipped and five of the six come back.
  const json blob = json::array({
      {{"id", "a"}, {"ops", json::array()}, {"sent", 0}, {"state", "sending"}},
      {{"id", "b"},
       {"ops", json::array()},
       {"state", "failed"},
       {"reason", "rights"},
       {"message", "MFA_REQUIRED"}},
      {{"id", "c"},
       {"ops", json::array()},
       {"state", "failed"},
       {"reason", "other"},
       {"message", "jwt EXPIRED"}},
      {{"id", "e"},
       {"ops", json::array()},
       {"state", "failed"},
       {"reason", "other"},
       {"message", "UNAUTHORIZED:invalid token"}},
      {{"id", "d"},
       {"ops", json::array()},
       {"state", "failed"},
       {"reason", "stale"},
       {"message", "STALE_VERSION"}},
      {{"unreadable", true}},
  });
  outbox_.Restore(blob);
  ASSERT_EQ(outbox_.groups().size(), 5u);
  EXPECT_EQ(outbox_.Find("a")->reason, FailureReason::kNetwork);
  EXPECT_EQ(outbox_.Find("a")->message, "interrupted");
  // The reason is worked out again from the message: it was saved as "rights" but reads
  // MFA_REQUIRED. That matters because IsRetryable accepts kMfa and kAuth but not kRights or
  // kOther.
  EXPECT_EQ(outbox_.Find("b")->reason, FailureReason::kMfa);
  EXPECT_EQ(outbox_.Find("c")->reason, FailureReason::kAuth);
  EXPECT_EQ(outbox_.Find("e")->reason, FailureReason::kAuth);
  EXPECT_EQ(outbox_.Find("d")->reason, FailureReason::kStale);
  EXPECT_EQ(outbox_.SendingCount(), 0);
  EXPECT_EQ(changes_, 0);  // nothing is written back until the next change
}

TEST_F(OutboxTest, TheVaultFormRoundTrips) {
  snapshot_.inbox = std::vector<model::InboxEntry>{};
  // The four changes are queued through four different calls, so the saved operations differ in
  // the optional fields they carry.
  Edit("a", {{"p_title", "x"}, {"p_clear", {"due_at"}}});
  Relation("link", "a", "c");
  Personal("hide_apply", {"b"});
  outbox_.QueueAction(*FindActionOp("inbox_add_text"), {{"p_id", "i1"}, {"p_text", " note "}},
                      &snapshot_);
  const json saved = outbox_.ToJson();
  Outbox restored(clock_);
  restored.Restore(saved);
  // Everything comes back, but what was sending is now failed ("interrupted").
  for (auto& g : outbox_.groups()) {
    const OpGroup* r = restored.Find(g.id);
    ASSERT_NE(r, nullptr) << g.id;
    // Comparing through json covers the fields that to_json writes, without needing an equality
    // operator on QueuedOp.
    EXPECT_EQ(json(r->ops), json(g.ops)) << g.id;
    EXPECT_EQ(r->local_version, g.local_version);
    EXPECT_EQ(r->state, GroupState::kFailed);
  }
}

TEST_F(OutboxTest, RetryAndDiscard) {
  Edit("a");
  // The group is still sending, and Retry accepts a failed group, so the state is refused instead
  // of starting a second send.
  EXPECT_EQ(outbox_.Retry("a").code(), "BAD_STATE");
  EXPECT_EQ(outbox_.Retry("nope").code(), "NOT_FOUND");
  OpGroup* g = outbox_.Find("a");
  g->state = GroupState::kFailed;
  g->reason = FailureReason::kNetwork;
  g->message = "interrupted";
  started_.clear();
  ASSERT_TRUE(outbox_.Retry("a").ok());
  EXPECT_EQ(g->state, GroupState::kSending);
  EXPECT_FALSE(g->reason);
  EXPECT_EQ(started_, std::vector<std::string>{"a"});
  // Discard also works on a group that is sending again. The group is gone afterwards, so g must
  // not be used from here on.
  ASSERT_TRUE(outbox_.Discard("a").ok());
  EXPECT_TRUE(outbox_.empty());
  EXPECT_EQ(outbox_.Discard("a").code(), "NOT_FOUND");
}

TEST_F(OutboxTest, ReconcileDropsWhatTheCopyShows) {
  // A confirmed edit stays until the copy has its version, at most 120 s.
  Edit("a");
  Confirm("a", 4);
  outbox_.Reconcile(snapshot_);
  EXPECT_NE(outbox_.Find("a"), nullptr);
  // Until here the copy had a at 3, behind the confirmed 4, and dropping the group would have
  // shown the old values again.
  snapshot_.core[0].version = 4;
  outbox_.Reconcile(snapshot_);
  EXPECT_EQ(outbox_.Find("a"), nullptr);

  Edit("b");
  Confirm("b", 6);
  // The copy still has b at 5, short of the confirmed 6, so age alone removes this group.
  clock_->Advance(kConfirmedKeepMillis + 1);
  outbox_.Reconcile(snapshot_);
  EXPECT_EQ(outbox_.Find("b"), nullptr);

  // A failed hide that the copy shows done is removed without a resend.
  Personal("hide_apply", {"c"});
  OpGroup* g = outbox_.Find("c");
  g->state = GroupState::kFailed;
  g->reason = FailureReason::kNetwork;
  outbox_.Reconcile(snapshot_);
  EXPECT_NE(outbox_.Find("c"), nullptr);
  snapshot_.core[2].hidden = true;
  outbox_.Reconcile(snapshot_);
  EXPECT_EQ(outbox_.Find("c"), nullptr);

  // A failed relation whose wanted state shows is removed.
  Relation("link", "a", "c");
  // The failure does not matter once the copy lists the link, because the state the user asked for
  // is there.
  outbox_.Find("rel:a|c|tagged")->state = GroupState::kFailed;
  snapshot_.relations.push_back({"a", "c", "tagged"});
  outbox_.Reconcile(snapshot_);
  EXPECT_TRUE(outbox_.empty());
}

TEST_F(OutboxTest, OnlyACopyReadAfterTheConfirmationSettlesWhatItLacks) {
  // What the copy lacks: a creation it predates, or a link (or unlink) another device undid.
  const struct {
    const char* name;
    // Queues the change for one case and returns the id of the group it made.
    std::function<std::string()> queue;
  } kCases[] = {
      {"created item missing",
       [&] {
         outbox_.QueueCreate(*FindItemOp("create_item"), {{"p_id", "new"}, {"p_type", "note"}});
         return std::string("new");
       }},
      {"link undone elsewhere",
       [&] {
         Relation("link", "a", "b");
         return std::string("rel:a|b|tagged");
       }},
      {"unlink undone elsewhere",
       [&] {
         // Set here because the loop clears the relations before each case. The copy goes on
         // listing the link after the unlink is confirmed, as if another device had linked the
         // items again.
         snapshot_.relations = {{"a", "b", "tagged"}};
         Relation("unlink", "a", "b");
         return std::string("rel:a|b|tagged");
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    outbox_.Clear();
    snapshot_.relations.clear();
    const std::string id = c.queue();
    // With a start at time t, the confirmation falls at t+10. A load begun at t may have missed
    // the change and keeps the group; one begun at t+20 must have read past it and settles the
    // group.
    const int64_t before = clock_->NowMillis();
    clock_->Advance(10);
    Confirm(id);
    clock_->Advance(10);
    outbox_.Reconcile(snapshot_, before);  // a load that began before the confirmation
    EXPECT_NE(outbox_.Find(id), nullptr);
    outbox_.Reconcile(snapshot_, clock_->NowMillis());
    EXPECT_EQ(outbox_.Find(id), nullptr);
  }
}

TEST_F(OutboxTest, ReconcileResumesAFailedGroupPastItsAppliedOperations) {
  Personal("trash_items", {"a"});
  // Joins the trash operation in a's group, giving the order trash, then edit.
  Edit("a");
  OpGroup* g = outbox_.Find("a");
  g->state = GroupState::kFailed;
  g->reason = FailureReason::kNetwork;
  snapshot_.core.erase(snapshot_.core.begin());  // the copy no longer lists a: trashed
  started_.clear();
  // The missing row proves that the trash was applied, so the group moves past it to sent = 1 of 2
  // and sends the remaining edit without repeating the trash.
  outbox_.Reconcile(snapshot_);
  EXPECT_EQ(g->sent, 1);
  EXPECT_EQ(g->state, GroupState::kSending);
  EXPECT_EQ(started_, std::vector<std::string>{"a"});
}

TEST_F(OutboxTest, ConfirmedHideWaitsBeforeTrustingTheCopy) {
  Personal("hide_apply", {"b"});
  Confirm("b");
  snapshot_.core[1].hidden = true;
  outbox_.Reconcile(snapshot_);
  EXPECT_NE(outbox_.Find("b"), nullptr);
  // Advancing by exactly the settle time is enough, so the limit is inclusive. It counts from
  // done_at, which Confirm set from the same clock.
  clock_->Advance(kHideSettleMillis);
  outbox_.Reconcile(snapshot_);
  EXPECT_EQ(outbox_.Find("b"), nullptr);
}

TEST_F(OutboxTest, QueriesForScreens) {
  Relation("link", "a", "c");
  OpGroup* rel = outbox_.Find("rel:a|c|tagged");
  // The pair is matched in either direction, though the link was queued from a to c.
  EXPECT_EQ(outbox_.RelationGroupBetween("c", "a"), rel);
  EXPECT_EQ(outbox_.FailedRelationGroupOf("a"), nullptr);
  rel->state = GroupState::kFailed;
  EXPECT_EQ(outbox_.FailedRelationGroupOf("c"), rel);
  // Both ends of the failed relation count: a is a task and c is a tag.
  EXPECT_EQ(outbox_.FailedTypes(&snapshot_), (std::set<std::string>{"tag", "task"}));

  Edit("b", {{"p_title", "x"}, {"p_body", "y"}, {"p_clear", {"due_at"}}});
  // The p_ prefix is stripped, p_id is left out and the names in p_clear count as changed fields.
  // A json object keeps its keys sorted, with p_body before p_title, so title coming first is the
  // outbox's own order.
  EXPECT_EQ(outbox_.ChangedFields("b"), (std::vector<std::string>{"title", "body", "due_at"}));
  EXPECT_TRUE(outbox_.HasPendingChanges("b"));
  EXPECT_EQ(outbox_.SendingCount(), 1);

  Personal("hide_apply", {"a", "b"});
  Personal("unhide_apply", {"b"});
  // The later unhide wins for b, while a keeps the hide it shared with b.
  EXPECT_EQ(outbox_.HiddenOverrides(), (std::map<std::string, bool>{{"a", true}, {"b", false}}));

  const json body = {{"version", 5}, {"details", {{"body", "old"}, {"color", "red"}}}};
  // One edit on top of version 5 gives 6. The new body replaces the old one, the cleared due_at
  // becomes null and color, which was not edited, passes through.
  EXPECT_EQ(
      outbox_.BodyOverlay("b", body),
      json({{"version", 6}, {"details", {{"body", "y"}, {"color", "red"}, {"due_at", nullptr}}}}));
  EXPECT_EQ(outbox_.BodyOverlay("c", body), body);
}

}  // namespace
}  // namespace korvalen::sync
