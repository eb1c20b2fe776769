// What the item procedures share: argument rules (client UUIDs, id lists), the action time of a
// call, per-user state rows, and the change notices every item change sends.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvalen/server/items/access.h"
#include "korvalen/server/items/history.h"
#include "korvalen/server/items/item_store.h"
#include "korvalen/server/rpc/procedure.h"

namespace korvalen::server {

// Most ids one personal-state call (trash, restore, purge, hide, unhide) takes.
inline constexpr size_t kMaxIdsPerCall = 1000;

// The id argument, checked: "BAD_ARG:<name>" unless a UUID. REQUIRES: declared as a string.
Result<std::string> IdArg(const CallContext& c, const std::string& name);

// The id-list argument, checked: 1 to kMaxIdsPerCall UUIDs; duplicates dropped, order kept.
Result<std::vector<std::string>> IdListArg(const CallContext& c, const std::string& name);

// Field `snake` of a stored planning entry (an occurrence override, an exception), else its
// client spelling `camel`; null when neither is there.
nlohmann::json EitherSpelling(const nlohmann::json& entry, const char* snake, const char* camel);

// When the user acted: x-acted-at, but never later than the server's time (a device clock
// running ahead must not date changes into the future); the server's time without the header.
std::string ActionTime(const CallContext& c);

// "FORBIDDEN:external" for an item that mirrors an outside source (an event of a subscribed
// calendar): the source owns its content, so no procedure changes it, whoever asks.
Status RefuseExternal(const ItemRecord& item);

// The visible item named by an argument, for a change: "NOT_FOUND" when unknown or invisible,
// "TRASHED" when in the trash, "FORBIDDEN:external" (RefuseExternal), "FORBIDDEN" when the user
// cannot edit it. Every edit of an item loads it here.
Result<VisibleItem> LoadEditableItem(CallContext& c, std::string_view id);

// The item named by `id_arg`, for an edit of the version p_expected_version (null: no check):
// LoadEditableItem's failures, then "STALE_VERSION:<current>" when the versions differ.
Result<VisibleItem> LoadForEdit(CallContext& c, const std::string& id_arg = "p_id");

// Writes an edit of `before` into `after`: version + 1, rev, editor and action time; the editor
// has seen their own version; a history row "updated" (its detail is `detail`, an object or
// null, with detail.status when the status changed) and the notices. Answers the new version;
// when nothing changed, the old one and no write at all. Every procedure that edits an item
// ends here.
Result<nlohmann::json> SaveEdit(CallContext& c, ItemRecord before, ItemRecord after,
                                nlohmann::json detail = nullptr);

// What a create makes.
struct NewItem {
  std::string type;
  std::optional<std::string> title;
  std::optional<std::string> icon;
  nlohmann::json body = nlohmann::json::object();
};

// The id of the item the call creates: the client's p_id (kept as sent) or a new one.
Result<std::string> NewId(CallContext& c);

// A create repeated by the same user with the same type (an answer lost on the network) answers
// the id again and changes nothing: true. False for a new id; "CONFLICT:id_taken" when another
// user or another type holds it.
Result<bool> IsRepeat(CallContext& c, const std::string& id, std::string_view type);

// Creates the item owned by the caller, with its history row and notices; answers the id.
// "QUOTA_ITEMS:<used>:<max>" when the caller owns as many items as allowed.
Result<nlohmann::json> Create(CallContext& c, const std::string& id, NewItem n);

// Creates the user's state row for the item unless there is one.
void EnsureUserState(Tx& tx, std::string_view user_id, std::string_view item_id);

// Collects the items a call changed and, when the call ends, sends "item" to every user who
// saw any of them before or sees it after: {items: [{id, rev, msg_rev, origin, new, old_rev,
// old_msg_rev}]}; a purged item has rev and msg_rev null.
class ItemNotices {
 public:
  // Remembers the item as it was and who saw it. Call before changing it.
  void Before(Tx& tx, const ItemRecord& item);
  // Records the item as it is now (or as gone when item is nullptr), with who sees it now. A
  // pointer, not an optional: making an optional of the caller's record would copy its body.
  void After(Tx& tx, std::string_view id, const ItemRecord* item, bool is_new = false);
  // Queues one notice per user onto the call.
  void Publish(CallContext& c);

 private:
  struct Change {
    std::optional<int64_t> old_rev, old_msg_rev, rev, msg_rev;
    bool is_new = false;
    std::vector<std::string> users;
  };
  std::map<std::string, Change> changes_;
  std::vector<std::string> order_;
};

// Sends "inbox" {id, trashed_at} to the owner of each inbox entry of these items, for entries
// that left the inbox (trashed_at set) or came back (trashed_at null).
void PublishInboxEntries(CallContext& c, const std::vector<std::string>& item_ids,
                         const std::optional<std::string>& trashed_at);

// Appends a history row with the call's action time and the caller as actor; rows of one call
// keep their order.
class HistoryWriter {
 public:
  explicit HistoryWriter(CallContext& c) : c_(c), at_(ActionTime(c)) {}
  void Add(HistoryRow row);

 private:
  CallContext& c_;
  std::string at_;
  int64_t pos_ = 0;
};

}  // namespace korvalen::server
