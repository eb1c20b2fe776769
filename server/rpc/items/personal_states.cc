// The user's own states of items: trash (restore, purge), hidden, seen marks.
#include <algorithm>
#include "feeds/feed_store.h"
#include "items/bundle_preview.h"
#include "items/item_call.h"
#include "items/item_procedures.h"

#include "korvalen/server/base/encoding.h"

namespace korvalen::server {
namespace {

using model::AccessLevel;
using nlohmann::json;

// Every named item, visible to the user, locked for the change in id order (so that calls on
// overlapping sets never wait on each other); "NOT_FOUND" for the first that is unknown or
// invisible (nothing is changed then).
Result<std::vector<VisibleItem>> LoadAll(CallContext& c, std::vector<std::string> ids) {
  // Sorting fixes the order in which the rows are locked. Two calls on {a, b} and {b, a} would
  // otherwise each hold one row and wait for the other. The list is a copy, so the caller's own
  // order stays as it was.
  std::sort(ids.begin(), ids.end());
  std::vector<VisibleItem> items;
  for (const std::string& id : ids) {
    auto v = LoadVisibleItem(c.tx, c.user_id(), id, /*for_update=*/true);
    if (!v) return Status("NOT_FOUND");
    items.push_back(std::move(*v));
  }
  return items;
}

// Owners only, and never of an item mirrored from outside (its feed decides whether it stays).
Status RequireOwner(const std::vector<VisibleItem>& items) {
  for (const VisibleItem& v : items) {
    // The mirrored check comes before the level check, so someone who is not an owner of a
    // mirrored item gets that refusal and not FORBIDDEN. Callers run this before their first
    // write.
    if (Status s = RefuseExternal(v.item); !s.ok()) return s;
    if (v.level != AccessLevel::kOwner) return Status("FORBIDDEN");
  }
  return Status::Ok();
}

// A personal change concerns only the user: their own devices hear of it.
void NotifySelf(CallContext& c, const std::vector<ItemRecord>& items) {
  // A call that changed nothing sends no notice.
  if (items.empty()) return;
  json entries = json::array();
  for (const ItemRecord& i : items) {
    // A personal change leaves the item row alone, so the old and new revisions are the same
    // number. The origin names the window that made the call.
    entries.push_back({{"id", i.id},
                       {"rev", i.rev},
                       {"msg_rev", i.msg_rev},
                       {"origin", c.window},
                       {"new", false},
                       {"old_rev", i.rev},
                       {"old_msg_rev", i.msg_rev}});
  }
  c.Publish({c.user_id()}, "item", {{"items", std::move(entries)}});
}

// Pauses or resumes the feed of a calendar (when it is one) and tells its owner of the events.
void PublishFeedPause(CallContext& c, const std::string& calendar_id, bool paused,
                      const std::string& at) {
  if (auto notice = feeds::SetFeedPaused(c.tx, calendar_id, paused, at)) {
    // SetFeedPaused is not given the calling window, so the origin of each entry is filled in
    // here. This has to happen before the payload is moved into Publish.
    for (json& entry : notice->payload["items"]) entry["origin"] = c.window;
    c.Publish(std::move(notice->user_ids), std::move(notice->event), std::move(notice->payload));
  }
}

// An item outside the trash has no trashed_at and never expires. The cutoff itself counts as
// expired: trashed at 2026-12-16T06:00, an item is gone from 2027-01-15T06:00 on. ListTrash
// selects with the opposite test (trashed_at > cutoff), so an entry leaves the list at the moment
// it stops being restorable. Keep the two in step.
bool Expired(const CallContext& c, const ItemRecord& item) {
  return item.trashed_at && *item.trashed_at <= TrashCutoff(c.now());
}

// Trashes all the listed items or none: arguments, visibility and ownership are checked for the
// whole list before the first write. An item already in the trash keeps its first trashed_at, so a
// repeated call does not start its 30 days again.
Result<json> TrashItems(CallContext& c) {
  auto ids = IdListArg(c, "p_ids");
  if (!ids.ok()) return ids.status();
  auto items = LoadAll(c, *ids);
  if (!items.ok()) return items.status();
  if (Status s = RequireOwner(*items); !s.ok()) return s;
  // The 30 days run from when the server put the item in the trash, so a trash sent late from
  // a device that was offline still keeps the item 30 days.
  const std::string now = FormatTime(c.now());
  ItemNotices notices;
  for (VisibleItem& v : *items) {
    if (v.item.trashed()) continue;  // already there: a repeat
    // Has to run before the UPDATE, while the item is still in its old state. Users who lose sight
    // of it through this change are to be told as well.
    notices.Before(c.tx, v.item);
    PublishInboxEntries(c, {v.item.id}, now);
    c.tx.Exec("UPDATE items SET trashed_at = ?, trashed_by = ? WHERE id = ?",
              {now, c.user_id(), v.item.id});
    // The other owners find it in their trash as news.
    for (const Row& r :
         c.tx.Query("SELECT user_id FROM item_access WHERE item_id = ? AND state = 'owner'",
                    {v.item.id})) {
      // The UPDATE below reaches existing rows only, so an owner without a state row would miss
      // the news.
      EnsureUserState(c.tx, r.Text(0), v.item.id);
    }
    // The owner who trashes the item has seen it; the others have not. If ann trashes an item she
    // owns together with bob, her flag becomes 0 and his 1. State rows of users who are not owners
    // are left alone.
    c.tx.Exec(
        "UPDATE user_item_state SET trash_unseen = CASE WHEN user_id = ? THEN 0 ELSE 1 END "
        "WHERE item_id = ? AND user_id IN (SELECT user_id FROM item_access WHERE item_id = ? AND "
        "state = 'owner')",
        {c.user_id(), v.item.id, v.item.id});
    // Keeps the record in line with the row just written, because After is handed this record.
    v.item.trashed_at = now;
    // A subscribed calendar in the trash stops fetching, and its events go out of sight with it.
    PublishFeedPause(c, v.item.id, true, now);
    notices.After(c.tx, v.item.id, &v.item);
  }
  notices.Publish(c);
  return json(nullptr);
}

// Takes items out of the trash. The first loop checks the whole list, so one expired or mirrored
// item refuses the call before anything changes. A visible item that is not in the trash is
// skipped later on, so naming it does no harm and a repeated call succeeds.
Result<json> RestoreItems(CallContext& c) {
  auto ids = IdListArg(c, "p_ids");
  if (!ids.ok()) return ids.status();
  auto items = LoadAll(c, *ids);
  if (!items.ok()) return items.status();
  // Only owners see items in the trash, so whatever is there to restore is the user's.
  for (const VisibleItem& v : *items) {
    if (Expired(c, v.item)) return Status("NOT_FOUND");  // its 30 days are over
    if (Status s = RefuseExternal(v.item); !s.ok()) return s;
  }
  ItemNotices notices;
  for (VisibleItem& v : *items) {
    if (!v.item.trashed()) continue;  // not in the trash (any more): a repeat
    notices.Before(c.tx, v.item);
    c.tx.Exec("UPDATE items SET trashed_at = NULL, trashed_by = NULL WHERE id = ?", {v.item.id});
    // Clears the flag for every user with a state row, not just the caller: once the item is back,
    // its trashing is no longer news to anyone.
    c.tx.Exec("UPDATE user_item_state SET trash_unseen = 0 WHERE item_id = ?", {v.item.id});
    v.item.trashed_at.reset();
    PublishFeedPause(c, v.item.id, false, ActionTime(c));
    // No time here means that the inbox entries of the item are announced with a null trashed_at,
    // which undoes what TrashItems announced.
    PublishInboxEntries(c, {v.item.id}, std::nullopt);
    notices.After(c.tx, v.item.id, &v.item);
  }
  notices.Publish(c);
  return json(nullptr);
}

// Deletes items for good. It does not use LoadAll, because an unknown id must not fail here: a
// device that repeats a purge whose answer it lost gets a success. Expiry is not checked either,
// since deletion is what awaits such an item anyway.
Result<json> PurgeItems(CallContext& c) {
  auto ids = IdListArg(c, "p_ids");
  if (!ids.ok()) return ids.status();
  std::sort(ids->begin(), ids->end());  // lock order, as in LoadAll
  // Deleting waits until the whole list has passed the checks. If the third id is refused, the
  // first two are still there.
  std::vector<ItemRecord> doomed;
  for (const std::string& id : *ids) {
    auto v = LoadVisibleItem(c.tx, c.user_id(), id, /*for_update=*/true);
    if (!v) continue;  // gone already (or never the user's): nothing to delete
    if (Status s = RefuseExternal(v->item); !s.ok()) return s;
    if (v->level != AccessLevel::kOwner) return Status("FORBIDDEN");
    // Deletion always goes through the trash; even an owner cannot purge a live item directly.
    if (!v->item.trashed()) return Status("NOT_IN_TRASH");
    doomed.push_back(std::move(v->item));
  }
  ItemNotices notices;
  for (const ItemRecord& item : doomed) {
    // Has to come before the DELETE, after which the item's row can no longer be read. The nullptr
    // given to After stands for the record that is gone.
    notices.Before(c.tx, item);
    c.tx.Exec("DELETE FROM items WHERE id = ?", {item.id});
    notices.After(c.tx, item.id, nullptr);
  }
  notices.Publish(c);
  return json(nullptr);
}

// Serves both hide and unhide. Hiding affects the caller's view alone, so being able to see the
// item is enough and no ownership is asked for.
Result<json> SetHidden(CallContext& c, bool hidden) {
  auto ids = IdListArg(c, "p_ids");
  if (!ids.ok()) return ids.status();
  auto items = LoadAll(c, *ids);
  if (!items.ok()) return items.status();
  // This is the time the user acted, not the time the call arrived: a hide sent at 06:00 with an
  // x-acted-at of 05:00 is stored as 05:00.
  const std::string at = ActionTime(c);
  std::vector<ItemRecord> changed;
  for (VisibleItem& v : *items) {
    EnsureUserState(c.tx, c.user_id(), v.item.id);
    // The condition on hidden makes a repeat match no row. The first hidden_at then survives, n is
    // 0 and the item is left out of the notice. Unhiding sets hidden_at back to NULL.
    const int64_t n = c.tx.Exec(
        "UPDATE user_item_state SET hidden = ?, hidden_at = ? WHERE user_id = ? AND item_id = ? "
        "AND hidden <> ?",
        {hidden, hidden ? Param(at) : Param(nullptr), c.user_id(), v.item.id, hidden});
    if (n > 0) changed.push_back(std::move(v.item));
  }
  NotifySelf(c, changed);
  return json(nullptr);
}

// Lists what the user has hidden, latest first. The join with the user's levels drops items they
// can no longer see. Trashed items are left out but keep their hidden flag, so a restored one
// shows up here again. The user id is bound twice: first for the placeholder inside
// kUserLevelsSql, then for s.user_id.
Result<json> MyHidden(CallContext& c) {
  json rows = json::array();
  for (const Row& r : c.tx.Query(
           std::string("SELECT i.id, i.type, i.title, s.hidden_at FROM user_item_state s JOIN "
                       "items i ON i.id = s.item_id JOIN (") +
               std::string(kUserLevelsSql) +
               ") lv ON lv.item_id = i.id WHERE s.user_id = ? AND s.hidden = 1 AND "
               "i.trashed_at IS NULL ORDER BY s.hidden_at DESC, i.id",
           {c.user_id(), c.user_id()})) {
    rows.push_back({{"id", r.Text(0)},
                    {"type", r.Text(1)},
                    {"title", r.IsNull(2) ? json() : json(r.Text(2))},
                    {"hidden_at", r.IsNull(3) ? json() : json(r.Text(3))},
                    {"invite", false}});
  }
  return rows;
}

// Whole days left, rounded up, never below 0.
int64_t DaysLeft(const std::string& trashed_at, TimePoint now) {
  const auto at = ParseTime(trashed_at);
  if (!at) return 0;
  const int64_t ms = (*at + kTrashKeep - now).count();
  constexpr int64_t kDay = 86400000;
  // With 23 hours left, 82800000 + 86399999 divided by 86400000 gives 1. With exactly 30 days left
  // the result is 30, because one millisecond less than a day is added.
  return ms <= 0 ? 0 : (ms + kDay - 1) / kDay;
}

// Lists the unexpired trash of the items the user owns, latest first. Live items drop out because
// a NULL trashed_at fails the comparison. The state is a LEFT JOIN, so an owner without a state
// row still gets the entry, with unseen as false.
Result<json> ListTrash(CallContext& c) {
  json rows = json::array();
  for (const Row& r : c.tx.Query(
           "SELECT i.id, i.title, i.type, i.trashed_at, s.trash_unseen, i.updated_at FROM items i "
           "JOIN item_access a ON a.item_id = i.id AND a.user_id = ? AND a.state = 'owner' "
           "LEFT JOIN user_item_state s ON s.item_id = i.id AND s.user_id = a.user_id WHERE "
           "i.trashed_at > ? ORDER BY i.trashed_at DESC, i.id",
           {c.user_id(), TrashCutoff(c.now())})) {
    rows.push_back({{"id", r.Text(0)},
                    {"title", r.IsNull(1) ? json() : json(r.Text(1))},
                    {"type", r.Text(2)},
                    {"revoked_at", r.Text(3)},
                    {"days_left", DaysLeft(r.Text(3), c.now())},
                    {"unseen", !r.IsNull(4) && r.Bool(4)},
                    {"last_at", r.Text(5)}});
  }
  return rows;
}

// Reads an optional time argument. An absent one gives an empty optional, for which the caller
// puts in the action time; unreadable text is BAD_ARG. A time in the future is cut to the server's
// clock, so a device whose clock runs an hour ahead cannot store a mark from 07:00 at 06:00.
Result<std::optional<std::string>> SeenTime(const CallContext& c, const char* name) {
  const auto text = c.OptString(name);
  if (!text) return std::optional<std::string>();
  const auto t = ParseTime(*text);
  if (!t) return Status("BAD_ARG", name);
  return std::optional<std::string>(FormatTime(std::min(*t, c.now())));
}

// Moves the user's seen marks forward and clears the trash news. The answer is true if any of this
// changed a row. All arguments are checked before the first write.
Result<json> MarkItemSeen(CallContext& c) {
  auto id = IdArg(c, "p_item");
  if (!id.ok()) return id.status();
  auto seen_at = SeenTime(c, "p_seen_at");
  if (!seen_at.ok()) return seen_at.status();
  auto seen_comment_at = SeenTime(c, "p_seen_comment_at");
  if (!seen_comment_at.ok()) return seen_comment_at.status();
  auto v = LoadVisibleItem(c.tx, c.user_id(), *id);
  if (!v) return Status("NOT_FOUND");
  const auto wanted = [&](const char* name, int64_t current) -> Result<int64_t> {
    const json& a = c.args.at(name);
    // No number given means that the user has seen everything up to the current version.
    if (a.is_null()) return current;
    if (a.get<int64_t>() < 0) return Status("BAD_ARG", name);
    // With the item at version 2, a request for 99 stores 2. Storing 99 would make versions 3 to
    // 99 count as seen before they exist.
    return std::min(a.get<int64_t>(), current);  // never beyond what exists
  };
  auto version = wanted("p_seen_version", v->item.version);
  if (!version.ok()) return version.status();
  auto comments = wanted("p_seen_comment_version", v->item.comment_version);
  if (!comments.ok()) return comments.status();
  const std::string now = ActionTime(c);
  EnsureUserState(c.tx, c.user_id(), *id);
  // Each update matches only when it has something to change, so a late call with an older version
  // cannot move a mark back. The three write separate columns and do not read each other's, so the
  // order in which the sum evaluates them does not matter.
  const int64_t changed =
      c.tx.Exec(
          "UPDATE user_item_state SET seen_version = ?, seen_at = ? WHERE user_id = ? AND "
          "item_id = ? AND seen_version < ?",
          {*version, seen_at->value_or(now), c.user_id(), *id, *version}) +
      c.tx.Exec(
          "UPDATE user_item_state SET seen_comment_version = ?, seen_comment_at = ? WHERE "
          "user_id = ? AND item_id = ? AND seen_comment_version < ?",
          {*comments, seen_comment_at->value_or(now), c.user_id(), *id, *comments}) +
      c.tx.Exec(
          "UPDATE user_item_state SET trash_unseen = 0 WHERE user_id = ? AND item_id = ? AND "
          "trash_unseen = 1",
          {c.user_id(), *id});
  if (changed == 0) return json(false);
  NotifySelf(c, {v->item});
  return json(true);
}

// Gives the user's marks as [item id, seen version, seen comment version]. Items with both marks
// at 0 are omitted. A trashed item is included only at level 4, the owner's level, as the others
// no longer see it.
Result<json> SyncSeen(CallContext& c) {
  json rows = json::array();
  for (const Row& r : c.tx.Query(
           std::string("SELECT s.item_id, s.seen_version, s.seen_comment_version FROM "
                       "user_item_state s JOIN items i ON i.id = s.item_id JOIN (") +
               std::string(kUserLevelsSql) +
               ") lv ON lv.item_id = i.id WHERE s.user_id = ? AND (s.seen_version > 0 OR "
               "s.seen_comment_version > 0) AND (i.trashed_at IS NULL OR lv.level = 4) ORDER BY "
               "s.item_id",
           {c.user_id(), c.user_id()})) {
    rows.push_back(json::array({r.Text(0), r.Int(1), r.Int(2)}));
  }
  return rows;
}

}  // namespace

// Binds the procedure names to their handlers. Those that lock or change rows are registered with
// kWrite; the kRead handlers defined above only query.
void RegisterPersonalStates(ProcedureRegistry& procedures) {
  const std::vector<ArgSpec> ids = {{"p_ids", ArgType::kStringList, true, 36}};
  procedures.Add({"trash_items", Need::kMember, TxMode::kWrite, ids, TrashItems});
  procedures.Add({"restore_items", Need::kMember, TxMode::kWrite, ids, RestoreItems});
  procedures.Add({"purge_items", Need::kMember, TxMode::kWrite, ids, PurgeItems});
  procedures.Add({"hide_apply", Need::kMember, TxMode::kWrite, ids,
                  [](CallContext& c) { return SetHidden(c, true); }});
  procedures.Add({"unhide_apply", Need::kMember, TxMode::kWrite, ids,
                  [](CallContext& c) { return SetHidden(c, false); }});
  procedures.Add({"my_hidden", Need::kMember, TxMode::kRead, {}, MyHidden});
  procedures.Add({"list_trash", Need::kMember, TxMode::kRead, {}, ListTrash});
  // The tests send p_item alone, so the other four arguments may be absent. MarkItemSeen then
  // takes the current versions and the action time.
  procedures.Add({"mark_item_seen",
                  Need::kMember,
                  TxMode::kWrite,
                  {{"p_item", ArgType::kString, true, 36},
                   {"p_seen_version", ArgType::kInteger},
                   {"p_seen_comment_version", ArgType::kInteger},
                   {"p_seen_at", ArgType::kString, false, 64},
                   {"p_seen_comment_at", ArgType::kString, false, 64}},
                  MarkItemSeen});
  procedures.Add({"sync_seen", Need::kMember, TxMode::kRead, {}, SyncSeen});
  procedures.Add({"bundle_preview",
                  Need::kMember,
                  TxMode::kRead,
                  {{"p_item", ArgType::kString, true, 36}, {"p_mode", ArgType::kString, true, 16}},
                  BundlePreview});
}

}  // namespace korvalen::server
