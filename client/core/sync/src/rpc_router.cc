/*
 * Takes each call by name and either puts it in the outbox or sends it to the Backend. Call checks
 * the arguments, fills in an id where one is needed, then tries the kinds in turn: comment,
 * action, personal act, relation, item operation; what matches none goes out directly. Queued
 * calls answer only after the outbox save has ended, and direct calls that name an item with work
 * under way wait for the sender first. While there is no device copy, nothing is queued.
 */
#include "korvalen/sync/rpc_router.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "json_args.h"
#include "korvalen/time/planning_effects.h"

namespace korvalen::sync {
namespace {

using nlohmann::json;

// Waits, one after another, until none of `ids` is being sent, then runs `done`.
void WaitForAll(OutboxSender& sender, std::vector<std::string> ids, std::function<void()> done) {
  if (ids.empty()) return done();
  const std::string id = ids.back();
  ids.pop_back();
  // The ids shrink by one at each step, and mutable lets the callback move the remaining ids and
  // done into the next call instead of copying them.
  sender.WaitFor(id, [&sender, ids = std::move(ids), done = std::move(done)]() mutable {
    WaitForAll(sender, std::move(ids), std::move(done));
  });
}

}  // namespace

std::string NormalTagName(const std::string& name) {
  std::string out;
  // Trims and then lower-cases by Unicode rules, so names outside ASCII also compare without
  // regard to case, which a bytewise tolower would not give.
  icu::UnicodeString::fromUTF8(Trim(name)).toLower().toUTF8String(out);
  return out;
}

RpcRouter::RpcRouter(Deps deps) : d_(std::move(deps)) {}

void RpcRouter::Direct(const std::string& name, const json& args, Done done) {
  d_.backend.Rpc(name, args, std::move(done));
}

void RpcRouter::Queued(json result, Done done) {
  // A change the device could not keep is reported as not done, though it stays queued and goes
  // out once a later save lands.
  d_.after_saved([result = std::move(result), done = std::move(done)](Status saved) {
    if (!saved.ok()) return done(saved);
    done(result);
  });
}

// Looks for the name in three places: live rows, the trash, and tags still waiting in the outbox.
// The answer says where it is taken, such as TAG_EXISTS with hidden:Work or trash:Work, and shows
// the trimmed name as typed, not the lower-cased one.
Status RpcRouter::CheckTagName(const json& args) const {
  const model::CoreSnapshot* s = d_.snapshot();
  if (s == nullptr) return Status::Ok();
  const std::string shown = Trim(StringArg(args, "p_name"));
  const std::string wanted = NormalTagName(shown);
  for (const auto& row : s->core) {
    if (row.type == "tag" && row.title && NormalTagName(*row.title) == wanted) {
      return Status("TAG_EXISTS", std::string(row.hidden ? "hidden" : "visible") + ":" + shown);
    }
  }
  if (s->trashCore) {
    for (const auto& row : *s->trashCore) {
      if (row.type == "tag" && row.title && NormalTagName(*row.title) == wanted) {
        return Status("TAG_EXISTS", "trash:" + shown);
      }
    }
  }
  // A tag queued here and not yet in the copy (above) is taken as well: the Backend would refuse
  // the second one and leave its group failed for good.
  for (const auto& g : d_.outbox.groups()) {
    if (!g.created || g.created->type != "tag") continue;
    const json title = Outbox::AccumulatedPatch(g).value("title", json());
    if (title.is_string() && NormalTagName(title.get<std::string>()) == wanted) {
      return Status("TAG_EXISTS", "visible:" + shown);
    }
  }
  return Status::Ok();
}

void RpcRouter::Call(const std::string& name, json args, Done done) {
  if (!args.is_object()) return done(Status("BAD_ARG", "arguments"));
  if (Status refused = PrepareItemArgs(name, args); !refused.ok()) return done(refused);
  const ItemOpDescriptor* item_op = FindItemOp(name);
  const bool needs_id = (item_op != nullptr && item_op->IsCreate()) || name == "post_message" ||
                        name == "inbox_add_text";
  // A caller's own id is kept; a missing or null one is made here, before queueing, because a
  // queued post_message returns it as its result.
  if (needs_id && (!args.contains("p_id") || args["p_id"].is_null())) {
    args["p_id"] = platform::NewUuid(*d_.random);
  }
  const bool copy = d_.device_copy();
  if (copy && name == "create_tag") {
    if (Status taken = CheckTagName(args); !taken.ok()) return done(taken);
  }
  if (copy && IsCommentOp(name)) {
    if (CommentGroupId(name, args).empty()) return done(Status("BAD_ARG", "p_id"));
    d_.quiet();
    const std::string anchor = StringArg(args, "p_anchor");
    if (!anchor.empty()) d_.fresh_mark(anchor);
    d_.outbox.QueueComment(name, args, anchor, d_.snapshot());
    return Queued(name == "post_message" ? args["p_id"] : json(), std::move(done));
  }
  if (const ActionOpDescriptor* action = FindActionOp(name); copy && action != nullptr) {
    d_.quiet();
    d_.outbox.QueueAction(*action, args, d_.snapshot());
    return Queued(ActionResult(args), std::move(done));
  }
  if (auto act = PersonalAct(name); copy && act) {
    d_.quiet();
    if (args.contains("p_ids") && args["p_ids"].is_array()) {
      for (const auto& id : args["p_ids"]) {
        if (id.is_string()) d_.fresh_mark(id.get<std::string>());
      }
    }
    d_.outbox.QueuePersonal(name, *act, args, d_.snapshot(), d_.unseen);
    return Queued(json(), std::move(done));
  }
  if (copy && IsRelationOp(name)) {
    const std::string from = StringArg(args, "p_from");
    const std::string to = StringArg(args, "p_to");
    if (from.empty() || to.empty() || StringArg(args, "p_kind").empty()) {
      // Names the first missing argument in the order p_from, p_to, p_kind.
      return done(Status("BAD_ARG", from.empty() ? "p_from" : to.empty() ? "p_to" : "p_kind"));
    }
    // An unlink rides there too: sent on its own, it could reach the Backend before a link
    // still waiting in the creating group, and the pair would end up linked.
    if (d_.outbox.CreationPending(from) || d_.outbox.CreationPending(to)) {
      // When both ends are still being created, the pair goes into the group of from.
      d_.outbox.QueueRelationIntoCreation(name, d_.outbox.CreationPending(from) ? from : to, args);
      return Queued(json(), std::move(done));
    }
    d_.quiet();
    d_.fresh_mark(from);
    d_.fresh_mark(to);
    d_.outbox.QueueRelation(name, args);
    return Queued(json(), std::move(done));
  }
  std::string target;
  if (item_op != nullptr) {
    target = StringArg(args, std::string(item_op->id_arg).c_str());
    if (target.empty()) return done(Status("BAD_ARG", std::string(item_op->id_arg)));
  } else if (args.contains("p_expected_version")) {
    // A versioned call that is not an item operation may name its target by either argument; p_id
    // wins.
    target = StringArg(args, "p_id");
    if (target.empty()) target = StringArg(args, "p_item");
  }
  if (copy && !target.empty()) {
    if (item_op != nullptr) {
      if (time::HasPlanningEffect(name)) {
        // Asked before anything is queued, so a refused change leaves the outbox as it was.
        Status refused = d_.outbox.CheckPlanningEffect(name, args, target, d_.snapshot());
        if (!refused.ok()) return done(refused);
      }
      d_.quiet();
      json result = item_op->IsCreate() ? d_.outbox.QueueCreate(*item_op, args)
                                        : d_.outbox.QueueEdit(*item_op, args, d_.snapshot());
      return Queued(std::move(result), std::move(done));
    }
    d_.fresh_mark(target);
    // Sent directly, yet only once the sender is done with this item, so it does not run alongside
    // a change already on its way.
    return d_.sender.WaitFor(target, [this, name, args, done = std::move(done)]() mutable {
      Direct(name, args, std::move(done));
    });
  }
  // Any argument naming an item still being created waits for that creation.
  std::vector<std::string> pending;
  // An id named by two arguments is listed twice, which only costs a second wait. With nothing
  // pending, WaitForAll sends at once.
  for (const auto& [key, value] : args.items()) {
    if (value.is_string() && d_.outbox.CreationPending(value.get<std::string>())) {
      pending.push_back(value.get<std::string>());
    }
  }
  WaitForAll(d_.sender, std::move(pending), [this, name, args, done = std::move(done)]() mutable {
    Direct(name, args, std::move(done));
  });
}

}  // namespace korvalen::sync
