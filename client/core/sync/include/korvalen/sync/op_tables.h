// Which Backend calls the outbox queues and what each changes on screen before the Backend has
// answered: the item table (creates and edits of one item), the action table (one-off actions
// keyed by their target), the personal-state table (trash, restore, purge, hide, unhide of
// several items), relation operations (link, unlink) and comment operations.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvalen/model/core_snapshot.h"
#include "korvalen/model/status.h"
#include "korvalen/sync/outbox_types.h"

namespace korvalen::sync {

// ---- Creates and edits of one item (group id = the item id) ----

// kTitle: only the title; the details come from the shared planning rules (create_task,
// update_task_details, create_event, update_event).
enum class PatchForm { kGeneric, kList, kProject, kTag, kHead, kFile, kTitle, kEmpty };
enum class VersionSource { kNumber, kNewVersionRow, kNone };

struct ItemOpDescriptor {
  std::string_view fn;
  std::string_view id_arg;  // "p_id", "p_file" or "p_item"
  // The type a create makes; "*" takes it from `p_type`; empty for edits.
  std::string_view creates;
  PatchForm patch;
  // The details change is applied by the shared planning rules (occurrences, exceptions, rules).
  bool planning_apply = false;
  VersionSource version = VersionSource::kNumber;
  // Sent with a null p_expected_version: the call names its own target (an occurrence, a rule),
  // so an edit of another field meanwhile must not make it fail as stale.
  bool unversioned = false;

  bool IsCreate() const { return !creates.empty(); }
};

// The descriptor of `fn`, or null when it is not an item operation.
const ItemOpDescriptor* FindItemOp(std::string_view fn);

// The type a create makes, or nullopt when `p_type` is missing.
std::optional<std::string> CreatedType(const ItemOpDescriptor& op, const nlohmann::json& args);

// {"title"?, "details"}: `title` = p_title when not null; `details` gets every other non-null
// "p_" argument (except p_id, p_item, p_expected_version, p_clear) without its prefix; then each
// name in p_clear becomes null.
nlohmann::json GenericPatch(const nlohmann::json& args);
// The patch `op` lays over the copy; set_list's also carries `summary`: the rows' `total` and
// `done` (lists::CountListRows).
nlohmann::json ItemPatch(const ItemOpDescriptor& op, const nlohmann::json& args);

// The item's new version from an accepted edit's result, or nullopt when it carries none.
std::optional<int64_t> VersionFromResult(const ItemOpDescriptor& op, const nlohmann::json& result);

// Brings the arguments of `fn` to what the Backend stores and refuses what it would refuse,
// before the call is queued or sent, so the copy shows exactly what the server will hold: a
// note's `p_body` (create_item, update_item) is sanitised; set_list's rows and title are checked.
// OK, or the Backend's code ("BAD_ARG:note_body_len:<got>:50000", "BAD_ARG:p_body",
// "BAD_LIST_ROWS:shape", ...). Other procedures pass unchanged.
Status PrepareItemArgs(std::string_view fn, nlohmann::json& args);

// ---- Personal states of several items (group id = the first item id) ----

// "trash", "restore", "purge", "hide", "unhide" for their procedures; nullopt otherwise.
std::optional<std::string> PersonalAct(std::string_view fn);

// ---- Relations and comments ----

bool IsRelationOp(std::string_view fn);  // link, unlink
// "rel:<from>|<to>|<kind>" from p_from, p_to, p_kind.
std::string RelationGroupId(const nlohmann::json& args);

bool IsCommentOp(std::string_view fn);  // post_message, delete_message, add_message_ref
// "msg:<message id>" (p_id, or p_message for add_message_ref); empty when missing.
std::string CommentGroupId(std::string_view fn, const nlohmann::json& args);

// ---- One-off actions (group id = "act:" + key) ----

struct ActionOpDescriptor {
  std::string_view fn;
  // The action's target key ("notice:<id>", "inbox:<id>", ...).
  std::function<std::string(const nlohmann::json& args)> key;
  // Facts of the current snapshot to remember at queueing (null when none).
  std::function<nlohmann::json(const model::CoreSnapshot&, const nlohmann::json& args)> remember;
  // Lays the action over a snapshot that readers see; `mem` and `at` are the queued operation's.
  std::function<void(model::CoreSnapshot&, const nlohmann::json& args, const nlohmann::json& mem,
                     const std::string& at)>
      apply;
  // True when the snapshot already shows the action's effect.
  std::function<bool(const model::CoreSnapshot&, const nlohmann::json& args)> done;
  // True when a failure of this class means the action was already done.
  std::function<bool(FailureReason, const model::CoreSnapshot* current, const nlohmann::json& args)>
      already_done;
  // What the user recognises the action by, or null.
  std::function<nlohmann::json(const nlohmann::json& args, const nlohmann::json& mem)> label;
};

const ActionOpDescriptor* FindActionOp(std::string_view fn);

// The effect a queued action returns to its caller: p_id, else p_new_id, else null.
nlohmann::json ActionResult(const nlohmann::json& args);

}  // namespace korvalen::sync
