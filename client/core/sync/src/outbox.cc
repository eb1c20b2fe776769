/*
 * Keeps the changes made on this device until a snapshot shows them. Operations gather in groups_,
 * one group per item, relation, message or action key; inside a group they keep their order, and
 * sent counts those already accepted. The queueing methods append, then call Changed with the
 * group's id if sending may start; a failed group is not started by new operations added behind
 * its failure. Reconcile compares the groups with a fresh snapshot and drops the settled ones. The
 * reading methods lay queued patches over snapshot data, and next_seq_ gives one order across
 * groups.
 */
#include "korvalen/sync/outbox.h"

#include <algorithm>

#include "json_args.h"
#include "korvalen/model/timestamp.h"
#include "korvalen/sync/resolvers.h"
#include "korvalen/time/planning_effects.h"

namespace korvalen::sync {
namespace {

using model::CoreSnapshot;
using nlohmann::json;

// Entries that are not strings are skipped without an error, and a missing list gives an empty
// one, for which QueuePersonal queues nothing.
std::vector<std::string> IdsArg(const json& args) {
  std::vector<std::string> ids;
  auto it = args.find("p_ids");
  if (it == args.end() || !it->is_array()) return ids;
  for (const auto& id : *it) {
    if (id.is_string()) ids.push_back(id.get<std::string>());
  }
  return ids;
}

// The operation a network failure cut off (or a stop while it was sending, which restores as
// one) may have reached the Backend with only its answer lost, so taking it back on this device
// alone could leave it applied there.
bool MayHaveArrived(const OpGroup& g, size_t index) {
  // sent is also the index of the operation that was next when the group failed. With sent 1 and a
  // network failure, operation 1 is in doubt while operation 2 had not had its turn.
  return g.state == GroupState::kFailed && g.reason == FailureReason::kNetwork &&
         index == static_cast<size_t>(g.sent);
}

const model::ItemRow* FindRow(const std::vector<model::ItemRow>& rows, const std::string& id) {
  for (const auto& row : rows) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

// Live rows win over trashed ones. The trash is searched too, because versions, titles and types
// are also needed for trashed items, for instance when a restore is queued.
const model::ItemRow* FindAnyRow(const CoreSnapshot* s, const std::string& id) {
  if (s == nullptr) return nullptr;
  if (const auto* row = FindRow(s->core, id)) return row;
  if (s->trashCore) return FindRow(*s->trashCore, id);
  return nullptr;
}

bool HasRelation(const CoreSnapshot& s, const RelIntent& rel) {
  return std::any_of(s.relations.begin(), s.relations.end(), [&](const model::Relation& r) {
    return r.from_id == rel.from_id && r.to_id == rel.to_id && r.kind == rel.kind;
  });
}

// Whether a relation group's wanted state already shows: present after link, absent after unlink.
bool RelationSettled(const CoreSnapshot& s, const OpGroup& group) {
  // The last operation decides, since a group can hold link and unlink in turn. For an unlink both
  // sides of the comparison must be false.
  if (group.ops.empty() || !group.ops.back().rel) return false;
  return HasRelation(s, *group.ops.back().rel) == (group.ops.back().fn == "link");
}

bool InTrashList(const CoreSnapshot& s, const std::string& id) {
  return s.trash &&
         std::any_of(s.trash->begin(), s.trash->end(), [&](const auto& e) { return e.id == id; });
}

// Holds only if every item of the call shows the result; one lagging item keeps the whole
// operation open.
bool EffectShows(const CoreSnapshot& s, const QueuedOp& op) {
  for (const auto& id : op.group) {
    const model::ItemRow* row = FindRow(s.core, id);
    bool shows = true;
    if (op.act == "trash") shows = row == nullptr;
    if (op.act == "restore") shows = row != nullptr;
    // An item that is not in core has nothing to hide or unhide, so a missing row counts as shown.
    if (op.act == "hide") shows = row == nullptr || row->hidden;
    if (op.act == "unhide") shows = row == nullptr || !row->hidden;
    // Leaving core is not enough for a purge, because a trashed item is missing there too; it must
    // also be gone from the trash list.
    if (op.act == "purge") shows = row == nullptr && !InTrashList(s, id);
    if (!shows) return false;
  }
  return true;
}

// An anchor missing from the manifest counts as 0, so a positive revision seen later is newer.
int64_t ManifestMsgRev(const CoreSnapshot* s, const std::string& id) {
  if (s == nullptr) return 0;
  for (const auto& entry : s->manifest) {
    if (entry.id == id) return entry.msg_rev;
  }
  return 0;
}

}  // namespace

std::optional<int64_t> SnapshotVersion(const CoreSnapshot* snapshot, const std::string& id) {
  const model::ItemRow* row = FindAnyRow(snapshot, id);
  if (row == nullptr) return std::nullopt;
  return row->version;
}

Outbox::Outbox(std::shared_ptr<platform::Clock> clock) : clock_(std::move(clock)) {}

std::string Outbox::Now() const {
  return model::FormatInstant(model::Instant(std::chrono::milliseconds(clock_->NowMillis())));
}

// seq comes from one counter for all groups, so it records the order in which the user acted. The
// time is fixed here too, so it dates the effect however long sending takes.
QueuedOp Outbox::NewOp(const std::string& fn, const json& args, json patch, OpKind kind) {
  QueuedOp op{fn, args, std::move(patch), kind, Now()};
  op.seq = next_seq_++;
  return op;
}

// The pointers aim into groups_ and hold only until the queue changes.
std::vector<std::pair<const OpGroup*, const QueuedOp*>> Outbox::OpsInQueueOrder() const {
  std::vector<std::pair<const OpGroup*, const QueuedOp*>> ops;
  for (const auto& g : groups_) {
    for (const auto& op : g.ops) ops.emplace_back(&g, &op);
  }
  // Operations were collected group by group and are interleaved again here: hide a, edit b,
  // unhide a must come out in that order though the two on a share a group.
  std::stable_sort(ops.begin(), ops.end(),
                   [](const auto& x, const auto& y) { return x.second->seq < y.second->seq; });
  return ops;
}

// start names the group whose sending may begin; an empty one only reports that the queue changed.
void Outbox::Changed(const std::string& start) {
  ++change_counter_;
  if (on_change_) on_change_(start);
}

// Rebuilds the queue from what ToJson wrote. Anything but an array leaves it empty, and the
// listener is not called.
void Outbox::Restore(const json& blob) {
  groups_.clear();
  running_.clear();
  ++change_counter_;
  if (!blob.is_array()) return;
  for (const auto& entry : blob) {
    OpGroup group;
    try {
      group = entry.get<OpGroup>();
    } catch (const json::exception&) {
      continue;  // a group this build cannot read is left out rather than sent half-understood
    }
    // Whether the interrupted send arrived is unknown. Marking it as a network failure makes
    // MayHaveArrived true for the next operation, so that one is not cancelled on this device
    // alone.
    if (group.state == GroupState::kSending) {
      group.state = GroupState::kFailed;
      group.reason = FailureReason::kNetwork;
      group.message = "interrupted";
    }
    if (group.state == GroupState::kFailed && group.message) {
      const std::string& m = *group.message;
      // This text is looked for first, since the next branch accepts kRights as well.
      if (group.reason == FailureReason::kRights && m.find("MFA_REQUIRED") != std::string::npos) {
        group.reason = FailureReason::kMfa;
      } else if ((group.reason == FailureReason::kRights ||
                  group.reason == FailureReason::kOther) &&
                 ClassifyFailure(m) == FailureReason::kAuth) {
        group.reason = FailureReason::kAuth;  // saved by a build that took a refused token as final
      }
    }
    // New operations must sort after the restored ones: with a highest seq of 7, the next one gets
    // 8.
    for (const auto& op : group.ops) next_seq_ = std::max(next_seq_, op.seq + 1);
    groups_.push_back(std::move(group));
  }
}

// Also forgets the texts remembered for inbox restores, which Restore leaves alone.
void Outbox::Clear() {
  ++change_counter_;
  groups_.clear();
  running_.clear();
  remembered_texts_.clear();
}

json Outbox::ToJson() const {
  return groups_;
}

OpGroup* Outbox::Find(const std::string& group_id) {
  for (auto& group : groups_) {
    if (group.id == group_id) return &group;
  }
  return nullptr;
}

const OpGroup* Outbox::Find(const std::string& group_id) const {
  // The cast only reuses the search above; nothing is changed through it.
  return const_cast<Outbox*>(this)->Find(group_id);
}

void Outbox::SetRunning(const std::string& group_id, bool running) {
  if (running) {
    running_.insert(group_id);
  } else {
    running_.erase(group_id);
  }
}

// version counts only for a new group; an existing one keeps its own numbers, which may already
// include queued edits. A confirmed group goes back to sending because it is about to get a new
// operation, while a failed one stays failed, so the operation waits behind the failure.
OpGroup& Outbox::GroupFor(const std::string& id, const std::optional<int64_t>& version) {
  if (OpGroup* group = Find(id)) {
    if (group->state == GroupState::kConfirmed) group->state = GroupState::kSending;
    return *group;
  }
  OpGroup group;
  group.id = id;
  group.server_version = version;
  group.local_version = version;
  groups_.push_back(std::move(group));
  return groups_.back();
}

// Replaces a group already filed under the id instead of appending to it. local_version begins at
// 1 while server_version stays unset, so a following edit is counted locally as 2 before the
// server has named any version.
json Outbox::QueueCreate(const ItemOpDescriptor& op, const json& args) {
  const std::string id = StringArg(args, "p_id");
  OpGroup group;
  group.id = id;
  group.local_version = 1;
  group.created = CreatedInfo{CreatedType(op, args).value_or(""), Now(), user_id_};
  group.ops.push_back(NewOp(std::string(op.fn), args, ItemPatch(op, args), OpKind::kCreate));
  if (OpGroup* existing = Find(id)) {
    *existing = std::move(group);
  } else {
    groups_.push_back(std::move(group));
  }
  Changed(id);
  return id;
}

// Returns the version the item has locally after the edit, or null if none is known. With the row
// at 3, a first edit gives 4 and a second 5, while server_version stays at 3 here.
json Outbox::QueueEdit(const ItemOpDescriptor& op, const json& args, const CoreSnapshot* snapshot) {
  const std::string id = StringArg(args, std::string(op.id_arg).c_str());
  std::optional<int64_t> base = SnapshotVersion(snapshot, id);
  // An item outside the snapshot can still get a starting version from the caller's
  // p_expected_version.
  if (!base) {
    if (auto it = args.find("p_expected_version"); it != args.end() && it->is_number()) {
      base = it->get<int64_t>();
    }
  }
  OpGroup& group = GroupFor(id, base);
  group.ops.push_back(NewOp(std::string(op.fn), args, ItemPatch(op, args), OpKind::kEdit));
  if (group.local_version) ++*group.local_version;
  const json result = group.local_version ? json(*group.local_version) : json();
  // Only a group in the sending state is started; one that failed needs Retry first.
  Changed(group.state == GroupState::kSending ? id : "");
  return result;
}

// The expected version is filled in at sending, not at queueing: a second edit has to name the
// version the first one led to, which is known only after its answer. It replaces whatever the
// caller passed, and is null for unversioned operations or an unknown version.
json Outbox::ArgsToSend(const std::string& group_id, const QueuedOp& op) const {
  json args = op.args;
  if (op.kind != OpKind::kEdit) return args;
  const ItemOpDescriptor* descriptor = FindItemOp(op.fn);
  const OpGroup* group = Find(group_id);
  const bool versioned = descriptor == nullptr || !descriptor->unversioned;
  args["p_expected_version"] = versioned && group != nullptr && group->server_version
                                   ? json(*group->server_version)
                                   : json();
  return args;
}

void Outbox::QueueRelation(const std::string& fn, const json& args) {
  const std::string id = RelationGroupId(args);
  QueuedOp op = NewOp(fn, args, json::object(), OpKind::kLink);
  op.rel = RelIntent{StringArg(args, "p_from"), StringArg(args, "p_to"), StringArg(args, "p_kind")};
  // The last operation can be cancelled here only if it is the opposite one, still unsent, not
  // under way and not possibly arrived. Otherwise the new one is queued behind it, so that the
  // later wish wins on the server too.
  if (OpGroup* group = Find(id); group != nullptr && group->state != GroupState::kConfirmed &&
                                 !IsRunning(id) && group->HasUnsent() &&
                                 group->ops.back().fn != fn &&
                                 !MayHaveArrived(*group, group->ops.size() - 1)) {
    group->ops.pop_back();  // link then unlink (or the reverse) before sending: nothing to send
    if (!group->HasUnsent()) {
      std::erase_if(groups_, [&](const OpGroup& g) { return g.id == id; });
      Changed();
      return;
    }
    // Earlier operations are still unsent, so the group continues, even if it had failed.
    group->state = GroupState::kSending;
    group->reason.reset();
    group->message.reset();
    Changed(id);
    return;
  }
  OpGroup& group = GroupFor(id, std::nullopt);
  group.ops.push_back(std::move(op));
  // Reconcile measures from done_at, so the time of an earlier confirmation must not stand for the
  // new operation.
  group.done_at.reset();
  Changed(group.state == GroupState::kSending ? id : "");
}

// Puts the relation into the item's own group, behind its creation, so that it does not run ahead
// of an item the server has yet to learn of. It does nothing if that group is not queued.
void Outbox::QueueRelationIntoCreation(const std::string& fn, const std::string& group_id,
                                       const json& args) {
  OpGroup* group = Find(group_id);
  if (group == nullptr) return;
  QueuedOp op = NewOp(fn, args, json::object(), OpKind::kLink);
  op.rel = RelIntent{StringArg(args, "p_from"), StringArg(args, "p_to"), StringArg(args, "p_kind")};
  group->ops.push_back(std::move(op));
  if (group->state == GroupState::kConfirmed) group->state = GroupState::kSending;
  Changed(group->state == GroupState::kSending ? group_id : "");
}

void Outbox::QueueComment(const std::string& fn, const json& args, const std::string& anchor,
                          const CoreSnapshot* snapshot) {
  const std::string id = CommentGroupId(fn, args);
  OpGroup* group = Find(id);
  // A message whose post never left can vanish here together with its references. If the post may
  // have arrived, the delete is queued behind it instead, or the message could stay on the server.
  if (fn == "delete_message" && group != nullptr && group->sent == 0 && !IsRunning(id) &&
      !MayHaveArrived(*group, 0)) {
    std::erase_if(groups_, [&](const OpGroup& g) { return g.id == id; });  // never sent at all
    Changed();
    return;
  }
  if (group == nullptr) {
    OpGroup fresh;
    fresh.id = id;
    // Only a post names its anchor in the arguments; for the other calls the caller supplies it.
    const std::string target = fn == "post_message" ? StringArg(args, "p_anchor") : anchor;
    json reply_to = args.value("p_reply_to", json());
    // The anchor's revision as of now is kept as a mark, and Reconcile drops the confirmed group
    // once the manifest shows a higher one: with 4 kept here, a later snapshot at 5 ends it.
    fresh.msg = MessageInfo{
        target,
        fn == "post_message" ? args.value("p_body", json()) : json(),
        reply_to.is_string() ? std::optional(reply_to.get<std::string>()) : std::nullopt,
        Now(),
        user_id_,
        ManifestMsgRev(snapshot, target)};
    groups_.push_back(std::move(fresh));
    group = &groups_.back();
  } else if (group->state == GroupState::kConfirmed) {
    group->state = GroupState::kSending;
  }
  group->ops.push_back(NewOp(fn, args, json::object(), OpKind::kMessage));
  group->done_at.reset();
  Changed(group->state == GroupState::kSending ? id : "");
}

void Outbox::QueueAction(const ActionOpDescriptor& op, const json& args,
                         const CoreSnapshot* snapshot) {
  const std::string id = "act:" + op.key(args);
  json mem = nullptr;
  // The entry may already have left the snapshot, so a restore takes its memory from the earlier
  // trash instead.
  if (op.fn == "inbox_restore_text") {
    mem = RememberedText(StringArg(args, "p_id"));
  } else if (snapshot != nullptr) {
    mem = op.remember(*snapshot, args);
  }
  // Kept outside the group as well, because Reconcile may drop the trash group before the user
  // restores the text.
  if (op.fn == "inbox_trash_text" && mem.is_object())
    remembered_texts_[StringArg(args, "p_id")] = mem;
  QueuedOp queued = NewOp(std::string(op.fn), args, json::object(), OpKind::kAct);
  // Memory and time travel in the patch's details; AccumulatedPatch skips actions, so they do not
  // turn up as item fields.
  queued.patch = {{"details", {{"mem", mem}, {"at", queued.at}}}};
  OpGroup& group = GroupFor(id, std::nullopt);
  group.ops.push_back(std::move(queued));
  group.done_at.reset();
  Changed(group.state == GroupState::kSending ? id : "");
}

json Outbox::RememberedText(const std::string& entry_id) const {
  if (auto it = remembered_texts_.find(entry_id); it != remembered_texts_.end()) return it->second;
  if (const OpGroup* group = Find("act:inbox:" + entry_id)) {
    // Newest first, so after several trashes the last one's entry is used. This search also serves
    // after Restore, which brings back operations but does not fill remembered_texts_.
    for (auto op = group->ops.rbegin(); op != group->ops.rend(); ++op) {
      if (op->fn == "inbox_trash_text") return op->patch["details"].value("mem", json());
    }
  }
  return nullptr;
}

// A call on several items becomes one operation, filed under the first id: trash_items on a and f
// goes into group a. The full list is kept in op.group, where PendingGroupOf finds f.
void Outbox::QueuePersonal(const std::string& fn, const std::string& act, const json& args,
                           const CoreSnapshot* snapshot,
                           const std::function<bool(const std::string&)>& unseen) {
  const std::vector<std::string> ids = IdsArg(args);
  if (ids.empty()) return;
  QueuedOp op = NewOp(fn, args, {{"details", json::object()}}, OpKind::kPersonal);
  op.act = act;
  op.group = ids;
  if (act == "trash" && snapshot != nullptr && snapshot->inbox) {
    json remembered = json::array();
    for (const auto& entry : *snapshot->inbox) {
      if (entry.item_id && std::find(ids.begin(), ids.end(), *entry.item_id) != ids.end()) {
        remembered.push_back(entry);
      }
    }
    op.patch["details"]["inbox"] = remembered;  // put back on screen by a later restore
  }
  // Records the version of each item as known here: -1 if unseen reports it, else the local
  // version with queued edits, else the snapshot's. A row at 3 with one edit waiting gives 4. An
  // item with none of these is left out of the map.
  if (act == "trash" || act == "hide") {
    std::map<std::string, int64_t> vers;
    for (const auto& id : ids) {
      if (unseen && unseen(id)) {
        vers[id] = -1;
      } else if (const OpGroup* g = Find(id); g != nullptr && g->local_version) {
        vers[id] = *g->local_version;
      } else if (auto v = SnapshotVersion(snapshot, id)) {
        vers[id] = *v;
      }
    }
    op.vers = std::move(vers);
  }
  OpGroup& group = GroupFor(ids.front(), SnapshotVersion(snapshot, ids.front()));
  group.ops.push_back(std::move(op));
  group.done_at.reset();
  Changed(group.state == GroupState::kSending ? group.id : "");
}

// sent is kept, so operations already accepted are not repeated.
Status Outbox::Retry(const std::string& group_id) {
  OpGroup* group = Find(group_id);
  if (group == nullptr) return Status("NOT_FOUND", "group");
  if (group->state != GroupState::kFailed) return Status("BAD_STATE", "not failed");
  group->state = GroupState::kSending;
  group->reason.reset();
  group->message.reset();
  Changed(group_id);
  return Status::Ok();
}

// Drops the operations on this device only; those already accepted stay in force on the server.
Status Outbox::Discard(const std::string& group_id) {
  if (Find(group_id) == nullptr) return Status("NOT_FOUND", "group");
  std::erase_if(groups_, [&](const OpGroup& g) { return g.id == group_id; });
  Changed();
  return Status::Ok();
}

// Groups still sending are left alone. A confirmed group stays until the snapshot shows its
// result, or else the screen would fall back to the old state in between. read_since is compared
// with done_at, so it must be in milliseconds on the same clock.
void Outbox::Reconcile(const CoreSnapshot& snapshot, int64_t read_since) {
  const int64_t now = clock_->NowMillis();
  bool changed = false;
  std::vector<std::string> resume;
  // The age limit is the fallback for results a snapshot does not come to show; a group without
  // done_at does not expire.
  auto expired = [&](const OpGroup& g) {
    return g.done_at && now - *g.done_at > kConfirmedKeepMillis;
  };
  auto read_after = [&](const OpGroup& g) { return g.done_at && read_since >= *g.done_at; };
  std::erase_if(groups_, [&](OpGroup& g) {
    bool remove = false;
    if (g.IsRelation() && g.state == GroupState::kFailed) {
      remove = RelationSettled(snapshot, g);
    } else if (g.IsAction()) {
      const bool all_done = std::all_of(g.ops.begin(), g.ops.end(), [&](const QueuedOp& op) {
        const ActionOpDescriptor* d = FindActionOp(op.fn);
        // An operation without a descriptor counts as done, so it cannot hold its group back.
        return d == nullptr || d->done(snapshot, op.args);
      });
      // Age drops only confirmed actions; a failed one stays until the snapshot shows what it
      // wanted.
      remove = (g.state == GroupState::kConfirmed && (all_done || expired(g))) ||
               (g.state == GroupState::kFailed && all_done);
    } else if (g.state == GroupState::kFailed) {
      int counted = 0;
      // A personal operation that failed may have taken effect all the same. With hide then edit
      // queued and sent 0, a snapshot showing the item hidden moves sent to 1, and the group goes
      // on with the edit. The loop stops at other kinds, which EffectShows cannot judge.
      while (g.HasUnsent() && g.ops[g.sent].kind == OpKind::kPersonal &&
             EffectShows(snapshot, g.ops[g.sent])) {
        ++g.sent;
        ++counted;
      }
      if (counted > 0) {
        changed = true;
        if (!g.HasUnsent()) {
          remove = true;
        } else {
          g.state = GroupState::kSending;
          g.reason.reset();
          g.message.reset();
          resume.push_back(g.id);
        }
      }
    } else if (g.state != GroupState::kConfirmed) {
      remove = false;
    } else if (g.IsMessage()) {
      remove = (g.msg && ManifestMsgRev(&snapshot, g.msg->anchor) > g.msg->rev) || read_after(g) ||
               expired(g);
    } else if (g.IsRelation()) {
      remove = RelationSettled(snapshot, g) || read_after(g) || expired(g);
    } else {
      const model::ItemRow* row = FindRow(snapshot.core, g.id);
      // After an edit the row must have reached the version the server answered: server_version 5
      // against a row at 4 keeps the group. Without an edit the row's presence is enough. A
      // missing row, as after a trash, is settled by a late enough read or by age.
      const bool caught_up =
          read_after(g) || (row != nullptr && (!g.HasEdit() || !g.server_version ||
                                               row->version >= *g.server_version));
      bool effects = true;
      for (const auto& op : g.ops) {
        if (op.kind != OpKind::kPersonal) continue;
        // Hide and unhide are held for kHideSettleMillis after confirmation even if the snapshot
        // already agrees.
        const bool settling = (op.act == "hide" || op.act == "unhide") &&
                              (!g.done_at || now - *g.done_at < kHideSettleMillis);
        if (settling || (!read_after(g) && !EffectShows(snapshot, op))) effects = false;
      }
      remove = (caught_up && effects) || expired(g);
    }
    if (remove) {
      changed = true;
      running_.erase(g.id);
    }
    return remove;
  });
  if (!changed) return;
  // Listeners are told only after the erase, since a callback during it could reach groups_ half
  // moved. Resumed groups then get a call of their own that names what to send.
  Changed();
  for (const auto& id : resume) Changed(id);
}

int Outbox::SendingCount() const {
  return static_cast<int>(std::count_if(groups_.begin(), groups_.end(), [](const OpGroup& g) {
    return g.state == GroupState::kSending;
  }));
}

std::vector<const OpGroup*> Outbox::Failed() const {
  std::vector<const OpGroup*> failed;
  for (const auto& g : groups_) {
    if (g.state == GroupState::kFailed) failed.push_back(&g);
  }
  return failed;
}

std::set<std::string> Outbox::FailedTypes(const CoreSnapshot* snapshot) const {
  std::set<std::string> types;
  auto add = [&](const std::string& id) {
    // An item created here may be in no snapshot yet, so the type noted at its creation is asked
    // first. An id found in neither place adds nothing.
    if (const OpGroup* g = Find(id); g != nullptr && g->created) {
      types.insert(g->created->type);
    } else if (const model::ItemRow* row = FindAnyRow(snapshot, id)) {
      types.insert(row->type);
    }
  };
  for (const OpGroup* g : Failed()) {
    if (g->IsRelation()) {
      for (const auto& op : g->ops) {
        if (op.rel) {
          add(op.rel->from_id);
          add(op.rel->to_id);
        }
      }
    } else if (g->IsMessage()) {
      if (g->msg) add(g->msg->anchor);
    } else if (!g->IsAction()) {
      // Actions do not get here because their group ids, such as act:inbox:t1, are not item ids.
      // The first id of a personal call may be added twice, which the set absorbs.
      add(g->id);
      for (const auto& op : g->ops) {
        for (const auto& id : op.group) add(id);
      }
    }
  }
  return types;
}

// Looks at the item's own group first, then for an unsent personal call filed under another item.
// If neither is pending it returns the own group, by then confirmed or null, so callers must still
// check the state, as HasPendingChanges does.
const OpGroup* Outbox::PendingGroupOf(const std::string& item_id) const {
  const OpGroup* own = Find(item_id);
  if (own != nullptr && own->state != GroupState::kConfirmed) return own;
  for (const auto& g : groups_) {
    if (g.state == GroupState::kConfirmed) continue;
    // Starting at sent skips accepted calls: once trash_items on a and f is through, f is no
    // longer tied to group a.
    for (size_t i = g.sent; i < g.ops.size(); ++i) {
      const auto& ids = g.ops[i].group;
      if (std::find(ids.begin(), ids.end(), item_id) != ids.end()) return &g;
    }
  }
  return own;
}

bool Outbox::HasPendingChanges(const std::string& item_id) const {
  const OpGroup* g = PendingGroupOf(item_id);
  return g != nullptr && g->state != GroupState::kConfirmed;
}

bool Outbox::CreationPending(const std::string& item_id) const {
  const OpGroup* g = Find(item_id);
  return g != nullptr && g->created && g->state != GroupState::kConfirmed;
}

// Direction does not matter. A failed group is returned at once, ahead of a sending one found
// earlier, so that it does not mask the failure. The first operation can speak for the group
// because the group id is built from the same from, to and kind.
const OpGroup* Outbox::RelationGroupBetween(const std::string& a, const std::string& b) const {
  const OpGroup* found = nullptr;
  for (const auto& g : groups_) {
    if (!g.IsRelation() || g.state == GroupState::kConfirmed || g.ops.empty() || !g.ops[0].rel) {
      continue;
    }
    const RelIntent& rel = *g.ops[0].rel;
    if (!((rel.from_id == a && rel.to_id == b) || (rel.from_id == b && rel.to_id == a))) continue;
    if (g.state == GroupState::kFailed) return &g;
    if (found == nullptr) found = &g;
  }
  return found;
}

const OpGroup* Outbox::FailedRelationGroupOf(const std::string& item_id) const {
  for (const auto& g : groups_) {
    if (!g.IsRelation() || g.state != GroupState::kFailed || g.ops.empty() || !g.ops[0].rel) {
      continue;
    }
    if (g.ops[0].rel->from_id == item_id || g.ops[0].rel->to_id == item_id) return &g;
  }
  return nullptr;
}

const OpGroup* Outbox::CommentGroup(const std::string& message_id) const {
  const OpGroup* g = Find("msg:" + message_id);
  return g != nullptr && g->state != GroupState::kConfirmed ? g : nullptr;
}

std::map<std::string, bool> Outbox::HiddenOverrides() const {
  std::map<std::string, bool> hidden;
  for (const auto& [g, op] : OpsInQueueOrder()) {
    if (op->act != "hide" && op->act != "unhide") continue;
    // Later operations overwrite earlier ones: hide then unhide of a leaves a as false.
    for (const auto& id : op->group) hidden[id] = op->act == "hide";
  }
  return hidden;
}

json Outbox::AccumulatedPatch(const OpGroup& group) {
  json patch = {{"details", json::object()}};
  for (const auto& op : group.ops) {
    // The details of these kinds hold remembered entries and times, not fields of the item.
    if (op.kind == OpKind::kPersonal || op.kind == OpKind::kAct) continue;
    if (op.patch.contains("title")) patch["title"] = op.patch["title"];
    for (const char* part : {"details", "summary"}) {
      auto it = op.patch.find(part);
      if (it == op.patch.end() || !it->is_object()) continue;
      for (const auto& [key, value] : it->items()) patch[part][key] = value;
    }
  }
  return patch;
}

std::optional<std::string> Outbox::PendingTitle(const std::string& item_id,
                                                const CoreSnapshot* snapshot) const {
  if (const OpGroup* g = Find(item_id)) {
    const json patch = AccumulatedPatch(*g);
    // A queued title that is not a string is passed over in favour of the row's.
    if (patch.contains("title") && patch["title"].is_string())
      return patch["title"].get<std::string>();
  }
  if (const model::ItemRow* row = FindAnyRow(snapshot, item_id)) return row->title;
  return std::nullopt;
}

// Cleared fields are listed too, since their keys are in the patch with a null. Changes that come
// from planning effects are not in the patch and so do not appear.
std::vector<std::string> Outbox::ChangedFields(const std::string& item_id) const {
  std::vector<std::string> fields;
  const OpGroup* g = Find(item_id);
  if (g == nullptr) return fields;
  const json patch = AccumulatedPatch(*g);
  if (patch.contains("title")) fields.push_back("title");
  for (const auto& [key, value] : patch["details"].items()) fields.push_back(key);
  return fields;
}

std::map<std::string, std::string> Outbox::QueuedNoticeReads() const {
  std::map<std::string, std::string> reads;
  for (const auto& g : groups_) {
    if (g.state == GroupState::kConfirmed) continue;
    for (const auto& op : g.ops) {
      // emplace keeps the first read time when a notice was queued more than once.
      if (op.fn == "read_notice") reads.emplace(StringArg(op.args, "p_id"), op.at);
    }
  }
  return reads;
}

// Patches go on first, then planning effects are replayed in order over the patched details, each
// seeing the result of the one before. A queued title is not written into the result; PendingTitle
// gives it.
json Outbox::BodyOverlay(const std::string& item_id, const json& body) const {
  const OpGroup* g = Find(item_id);
  if (g == nullptr) return body;
  // Without a body there is nothing to lay changes over, except for an item created here, which
  // starts from empty details.
  if (body.is_null() && !g->created) return body;
  const json patch = AccumulatedPatch(*g);
  json result = body.is_object() ? body : json{{"details", json::object()}};
  if (!result.contains("details") || !result["details"].is_object())
    result["details"] = json::object();
  if (g->local_version) result["version"] = *g->local_version;
  for (const auto& [key, value] : patch["details"].items()) result["details"][key] = value;
  for (const auto& op : g->ops) {
    if (!time::HasPlanningEffect(op.fn)) continue;
    // Using the time of queueing keeps a completion time the same on each call. An effect that is
    // refused leaves the details as they were.
    Result<json> applied = time::ApplyPlanningEffect(op.fn, op.args, result["details"], op.at);
    if (applied.ok()) result["details"] = std::move(*applied);
  }
  return result;
}

// Tries the effect on a copy of the item's details and passes back only the verdict. Queued
// changes are laid over the row first, because the new operation will come after them. An item
// found neither in core nor in the queue is tried against empty details.
Status Outbox::CheckPlanningEffect(const std::string& fn, const json& args,
                                   const std::string& item_id,
                                   const model::CoreSnapshot* snapshot) const {
  json body;
  if (snapshot != nullptr) {
    for (const auto& row : snapshot->core) {
      if (row.id == item_id) body = {{"details", row.details}};
    }
  }
  body = BodyOverlay(item_id, body);
  const json details = body.is_object() ? body.value("details", json::object()) : json::object();
  // The action time only dates a completion; the refusal does not depend on it.
  const Result<json> applied = time::ApplyPlanningEffect(fn, args, details, "");
  return applied.ok() ? Status::Ok() : applied.status();
}

}  // namespace korvalen::sync
