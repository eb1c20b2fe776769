/*
 * Carries the item procedures from their arguments to a stored change. Ids are checked first; then
 * an item is either created with its owner, state row and history, or loaded under access and
 * version checks and saved as its next version. ItemNotices brackets the write: Before has to run
 * while the old record still stands, After once the new one is written, and Publish last, to turn
 * the collected changes into one notice per user.
 */
#include "items/item_call.h"

#include <algorithm>
#include <set>

#include "korvalen/view/list_query.h"

namespace korvalen::server {

using model::AccessLevel;
using nlohmann::json;

Result<std::string> IdArg(const CallContext& c, const std::string& name) {
  const json& v = c.args.at(name);
  // The type test has to come first, because get_ref throws on a value that is not a string.
  if (!v.is_string() || !view::IsUuid(v.get_ref<const std::string&>())) return Status("BAD_ARG", name);
  return v.get<std::string>();
}

Result<std::vector<std::string>> IdListArg(const CallContext& c, const std::string& name) {
  const json& v = c.args.at(name);
  // The limit applies to the list as sent, before duplicates are dropped: 1001 copies of one id
  // are refused.
  if (!v.is_array() || v.empty() || v.size() > kMaxIdsPerCall) return Status("BAD_ARG", name);
  std::vector<std::string> ids;
  std::set<std::string> seen;
  for (const json& e : v) {
    if (!e.is_string() || !view::IsUuid(e.get_ref<const std::string&>())) return Status("BAD_ARG", name);
    if (seen.insert(e.get<std::string>()).second) ids.push_back(e.get<std::string>());
  }
  return ids;
}

json EitherSpelling(const json& entry, const char* snake, const char* camel) {
  // A null under the first spelling counts as absent and falls through to the second. The entry
  // must be a JSON object, since value() throws on anything else.
  if (const auto it = entry.find(snake); it != entry.end() && !it->is_null()) return *it;
  return entry.value(camel, json());
}

std::string ActionTime(const CallContext& c) {
  const TimePoint now = c.now();
  return FormatTime(c.acted_at ? std::min(*c.acted_at, now) : now);
}

namespace {

// "QUOTA_ITEMS:<used>:<max>" when the user owns as many items as allowed.
Status CheckQuota(CallContext& c) {
  const auto cap = c.tx.QueryOne("SELECT max_items FROM users WHERE id = ?", {c.user_id()});
  // A null max_items means the server's default; a stored 0 is a real cap and refuses every
  // create.
  const int64_t max = cap && !cap->IsNull(0) ? cap->Int(0) : c.services.settings.max_items_per_user;
  // Items mirrored from outside (a subscribed calendar's events) have their own limits.
  const int64_t used =
      c.tx.QueryOne("SELECT COUNT(*) FROM item_access a JOIN items i ON i.id = a.item_id WHERE "
                    "a.user_id = ? AND a.state = 'owner' AND i.ext IS NULL",
                    {c.user_id()})
          ->Int(0);
  // Runs before the insert, hence >= : with a cap of 100, a user owning 99 may create one more,
  // and one owning 100 gets "QUOTA_ITEMS:100:100".
  if (used >= max) return Status("QUOTA_ITEMS", std::to_string(used) + ":" + std::to_string(max));
  return Status::Ok();
}

}  // namespace

Result<std::string> NewId(CallContext& c) {
  if (c.args.at("p_id").is_null()) return c.services.random.Uuid();
  return IdArg(c, "p_id");
}

Result<bool> IsRepeat(CallContext& c, const std::string& id, std::string_view type) {
  const auto existing = LoadItem(c.tx, id);
  if (!existing) return false;
  // Goes by who created the item, not by who owns it now.
  if (existing->created_by == c.user_id() && existing->type == type) return true;
  return Status("CONFLICT", "id_taken");
}

Result<json> Create(CallContext& c, const std::string& id, NewItem n) {
  // The quota comes before the insert notices a taken id, so a procedure that must answer a resend
  // from a user at their cap has to call IsRepeat first.
  if (Status q = CheckQuota(c); !q.ok()) return q;
  const std::string at = ActionTime(c);
  ItemRecord item{.id = id,
                  .type = n.type,
                  .title = std::move(n.title),
                  .icon = std::move(n.icon),
                  .created_at = at,
                  .created_by = c.user_id(),
                  .updated_at = at,
                  .updated_by = c.user_id(),
                  .body = std::move(n.body)};
  if (!InsertItem(c.tx, item)) {
    // The same create committed meanwhile (a resend that overtook its first answer).
    auto repeat = IsRepeat(c, id, item.type);
    if (!repeat.ok()) return repeat.status();
    // The insert was refused although no item can be read under the id, so success must not be
    // reported.
    if (!*repeat) return Status("CONFLICT", "id_taken");
    return json(id);
  }
  // The owner's access is written before the notices are collected, because After asks who sees
  // the item.
  AddOwner(c.tx, id, c.user_id(), at);
  c.tx.Exec(
      "INSERT INTO user_item_state (user_id, item_id, seen_version, seen_at) VALUES (?, ?, 1, ?)",
      {c.user_id(), id, at});
  HistoryWriter(c).Add({.item_id = id, .what = "created"});
  ItemNotices notices;
  // With no Before for a new item, old_rev and old_msg_rev go out as null.
  notices.After(c.tx, id, &item, /*is_new=*/true);
  notices.Publish(c);
  return json(id);
}

Status RefuseExternal(const ItemRecord& item) {
  return item.ext.is_null() ? Status::Ok() : Status("FORBIDDEN", "external");
}

Result<VisibleItem> LoadEditableItem(CallContext& c, std::string_view id) {
  auto v = LoadVisibleItem(c.tx, c.user_id(), id, /*for_update=*/true);
  // The order decides which failure the user gets: an invisible item is only ever "NOT_FOUND", and
  // a trashed one answers "TRASHED" even to someone who could not edit it.
  if (!v) return Status("NOT_FOUND");
  if (v->item.trashed()) return Status("TRASHED");
  if (Status s = RefuseExternal(v->item); !s.ok()) return s;
  if (!model::CanEdit(v->level)) return Status("FORBIDDEN");
  return std::move(*v);
}

Result<VisibleItem> LoadForEdit(CallContext& c, const std::string& id_arg) {
  auto id = IdArg(c, id_arg);
  if (!id.ok()) return id.status();
  auto v = LoadEditableItem(c, *id);
  if (!v.ok()) return v.status();
  const json& expected = c.args.at("p_expected_version");
  // For example, an edit based on version 3 of an item now at 4 fails with "STALE_VERSION:4",
  // which tells the client what to reload.
  if (!expected.is_null() && expected.get<int64_t>() != v->item.version) {
    return Status("STALE_VERSION", std::to_string(v->item.version));
  }
  return v;
}

Result<json> SaveEdit(CallContext& c, ItemRecord before, ItemRecord after, json detail) {
  // Only title, icon and body are compared. A change to any other field of the record does not
  // count as an edit, and `detail` is dropped with it.
  if (after.title == before.title && after.icon == before.icon && after.body == before.body) {
    return json(before.version);  // nothing changed: no new version
  }
  ItemNotices notices;
  // Has to precede SaveItem: users who lose sight of the item through this edit are found only
  // now.
  notices.Before(c.tx, before);
  after.version = before.version + 1;
  after.updated_at = ActionTime(c);
  after.updated_by = c.user_id();
  SaveItem(c.tx, after);
  // The WHERE lets seen_version only rise: a row already at 7 stays there when version 5 is
  // written.
  c.tx.Exec(
      "INSERT INTO user_item_state (user_id, item_id, seen_version, seen_at) VALUES (?, ?, ?, ?) "
      "ON CONFLICT (user_id, item_id) DO UPDATE SET seen_version = excluded.seen_version, "
      "seen_at = excluded.seen_at WHERE user_item_state.seen_version < excluded.seen_version",
      {c.user_id(), after.id, after.version, after.updated_at});
  HistoryRow row{.item_id = after.id, .what = "updated"};
  row.detail = std::move(detail);
  const json status = after.body.value("status", json());
  // Indexing turns a null detail into an object. A status that was removed is recorded as null.
  if (status != before.body.value("status", json())) row.detail["status"] = status;
  HistoryWriter(c).Add(std::move(row));
  notices.After(c.tx, after.id, &after);
  notices.Publish(c);
  return json(after.version);
}

void EnsureUserState(Tx& tx, std::string_view user_id, std::string_view item_id) {
  tx.Exec("INSERT INTO user_item_state (user_id, item_id) VALUES (?, ?) ON CONFLICT DO NOTHING",
          {user_id, item_id});
}

void ItemNotices::Before(Tx& tx, const ItemRecord& item) {
  // The first snapshot stands, so an item changed twice in one call still reports the revision it
  // had at the start.
  if (changes_.contains(item.id)) return;
  order_.push_back(item.id);
  Change& ch = changes_[item.id];
  ch.old_rev = item.rev;
  ch.old_msg_rev = item.msg_rev;
  ch.users = UsersWhoSee(tx, item);
}

void ItemNotices::After(Tx& tx, std::string_view id, const ItemRecord* item, bool is_new) {
  const std::string key(id);
  if (!changes_.contains(key)) order_.push_back(key);
  Change& ch = changes_[key];
  // Once new, an item stays new for the whole call, while the revisions below follow the latest
  // After.
  ch.is_new = ch.is_new || is_new;
  // Without an item both revisions become null, and only the users noted by Before hear of it. A
  // Before that never gets its After looks the same to clients, as if the item were purged.
  ch.rev = item ? std::optional<int64_t>(item->rev) : std::nullopt;
  ch.msg_rev = item ? std::optional<int64_t>(item->msg_rev) : std::nullopt;
  if (item) {
    for (std::string& u : UsersWhoSee(tx, *item)) ch.users.push_back(std::move(u));
  }
}

void ItemNotices::Publish(CallContext& c) {
  const auto opt = [](const std::optional<int64_t>& v) { return v ? json(*v) : json(nullptr); };
  std::map<std::string, json> per_user;
  for (const std::string& id : order_) {
    const Change& ch = changes_.at(id);
    const json entry = {{"id", id},
                        {"rev", opt(ch.rev)},
                        {"msg_rev", opt(ch.msg_rev)},
                        {"origin", c.window},
                        {"new", ch.is_new},
                        {"old_rev", opt(ch.old_rev)},
                        {"old_msg_rev", opt(ch.old_msg_rev)}};
    // Before and After may both list a user; the set gives each one a single entry per item.
    std::set<std::string> users(ch.users.begin(), ch.users.end());
    for (const std::string& u : users) per_user[u].push_back(entry);
  }
  for (auto& [user, items] : per_user) {
    c.Publish({user}, "item", {{"items", std::move(items)}});
  }
  // Emptied so that a second Publish does not send the same changes again.
  changes_.clear();
  order_.clear();
}

void PublishInboxEntries(CallContext& c, const std::vector<std::string>& item_ids,
                         const std::optional<std::string>& trashed_at) {
  for (const std::string& item_id : item_ids) {
    // The filter is on the entry's own trashed_at, so entries the user had put away themselves get
    // no notice. The parameter is only reported, not stored.
    for (const Row& r : c.tx.Query("SELECT id, user_id FROM inbox_entries WHERE item_id = ? AND "
                                   "trashed_at IS NULL ORDER BY id",
                                   {item_id})) {
      c.Publish({r.Text(1)}, "inbox",
                {{"id", r.Text(0)}, {"trashed_at", trashed_at ? json(*trashed_at) : json()}});
    }
  }
}

void HistoryWriter::Add(HistoryRow row) {
  row.at = at_;
  // Rows of one writer share the same time, so pos alone orders them. It starts at 0 in each
  // writer, so rows that must keep their order belong in the same one.
  row.pos = pos_++;
  // An actor set by the procedure is kept, whereas time and position are overwritten.
  if (!row.who_id) row.who_id = c_.user_id();
  RecordHistory(c_.tx, c_.services.random, row);
}

}  // namespace korvalen::server
