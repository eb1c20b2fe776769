/*
 * Drives queued operations to the Backend, one at a time per group, with a group's operations
 * going out in queue order. A pass runs from Step, which waits for the outbox to be saved, through
 * Dispatch and Send to either Accept, which advances the group and steps again, or OnFailure,
 * which may find that the goal was reached anyway. Finish ends the run and wakes callbacks waiting
 * on that group. Because each reply arrives later, the callbacks carry a copy of the operation and
 * recheck it with StillNext before changing the group.
 */
#include "korvalen/sync/outbox_sender.h"

#include <algorithm>
#include <set>

#include "korvalen/platform/query_value.h"
#include "korvalen/sync/resolvers.h"

namespace korvalen::sync {
namespace {

using nlohmann::json;

// Takes one id per row, preferring "id": a row with "id" as "a" and "item_id" as "b" yields only
// "a", while a non-string "id" falls through to "item_id". Anything but an array gives an empty
// set.
std::set<std::string> IdsOfRows(const json& rows) {
  std::set<std::string> ids;
  if (!rows.is_array()) return ids;
  for (const auto& row : rows) {
    if (!row.is_object()) continue;
    for (const char* key : {"id", "item_id"}) {
      if (row.contains(key) && row[key].is_string()) {
        ids.insert(row[key].get<std::string>());
        break;
      }
    }
  }
  return ids;
}

enum Verdict { kGoAhead = 0, kDone = 1, kStale = 2 };

// The wait doubles from the first value up to the last: 1, 2, 4, 8, 16, 32 and then 60 seconds,
// since 64 is capped.
constexpr std::chrono::milliseconds kFirstSaveRetry{1000};
constexpr std::chrono::milliseconds kLastSaveRetry{60'000};

}  // namespace

OutboxSender::OutboxSender(Deps deps) : d_(std::move(deps)) {}

void OutboxSender::Start(const std::string& group_id) {
  // The running flag keeps a second call from opening a parallel chain for the same group, which
  // could send an operation twice.
  if (stopped_ || d_.outbox.IsRunning(group_id)) return;
  const OpGroup* g = d_.outbox.Find(group_id);
  if (g == nullptr || g->state != GroupState::kSending) return;
  d_.outbox.SetRunning(group_id, true);
  Step(group_id);
}

void OutboxSender::StartAll() {
  // Ids are gathered first because Start can run through to Finish and alter groups, which should
  // not happen while iterating over them.
  std::vector<std::string> ids;
  for (const auto& g : d_.outbox.groups()) {
    if (g.state == GroupState::kSending) ids.push_back(g.id);
  }
  for (const auto& id : ids) Start(id);
}

// The callback runs at once if the item's group is idle, otherwise when its run finishes. It
// learns only that the run ended, not whether it succeeded.
void OutboxSender::WaitFor(const std::string& item_id, std::function<void()> done) {
  if (!d_.outbox.IsRunning(item_id)) return done();
  waiters_[item_id].push_back(std::move(done));
}

// Waiting callbacks are dropped without being called. Replies still in flight fail StillNext and
// end in Finish, which leaves their groups in the sending state.
void OutboxSender::Stop() {
  stopped_ = true;
  waiters_.clear();
}

// Comparing seq catches a queue that changed while a reply was on its way: the group may still be
// sending, but with another operation at the front.
bool OutboxSender::StillNext(const std::string& id, const QueuedOp& op) {
  const OpGroup* g = d_.outbox.Find(id);
  return !stopped_ && g != nullptr && g->state == GroupState::kSending && g->HasUnsent() &&
         g->ops[g->sent].seq == op.seq;
}

void OutboxSender::Step(const std::string& id) {
  const OpGroup* g = d_.outbox.Find(id);
  if (stopped_ || g == nullptr || g->state != GroupState::kSending || !g->HasUnsent()) {
    return Finish(id);
  }
  // A copy, because the save and the request complete later, when the group or its list may have
  // changed.
  const QueuedOp op = g->ops[g->sent];
  if (!d_.saved) return Dispatch(id, op);
  // Nothing goes out before the outbox holding it is on the device: an operation the Backend
  // applied while its queueing was still unwritten would be unknown here after a crash, and the
  // next edit of the item would be based on a version older than the Backend's.
  d_.saved([this, id, op](Status saved) {
    if (!saved.ok()) return RetrySave(id);
    save_backoff_.erase(id);
    if (!StillNext(id, op)) return Step(id);
    Dispatch(id, op);
  });
}

void OutboxSender::RetrySave(const std::string& id) {
  // The device refused the write (a full disk, say): the group stays queued and asks again,
  // less and less often, rather than sending what a crash would make the device forget.
  auto [it, first] = save_backoff_.try_emplace(id, kFirstSaveRetry);
  if (!first) it->second = std::min(it->second * 2, kLastSaveRetry);
  d_.loop.RunAfter(it->second, [this, alive = alive_, id] {
    // The captured flag is read before anything on this object, so a timer that outlives the
    // sender does nothing.
    if (*alive) Step(id);
  });
}

void OutboxSender::Dispatch(const std::string& id, const QueuedOp& op) {
  const OpGroup* g = d_.outbox.Find(id);
  // A comment waits for its item to exist on the Backend.
  if (op.kind == OpKind::kMessage && g->msg && g->msg->anchor != id &&
      d_.outbox.CreationPending(g->msg->anchor) && d_.outbox.IsRunning(g->msg->anchor)) {
    // The wait resumes at Step rather than here, so the comment's own group is checked afresh. If
    // the item's creation failed, its group is no longer running and the comment is sent anyway.
    return WaitFor(g->msg->anchor, [this, id] { Step(id); });
  }
  auto hook = hooks_.find(op.fn);
  if ((op.kind == OpKind::kCreate || op.kind == OpKind::kEdit) && hook != hooks_.end() &&
      hook->second.before) {
    return hook->second.before(op.args, [this, id, op](Status s) {
      if (!StillNext(id, op)) return Step(id);
      if (!s.ok()) return Fail(id, op, s.message());
      Send(id, op);
    });
  }
  // Operations carrying the versions the user saw are checked first, so that items changed since
  // then are not trashed or hidden unnoticed.
  if (op.vers && (op.act == "trash" || op.act == "hide")) {
    return GuardSeen(op, [this, id, op](int verdict) {
      if (!StillNext(id, op)) return Step(id);
      if (verdict == kDone) return Accept(id, op, json());
      if (verdict == kStale) return Fail(id, op, kSeenChangedMessage);
      Send(id, op);
    });
  }
  Send(id, op);
}

void OutboxSender::Send(const std::string& id, const QueuedOp& op) {
  // A missing session takes the same path as a refused request, so the failure handling below
  // applies to it too.
  if (d_.has_session && !d_.has_session()) return OnFailure(id, op, kNoSessionMessage);
  d_.backend.Rpc(op.fn, d_.outbox.ArgsToSend(id, op),
                 [this, id, op](Result<json> result) {
                   if (!StillNext(id, op)) return Step(id);
                   if (result.ok()) return Accept(id, op, *result);
                   OnFailure(id, op, result.status().message());
                 },
                 {{"x-acted-at", op.at}});
}

// Decides whether a failed request still counts as done. An earlier attempt may have been applied
// with its reply lost, so several kinds of operation are compared with the actual state before the
// group is marked failed.
void OutboxSender::OnFailure(const std::string& id, const QueuedOp& op,
                             const std::string& message) {
  const FailureReason reason = ClassifyFailure(message);
  if (op.rel && reason != FailureReason::kNetwork) {
    return ProbeRelation(*op.rel, [this, id, op, message](std::optional<bool> exists) {
      if (!StillNext(id, op)) return Step(id);
      // For "link" the relation must exist, for other relation operations it must be absent. An
      // unanswered probe proves neither and leads to Fail.
      if (exists && *exists == (op.fn == "link")) return Accept(id, op, json());
      Fail(id, op, message);
    });
  }
  if (op.act == "purge" && reason == FailureReason::kGone) return Accept(id, op, json());
  if (op.kind == OpKind::kAct) {
    const ActionOpDescriptor* d = FindActionOp(op.fn);
    if (d != nullptr && d->already_done(reason, d_.snapshot(), op.args)) {
      return Accept(id, op, json());
    }
  }
  if ((op.act == "trash" || op.act == "restore") && reason != FailureReason::kNetwork) {
    return RemainingForPartial(op, [this, id, op, message](auto remaining) {
      if (!StillNext(id, op)) return Step(id);
      if (remaining && remaining->empty()) return Accept(id, op, json());
      // Part of the group was handled: with 5 ids and 2 remaining, the same operation is sent
      // again for those 2. The narrowed flag allows this once, so a second partial result fails
      // instead of looping.
      if (remaining && remaining->size() < op.group.size() && !op.narrowed) {
        OpGroup* g = d_.outbox.Find(id);
        QueuedOp& next = g->ops[g->sent];
        next.args["p_ids"] = *remaining;
        next.group = *remaining;
        next.narrowed = true;
        d_.outbox.Changed();
        return Send(id, next);
      }
      Fail(id, op, message);
    });
  }
  const ItemOpDescriptor* item_op = FindItemOp(op.fn);
  // Planning edits are left out of stale resolution, except for "set_task_occurrences".
  const bool resolvable = item_op != nullptr && op.kind == OpKind::kEdit &&
                          (!item_op->planning_apply || op.fn == "set_task_occurrences");
  if (resolvable && reason == FailureReason::kStale) {
    return ResolveStaleEdit(id, op, [this, id, op, message](std::optional<int64_t> version) {
      if (!StillNext(id, op)) return Step(id);
      if (!version) return Fail(id, op, message);
      d_.fresh_mark(id);
      Accept(id, op, json(), version);
    });
  }
  Fail(id, op, message);
}

// Callers must have established that the operation is still next, as the group is used without a
// null check. A resolved_version means the version came from reading the card after a stale edit,
// not from this request's result.
void OutboxSender::Accept(const std::string& id, const QueuedOp& op, const json& result,
                          std::optional<int64_t> resolved_version) {
  OpGroup* g = d_.outbox.Find(id);
  // Kept from before the update, to compare with the version the Backend reports.
  const std::optional<int64_t> sent_version = g->server_version;
  ++g->sent;
  auto hook = hooks_.find(op.fn);
  const bool has_after = hook != hooks_.end() && hook->second.after;
  if (op.kind == OpKind::kCreate) {
    // A new item starts at version 1 whatever the result contains, giving the group's following
    // edits a base.
    g->server_version = 1;
    d_.confirm_version(id, 1);
    if (has_after) hook->second.after(id, op.args, result);
  } else if (op.kind == OpKind::kEdit) {
    std::optional<int64_t> version = resolved_version;
    if (!version) {
      if (const ItemOpDescriptor* d = FindItemOp(op.fn)) version = VersionFromResult(*d, result);
    }
    if (has_after) hook->second.after(id, op.args, result);
    if (version) {
      // Exactly one above what was sent: our own edit, not someone else's in between.
      if (!resolved_version && sent_version && *version == *sent_version + 1) {
        d_.confirm_version(id, *version);
      }
      g->server_version = version;
      // While more edits are queued, the local version is left alone; it catches up with the last
      // one.
      if (!g->HasUnsent()) g->local_version = version;
    }
  } else if (op.kind == OpKind::kMessage) {
    if (g->msg) d_.fresh_mark(g->msg->anchor);
  } else if (op.kind == OpKind::kAct) {
    if (d_.action_done) d_.action_done(op.fn);
  }
  d_.outbox.Changed();
  Step(id);
}

// The sent count is not advanced, so the failed operation and those behind it stay in the group,
// and Start ignores the group while it is marked failed.
void OutboxSender::Fail(const std::string& id, const QueuedOp& op, const std::string& message) {
  if (auto hook = hooks_.find(op.fn); hook != hooks_.end() && hook->second.failed) {
    hook->second.failed(op.args);
  }
  if (OpGroup* g = d_.outbox.Find(id)) {
    g->state = GroupState::kFailed;
    g->reason = ClassifyFailure(message);
    g->message = message;
    d_.outbox.Changed();
  }
  Finish(id);
}

void OutboxSender::Finish(const std::string& id) {
  // Cleared before the waiters run, since a waiting comment checks this flag again and would
  // otherwise queue itself once more.
  d_.outbox.SetRunning(id, false);
  save_backoff_.erase(id);
  OpGroup* g = d_.outbox.Find(id);
  if (!stopped_ && g != nullptr && g->state == GroupState::kSending && !g->HasUnsent()) {
    g->state = GroupState::kConfirmed;
    g->done_at = d_.clock->NowMillis();
    d_.outbox.Changed();
  }
  auto it = waiters_.find(id);
  if (it == waiters_.end()) return;
  // The list is moved out and erased first because a callback may register a new waiter, which
  // would disturb the map and the list being walked.
  std::vector<Done> waiting = std::move(it->second);
  waiters_.erase(it);
  for (auto& done : waiting) done();
}

// Compares current bodies with the versions seen, and only on a difference asks which items are
// already in the target list. A failed read lets the operation go ahead, leaving the decision to
// the Backend.
void OutboxSender::GuardSeen(const QueuedOp& op, std::function<void(int)> done) {
  std::vector<std::string> ids;
  for (const auto& [id, v] : *op.vers) ids.push_back(id);
  if (ids.empty()) return done(kGoAhead);
  d_.backend.Rpc("sync_bodies", {{"p_ids", ids}}, [this, op, done](Result<json> bodies) {
    if (!bodies.ok() || !bodies->is_array()) return done(kGoAhead);
    const std::vector<std::string> changed = ChangedSinceSeen(*op.vers, *bodies);
    if (changed.empty()) return done(kGoAhead);
    const char* list = op.act == "trash" ? "list_trash" : "my_hidden";
    d_.backend.Rpc(list, json::object(), [op, changed, done](Result<json> rows) {
      if (!rows.ok()) return done(kGoAhead);
      switch (JudgeChanged(changed, op.vers->size(), IdsOfRows(*rows))) {
        case GuardVerdict::kDone:
          return done(kDone);
        case GuardVerdict::kStale:
          return done(kStale);
        case GuardVerdict::kGoAhead:
          return done(kGoAhead);
      }
    });
  });
}

// Answers true or false only when the query succeeded; nullopt means the state is unknown and must
// not be taken as absent.
void OutboxSender::ProbeRelation(const RelIntent& rel,
                                 std::function<void(std::optional<bool>)> done) {
  const std::string query = "select=from_id&from_id=eq." + platform::EncodeQueryValue(rel.from_id) +
                            "&to_id=eq." + platform::EncodeQueryValue(rel.to_id) + "&kind=eq." +
                            platform::EncodeQueryValue(rel.kind) + "&limit=1";
  d_.backend.Select("relations", query, [done](Result<json> rows) {
    if (!rows.ok() || !rows->is_array()) return done(std::nullopt);
    done(!rows->empty());
  });
}

// Works out which ids of a trash or restore are still to be done, or nullopt if the trash list
// cannot be read. An empty list means that nothing is left.
void OutboxSender::RemainingForPartial(
    const QueuedOp& op, std::function<void(std::optional<std::vector<std::string>>)> done) {
  d_.backend.Rpc("list_trash", json::object(), [this, op, done](Result<json> rows) {
    if (!rows.ok()) return done(std::nullopt);
    const std::set<std::string> trashed = IdsOfRows(*rows);
    if (op.act == "trash") return done(RemainingIds(op.act, op.group, trashed, {}));
    // A restore also still needs the ids whose card cannot be read; ask one after another.
    auto missing = std::make_shared<std::set<std::string>>();
    auto ids = std::make_shared<std::vector<std::string>>(op.group);
    auto next = std::make_shared<std::function<void(size_t)>>();
    *next = [this, op, done, trashed, missing, ids, next](size_t i) {
      if (i == ids->size()) {
        done(RemainingIds(op.act, op.group, trashed, *missing));
        *next = nullptr;  // breaks the cycle
        return;
      }
      d_.backend.Rpc("get_card", {{"p_id", (*ids)[i]}}, [missing, ids, next, i](Result<json> card) {
        // A failed read counts as missing just like an empty answer, so one unreadable card does
        // not stop the walk through the others.
        if (!card.ok() || card->is_null() || (card->is_array() && card->empty())) {
          missing->insert((*ids)[i]);
        }
        (*next)(i + 1);
      });
    };
    (*next)(0);
  });
}

void OutboxSender::ResolveStaleEdit(const std::string& id, const QueuedOp& op,
                                    std::function<void(std::optional<int64_t>)> done) {
  d_.backend.Rpc("get_card", {{"p_id", id}}, [op, done](Result<json> card) {
    if (!card.ok()) return done(std::nullopt);
    // The card may come as a bare object or inside an array, in which case the first row is used.
    const json& value = card->is_array() && !card->empty() ? (*card)[0] : *card;
    done(ResolveStale(op.fn, op.args, value));
  });
}

}  // namespace korvalen::sync
