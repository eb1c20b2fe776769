// The records of the outbox: one operation group per target (an item, a relation, a comment, an
// action target) with its queued operations, and why a group failed. The outbox is kept in the
// user's vault as blob "outbox": the list of its groups in insertion order, in the JSON form below.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvalen::sync {

enum class OpKind { kCreate, kEdit, kLink, kPersonal, kMessage, kAct };
enum class GroupState { kSending, kFailed, kConfirmed };
enum class FailureReason {
  kStale,
  kGone,
  kQuota,
  kInvalid,
  kMfa,
  kAuth,
  kRights,
  kNetwork,
  kOther
};

std::string_view ToString(OpKind kind);
std::string_view ToString(GroupState state);
std::string_view ToString(FailureReason reason);
std::optional<FailureReason> ParseFailureReason(std::string_view text);

// "network", "quota", "mfa" and "auth" can succeed on a second try: the user is offered "Try
// again".
bool IsRetryable(FailureReason reason);

struct RelIntent {
  std::string from_id;
  std::string to_id;
  std::string kind;
  std::string Key() const;  // "from|to|kind"
};

struct QueuedOp {
  std::string fn;
  nlohmann::json args = nlohmann::json::object();  // as the caller gave them, ids assigned
  // {"title"?, "details": {...}}: what the operation changes on the item as readers see it.
  nlohmann::json patch = nlohmann::json::object();
  OpKind kind = OpKind::kEdit;
  std::string at;  // when it was queued; sent as the action time
  std::optional<RelIntent> rel;
  std::string act;                 // personal operations: trash, restore, purge, hide, unhide
  std::vector<std::string> group;  // personal operations: the item ids
  // Trash and hide: item id -> the version the user saw (-1: an unseen change).
  std::optional<std::map<std::string, int64_t>> vers;
  bool narrowed = false;  // trash/restore whose ids were cut to the remaining ones once
  int64_t seq = 0;        // queueing order across all groups
};

struct CreatedInfo {
  std::string type;
  std::string at;
  std::string by;
};

struct MessageInfo {
  std::string anchor;
  nlohmann::json body;  // the text of a post, else null
  std::optional<std::string> reply_to;
  std::string at;
  std::string by;
  int64_t rev = 0;  // the anchor's msg_rev when queued
};

struct OpGroup {
  std::string id;
  std::vector<QueuedOp> ops;
  int sent = 0;
  std::optional<int64_t> server_version;  // absent where no version applies
  std::optional<int64_t> local_version;
  GroupState state = GroupState::kSending;
  std::optional<CreatedInfo> created;
  std::optional<MessageInfo> msg;
  std::optional<FailureReason> reason;
  std::optional<std::string> message;
  std::optional<int64_t> done_at;  // milliseconds since the epoch

  bool IsRelation() const { return id.starts_with("rel:"); }
  bool IsMessage() const { return id.starts_with("msg:"); }
  bool IsAction() const { return id.starts_with("act:"); }
  bool HasUnsent() const { return sent < static_cast<int>(ops.size()); }
  bool HasEdit() const;
};

void to_json(nlohmann::json& j, const QueuedOp& op);
void from_json(const nlohmann::json& j, QueuedOp& op);
void to_json(nlohmann::json& j, const OpGroup& group);
void from_json(const nlohmann::json& j, OpGroup& group);

}  // namespace korvalen::sync
