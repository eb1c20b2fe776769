/*
 * Turns queued operations and their groups into the JSON form in which the outbox is saved, and
 * back. One table per enum serves both directions, so a name is written and read from the same
 * place. The to_json and from_json overloads are found by nlohmann::json itself, which lets a
 * group convert its list of operations in one step. Reading needs fn for an operation and id for a
 * group and throws without them; other absent fields get defaults.
 */
#include "korvalen/sync/outbox_types.h"

#include <algorithm>
#include <array>
#include <utility>

#include "korvalen/model/relation.h"

namespace korvalen::sync {
namespace {

using nlohmann::json;

// These names are part of the saved form: after a rename, stored values no longer match and fall
// back to a default. The first row is also what NameOf returns for a value missing from the table.
constexpr std::array<std::pair<OpKind, std::string_view>, 6> kKinds = {{
    {OpKind::kCreate, "create"},
    {OpKind::kEdit, "edit"},
    {OpKind::kLink, "link"},
    {OpKind::kPersonal, "personal"},
    {OpKind::kMessage, "message"},
    {OpKind::kAct, "act"},
}};
constexpr std::array<std::pair<GroupState, std::string_view>, 3> kStates = {{
    {GroupState::kSending, "sending"},
    {GroupState::kFailed, "failed"},
    {GroupState::kConfirmed, "confirmed"},
}};
constexpr std::array<std::pair<FailureReason, std::string_view>, 9> kReasons = {{
    {FailureReason::kStale, "stale"},
    {FailureReason::kGone, "gone"},
    {FailureReason::kQuota, "quota"},
    {FailureReason::kInvalid, "invalid"},
    {FailureReason::kMfa, "mfa"},
    {FailureReason::kAuth, "auth"},
    {FailureReason::kRights, "rights"},
    {FailureReason::kNetwork, "network"},
    {FailureReason::kOther, "other"},
}};

// Falls back to the first row instead of failing, so a kind without a row would be saved as
// "create". New enum values therefore need a row.
template <typename E, size_t N>
std::string_view NameOf(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
  for (const auto& [e, name] : table) {
    if (e == value) return name;
  }
  return table[0].second;
}

// Matches the exact spelling and leaves the choice of a default to the caller.
template <typename E, size_t N>
std::optional<E> ValueOf(const std::array<std::pair<E, std::string_view>, N>& table,
                         std::string_view name) {
  for (const auto& [e, n] : table) {
    if (n == name) return e;
  }
  return std::nullopt;
}

// A value of another type, null included, counts as missing and gives the fallback.
std::string StringOr(const json& j, const char* key, std::string fallback = {}) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Accepts any JSON number, so a fractional 3.7 is read as 3.
std::optional<int64_t> OptionalInt(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return std::nullopt;
  return it->get<int64_t>();
}

std::optional<std::string> OptionalString(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Lets a key be written even without a value. The null reads back as nullopt, since OptionalInt
// and OptionalString reject it.
json OrNull(const std::optional<int64_t>& v) {
  return v ? json(*v) : json();
}
json OrNull(const std::optional<std::string>& v) {
  return v ? json(*v) : json();
}

}  // namespace

std::string_view ToString(OpKind kind) {
  return NameOf(kKinds, kind);
}
std::string_view ToString(GroupState state) {
  return NameOf(kStates, state);
}
std::string_view ToString(FailureReason reason) {
  return NameOf(kReasons, reason);
}
std::optional<FailureReason> ParseFailureReason(std::string_view text) {
  return ValueOf(kReasons, text);
}

// The other reasons, such as kStale or kRights, give false.
bool IsRetryable(FailureReason reason) {
  return reason == FailureReason::kNetwork || reason == FailureReason::kQuota ||
         reason == FailureReason::kMfa || reason == FailureReason::kAuth;
}

std::string RelIntent::Key() const {
  return model::RelationKey(from_id, to_id, kind);
}

// Looks at the whole list, so an edit that was already sent counts too.
bool OpGroup::HasEdit() const {
  for (const auto& op : ops) {
    if (op.kind == OpKind::kEdit) return true;
  }
  return false;
}

void to_json(json& j, const QueuedOp& op) {
  j = json{{"fn", op.fn},
           {"args", op.args},
           {"patch", op.patch},
           {"kind", ToString(op.kind)},
           {"at", op.at}};
  if (op.rel)
    j["rel"] = {{"from_id", op.rel->from_id}, {"to_id", op.rel->to_id}, {"kind", op.rel->kind}};
  // The group list is written just for operations with an act; without one it is not saved.
  if (!op.act.empty()) {
    j["act"] = op.act;
    j["group"] = op.group;
  }
  if (op.vers) j["vers"] = *op.vers;
  if (op.narrowed) j["narrowed"] = true;
  j["seq"] = op.seq;
}

void from_json(const json& j, QueuedOp& op) {
  op.fn = j.at("fn").get<std::string>();
  op.args = j.value("args", json::object());
  op.patch = j.value("patch", json::object());
  // Two defaults are at work: "edit" covers a missing kind, and value_or covers a name the table
  // does not know.
  op.kind = ValueOf(kKinds, StringOr(j, "kind", "edit")).value_or(OpKind::kEdit);
  op.at = StringOr(j, "at");
  if (auto it = j.find("rel"); it != j.end() && it->is_object()) {
    op.rel = RelIntent{StringOr(*it, "from_id"), StringOr(*it, "to_id"), StringOr(*it, "kind")};
  }
  op.act = StringOr(j, "act");
  if (auto it = j.find("group"); it != j.end() && it->is_array()) {
    op.group = it->get<std::vector<std::string>>();
  }
  if (auto it = j.find("vers"); it != j.end() && it->is_object()) {
    op.vers = it->get<std::map<std::string, int64_t>>();
  }
  op.narrowed = j.value("narrowed", false);
  // The type of the default decides the type that is read, so a plain 0 would narrow a large
  // sequence number to int.
  op.seq = j.value("seq", int64_t{0});
}

void to_json(json& j, const OpGroup& group) {
  j = json{{"id", group.id},
           {"ops", group.ops},
           {"sent", group.sent},
           {"serverVersion", OrNull(group.server_version)},
           {"localVersion", OrNull(group.local_version)},
           {"state", ToString(group.state)}};
  if (group.created) {
    j["created"] = {
        {"type", group.created->type}, {"at", group.created->at}, {"by", group.created->by}};
  }
  if (group.msg) {
    j["msg"] = {{"anchor", group.msg->anchor},
                {"body", group.msg->body},
                {"replyTo", OrNull(group.msg->reply_to)},
                {"at", group.msg->at},
                {"by", group.msg->by},
                {"rev", group.msg->rev}};
  }
  if (group.reason) j["reason"] = ToString(*group.reason);
  if (group.message) j["message"] = *group.message;
  if (group.done_at) j["doneAt"] = *group.done_at;
}

void from_json(const json& j, OpGroup& group) {
  group.id = j.at("id").get<std::string>();
  group.ops = j.value("ops", json::array()).get<std::vector<QueuedOp>>();
  // Needs ops to be read first. The count is kept within the list, so with two operations a saved
  // 5 becomes 2 and a -1 becomes 0, and it can be used as a position in ops.
  group.sent = std::clamp<int>(j.value("sent", 0), 0, static_cast<int>(group.ops.size()));
  group.server_version = OptionalInt(j, "serverVersion");
  group.local_version = OptionalInt(j, "localVersion");
  // A missing or unknown state becomes failed, so such a group is taken neither for confirmed nor
  // for one being sent.
  group.state = ValueOf(kStates, StringOr(j, "state", "failed")).value_or(GroupState::kFailed);
  if (auto it = j.find("created"); it != j.end() && it->is_object()) {
    group.created = CreatedInfo{StringOr(*it, "type"), StringOr(*it, "at"), StringOr(*it, "by")};
  }
  if (auto it = j.find("msg"); it != j.end() && it->is_object()) {
    group.msg = MessageInfo{
        StringOr(*it, "anchor"), it->value("body", json()), OptionalString(*it, "replyTo"),
        StringOr(*it, "at"),     StringOr(*it, "by"),       OptionalInt(*it, "rev").value_or(0)};
  }
  // An unknown reason leaves the field empty, while the message is still restored.
  if (auto reason = OptionalString(j, "reason")) group.reason = ParseFailureReason(*reason);
  group.message = OptionalString(j, "message");
  group.done_at = OptionalInt(j, "doneAt");
}

}  // namespace korvalen::sync
