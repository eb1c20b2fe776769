// The outbox: the user's queued changes, one operation group per target, in insertion order.
// Queueing applies at once to what readers see (merge_pending.h) and is sent in the background
// (outbox_sender.h); a failed group waits for the user's "Try again" or "Discard". This class
// holds the state and its rules only; saving and sending are told through the listeners.
// REQUIRES for every method: the engine loop thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvalen/model/core_snapshot.h"
#include "korvalen/model/status.h"
#include "korvalen/platform/clock.h"
#include "korvalen/sync/op_tables.h"
#include "korvalen/sync/outbox_types.h"

namespace korvalen::sync {

// A confirmed group is dropped at the latest this long after confirmation.
inline constexpr int64_t kConfirmedKeepMillis = 120'000;
// A confirmed hide or unhide is trusted to show in the copy only after this long.
inline constexpr int64_t kHideSettleMillis = 61'000;

class Outbox {
 public:
  explicit Outbox(std::shared_ptr<platform::Clock> clock);

  // The signed-in user: the creator of queued creations and comments.
  void SetUser(std::string user_id) { user_id_ = std::move(user_id); }
  const std::string& user() const { return user_id_; }

  // Called after every change (to save and to notify); `start` names a group whose sending
  // should start, or is empty.
  void OnChange(std::function<void(const std::string& start)> f) { on_change_ = std::move(f); }

  // Replaces the content with the groups of the vault blob "outbox" (null: empty). Groups found
  // sending come back failed ("network", "interrupted"); old "rights"/"other" failures that name
  // a second-factor or session problem are reclassified. Notifies; saves nothing.
  void Restore(const nlohmann::json& blob);
  void Clear();
  nlohmann::json ToJson() const;
  // Raised by every change (and by Restore and Clear); a saved copy or a merged view is current
  // when it was taken at this counter.
  uint64_t change_counter() const { return change_counter_; }
  bool empty() const { return groups_.empty(); }

  // ---- queueing; `snapshot` is the current unmerged copy (may be null) ----

  // A create of the item table; `args` carry `p_id`. Returns the id.
  nlohmann::json QueueCreate(const ItemOpDescriptor& op, const nlohmann::json& args);
  // An edit of the item table. Returns the new local version (null when no version is known).
  nlohmann::json QueueEdit(const ItemOpDescriptor& op, const nlohmann::json& args,
                           const model::CoreSnapshot* snapshot);
  // The arguments `op` of group `group_id` goes out with: an edit carries the version the
  // Backend last confirmed as p_expected_version (null when none is known, and always for an
  // `unversioned` procedure).
  nlohmann::json ArgsToSend(const std::string& group_id, const QueuedOp& op) const;
  // link/unlink; a link followed by its unlink (or the reverse) before sending cancels out.
  void QueueRelation(const std::string& fn, const nlohmann::json& args);
  // A link or unlink (`fn`) riding in the creating group of one of its ends.
  void QueueRelationIntoCreation(const std::string& fn, const std::string& group_id,
                                 const nlohmann::json& args);
  // post_message, delete_message, add_message_ref. `anchor` is the comment's item for
  // operations other than a post (empty when unknown).
  void QueueComment(const std::string& fn, const nlohmann::json& args, const std::string& anchor,
                    const model::CoreSnapshot* snapshot);
  void QueueAction(const ActionOpDescriptor& op, const nlohmann::json& args,
                   const model::CoreSnapshot* snapshot);
  // trash_items, restore_items, purge_items, hide_apply, unhide_apply. `unseen` tells whether an
  // item has a change the user has not seen.
  void QueuePersonal(const std::string& fn, const std::string& act, const nlohmann::json& args,
                     const model::CoreSnapshot* snapshot,
                     const std::function<bool(const std::string&)>& unseen);

  // Only a failed group: back to sending. "NOT_FOUND" for an unknown group, "BAD_STATE" else.
  Status Retry(const std::string& group_id);
  // Removes the group. "NOT_FOUND" for an unknown group.
  Status Discard(const std::string& group_id);

  // Drops groups the new copy shows done and resumes failed ones it shows applied.
  // `read_since`: when (clock ms) the load that made `snapshot` began reading the Backend. A
  // copy read after a group was confirmed holds all of that group's effects, so whatever it
  // shows of them is the truth (another device may have undone them since); an older copy may
  // predate them, so an item missing from it is not taken as caught up. 0: unknown.
  void Reconcile(const model::CoreSnapshot& snapshot, int64_t read_since = 0);

  // ---- for the send loop ----
  OpGroup* Find(const std::string& group_id);
  const OpGroup* Find(const std::string& group_id) const;
  bool IsRunning(const std::string& group_id) const { return running_.contains(group_id); }
  void SetRunning(const std::string& group_id, bool running);
  // Bumps the counter and tells the listener; `start` as for OnChange.
  void Changed(const std::string& start = {});
  // The entry a trash of this inbox text remembered (for its restore), or null.
  nlohmann::json RememberedText(const std::string& entry_id) const;

  const std::vector<OpGroup>& groups() const { return groups_; }
  // Every operation of every group in the order it was queued.
  std::vector<std::pair<const OpGroup*, const QueuedOp*>> OpsInQueueOrder() const;

  // ---- queries for screens ----
  int SendingCount() const;
  std::vector<const OpGroup*> Failed() const;
  // Item types touched by failed groups.
  std::set<std::string> FailedTypes(const model::CoreSnapshot* snapshot) const;
  // Its unconfirmed group; else an unconfirmed group whose unsent personal operation lists it;
  // else its confirmed group; else null.
  const OpGroup* PendingGroupOf(const std::string& item_id) const;
  bool HasPendingChanges(const std::string& item_id) const;
  bool CreationPending(const std::string& item_id) const;
  // An unconfirmed relation group joining the two in either direction, a failed one preferred.
  const OpGroup* RelationGroupBetween(const std::string& a, const std::string& b) const;
  const OpGroup* FailedRelationGroupOf(const std::string& item_id) const;
  const OpGroup* CommentGroup(const std::string& message_id) const;
  // Item id -> hidden, from every queued hide and unhide.
  std::map<std::string, bool> HiddenOverrides() const;
  std::optional<std::string> PendingTitle(const std::string& item_id,
                                          const model::CoreSnapshot* snapshot) const;
  // "title" when a patch sets it, then every key of the accumulated details patch.
  std::vector<std::string> ChangedFields(const std::string& item_id) const;
  // Notice id -> queueing time of unconfirmed read_notice operations.
  std::map<std::string, std::string> QueuedNoticeReads() const;
  // The item's body with its queued edits laid over it: `body` is the stored ItemBody JSON or
  // null. Null when there is nothing to show.
  nlohmann::json BodyOverlay(const std::string& item_id, const nlohmann::json& body) const;
  // Whether the planning procedure `fn` (HasPlanningEffect) can be queued for `item_id`: its
  // effect on the item's details as the copy (`snapshot`, may be null) and the queued edits show
  // them, or on none. OK, or the effect's refusal ("BAD_ARG:<argument>", ...), which the Backend
  // would answer too: such a call is answered at once and never queued.
  Status CheckPlanningEffect(const std::string& fn, const nlohmann::json& args,
                             const std::string& item_id,
                             const model::CoreSnapshot* snapshot) const;
  // {title?, details, summary?} of a group: every operation's patch in order, later titles and
  // keys winning. `summary` holds keys the item's row takes whether or not it has them yet; the
  // row takes a `details` key only when it already has it (summaries hold only some keys).
  static nlohmann::json AccumulatedPatch(const OpGroup& group);

 private:
  OpGroup& GroupFor(const std::string& id, const std::optional<int64_t>& version);
  std::string Now() const;
  QueuedOp NewOp(const std::string& fn, const nlohmann::json& args, nlohmann::json patch,
                 OpKind kind);

  std::shared_ptr<platform::Clock> clock_;
  std::string user_id_;
  std::vector<OpGroup> groups_;
  std::set<std::string> running_;
  std::map<std::string, nlohmann::json> remembered_texts_;
  uint64_t change_counter_ = 0;
  int64_t next_seq_ = 1;
  std::function<void(const std::string&)> on_change_;
};

// The version of `id` in `snapshot`'s core or trash rows, or nullopt.
std::optional<int64_t> SnapshotVersion(const model::CoreSnapshot* snapshot, const std::string& id);

}  // namespace korvalen::sync
