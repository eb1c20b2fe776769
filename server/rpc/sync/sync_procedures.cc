/*
 * Answers the calls a client uses to keep its copy of a user's data current: listings, the inbox,
 * a stamp over the data, the whole bundle, and item bodies by id. Listings are evaluated over user
 * data held in a cache, while the stamp and the bundle load theirs anew in the call's own
 * transaction. The two large answers, listing and bundle, are written directly as JSON text; the
 * others build a JSON value. RegisterSyncProcedures ties the handlers to their names and arguments
 * and owns the one shared piece of state, the cache.
 */
#include "sync/sync_procedures.h"

#include <algorithm>

#include "account/account_procedures.h"
#include "korvalen/view/list_evaluation.h"
#include "sync/answer_writer.h"
#include "sync/read_support.h"
#include "sync/sync_stamp.h"
#include "sync/user_data.h"
#include "sync/user_data_cache.h"

namespace korvalen::server {
namespace {

using nlohmann::json;

// Answer bytes reserved per item row: somewhat more than a typical row takes, so that a large
// answer is rarely copied while it grows (reserved pages that stay untouched cost nothing).
constexpr size_t kItemRowBytes = 640;

// The rows and held counters of a listing as the wire carries them: counters are rows without id.
std::string ListingText(const model::Listing& listing) {
  // The string starts with the bracket, so a size above 1 means that something has been written
  // and a comma is due. Both loops use this test, which keeps the array valid when there are
  // counters but no rows.
  std::string out = "[";
  out.reserve(listing.items.size() * kItemRowBytes);
  for (const model::ItemRow& row : listing.items) {
    if (out.size() > 1) out += ',';
    AppendItemRow(out, row);
  }
  for (const auto& [type, held] : listing.held) {
    if (out.size() > 1) out += ',';
    // For example, five held tasks become a row with type "task" and details {"held": 5}; the
    // absent id is what tells it from an item.
    AppendJson(out, {{"type", type}, {"details", {{"held", held}}}});
  }
  out += ']';
  return out;
}

// The arguments are parsed first, so a bad query is refused before any user data is loaded. The
// cached data holds the user's items, and the filtering for this query happens on each call.
Result<std::string> ListMyCore(CallContext& c, UserDataCache& cache) {
  const auto query = view::ParseListQuery(c.args);
  if (!query.ok()) return query.status();
  const auto data = cache.Get(c.tx, c.user_id(), c.now(), c.services.settings.listing_cache_rows);
  return ListingText(view::EvaluateListing(*data, *query, c.user_id(), c.now()));
}

// The user id is passed twice: the first fills the placeholder inside kVisibleItemsSql, the second
// the one in the WHERE clause. Left joins keep entries that are plain text without an item. The
// trash test on the item sits in the join condition, so a trashed item gives null columns and its
// entry is dropped in the loop, just like one the user cannot see.
json InboxEntries(Tx& tx, std::string_view user_id) {
  const Rows rows = tx.Query(
      "SELECT e.id, e.item_id, e.text, e.created_at, i.title, i.details FROM inbox_entries e "
      "LEFT JOIN (" +
          kVisibleItemsSql +
          ") v ON v.id = e.item_id "
          "LEFT JOIN items i ON i.id = v.id AND i.trashed_at IS NULL "
          "WHERE e.user_id = ? AND e.trashed_at IS NULL",
      {user_id, user_id});
  std::vector<std::pair<std::string, json>> entries;
  for (const Row& r : rows) {
    // An entry whose item the user no longer sees waits for nothing.
    if (!r.IsNull(1) && r.IsNull(4) && r.IsNull(5)) continue;
    const json details = ParseStoredObject(r.Opt(5));
    // Gives null for a key the details lack, so each entry carries the same members; a text entry
    // has null for all the file fields.
    const auto field = [&](const char* key) { return details.value(key, json(nullptr)); };
    // The sort key is the creation time followed by the id, so entries made at the same instant
    // still come in a fixed order.
    entries.emplace_back(r.Text(3) + r.Text(0), json{{"id", r.Text(0)},
                                                     {"item_id", Nullable(r.Opt(1))},
                                                     {"text", Nullable(r.Opt(2))},
                                                     {"created_at", r.Text(3)},
                                                     {"title", Nullable(r.Opt(4))},
                                                     {"storage_path", field("storage_path")},
                                                     {"mime", field("mime")},
                                                     {"size_bytes", field("size_bytes")},
                                                     {"width", field("width")},
                                                     {"height", field("height")}});
  }
  // Newest first. Comparing as text works because timestamps in one fixed format sort the same way
  // as the times they stand for.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  json out = json::array();
  for (auto& [key, entry] : entries) out.push_back(std::move(entry));
  return out;
}

Result<json> ListMyInbox(CallContext& c) {
  return InboxEntries(c.tx, c.user_id());
}

// Item details are not loaded, which keeps this call much lighter than the bundle. The account
// part of the session has to be filled in before the stamp is computed, or a change there would
// not alter the stamp. The inbox is passed in separately because LoadUserData's result does not
// carry it.
Result<json> SyncStampAll(CallContext& c) {
  UserDataParts parts;
  parts.details = DetailsLoad::kNone;
  auto data = LoadUserData(c.tx, c.user_id(), c.now(), parts);
  if (data.session) FillSessionAccount(c, *data.session);
  return json(ComputeSyncStamp(data, InboxEntries(c.tx, c.user_id())));
}

// Details are loaded as text so that they can go into the answer without being parsed and written
// again. The session, the trash and the trashed rows are dereferenced below, so the default parts
// of LoadUserData must keep including them. The inbox is stamped by SyncStampAll but is not part
// of this answer; list_my_inbox returns it.
Result<std::string> SyncBundle(CallContext& c) {
  auto data = LoadUserData(c.tx, c.user_id(), c.now(), {.details = DetailsLoad::kText});
  if (data.session) FillSessionAccount(c, *data.session);
  std::string out;
  // An estimate only: a low guess costs a copy while the string grows, not a wrong answer. With
  // 1000 items and 500 relations, those two terms come to 640,000 and 80,000 bytes.
  out.reserve((data.core.size() + data.trashCore->size()) * kItemRowBytes +
              data.relations.size() * 160 + data.access.size() * 240 + data.manifest.size() * 80);
  // The members in the order of a dumped JSON object's sorted keys.
  out += "{\"access\":";
  AppendArray<model::AccessRow>(out, data.access, AppendAccessRow);
  out += ",\"core\":[";
  // Live and trashed rows share one array. The comma test looks at the last character, so the
  // first row gets none even when there are no live rows and it comes from the trash.
  for (const auto* rows : {&data.core, &*data.trashCore}) {
    for (const model::ItemRow& row : *rows) {
      if (out.back() != '[') out += ',';
      AppendItemRow(out, row);
    }
  }
  out += "],\"manifest\":";
  AppendArray<model::ManifestEntry>(out, data.manifest, AppendManifestEntry);
  out += ",\"relations\":";
  AppendArray<model::Relation>(out, data.relations, AppendRelation);
  out += ",\"session\":";
  AppendJson(out, *data.session);
  out += ",\"trash\":";
  AppendJson(out, *data.trash);
  out += '}';
  return out;
}

// Ids the user cannot see are left out without an error, so the answer may be shorter than the
// request, and its order is not fixed; a client has to match rows by id.
Result<json> SyncBodies(CallContext& c) {
  const auto ids = IdList(c.args, "p_ids", kMaxBodyIds);
  if (!ids.ok()) return ids.status();
  json out = json::array();
  // The requested columns follow id and trashed_at, so rev is at index 2, version at 3 and body at
  // 4. Changing this list means changing the indexes below.
  for (const Row& r :
       VisibleItemRows(c.tx, c.user_id(), c.now(), *ids, "i.rev, i.version, i.body")) {
    out.push_back({{"id", r.Text(0)},
                   {"rev", r.Int(2)},
                   {"version", r.Int(3)},
                   {"details", ParseStoredObject(r.Opt(4))}});
  }
  return out;
}

Result<json> SyncMessages(CallContext& c) {
  const auto anchors = IdList(c.args, "p_anchors", kMaxThreadAnchors);
  if (!anchors.ok()) return anchors.status();
  // Comment threads are kept by the conversations module; until it stores any, every visible
  // anchor has an empty thread.
  return json::array();
}

}  // namespace

// Each procedure here is registered for members and for a read transaction, so a handler that has
// to write needs another mode. Handlers that produce finished JSON text go in as text_body, those
// that return a JSON value as the last positional member.
void RegisterSyncProcedures(ProcedureRegistry& procedures) {
  constexpr size_t kTime = 40;
  // One per registry, so that servers sharing a process keep their users apart.
  auto cache = std::make_shared<UserDataCache>();
  // The lambda holds a shared pointer to the cache, which keeps it alive for as long as the
  // procedure stays registered.
  procedures.Add({.name = "list_my_core",
                  .need = Need::kMember,
                  .mode = TxMode::kRead,
                  .args = {{"p_show_all", ArgType::kBoolean},
                           {"p_types", ArgType::kStringList, false, 40},
                           {"p_orphans", ArgType::kBoolean},
                           {"p_host", ArgType::kString, false, 36},
                           {"p_desc", ArgType::kBoolean},
                           {"p_via_nested", ArgType::kBoolean},
                           {"p_from", ArgType::kString, false, kTime},
                           {"p_to", ArgType::kString, false, kTime},
                           {"p_calendar", ArgType::kBoolean},
                           {"p_mark_orphans", ArgType::kBoolean},
                           {"p_state", ArgType::kString, false, 20}},
                  .text_body = [cache](CallContext& c) { return ListMyCore(c, *cache); }});
  procedures.Add({"sync_stamp_all", Need::kMember, TxMode::kRead, {}, SyncStampAll});
  procedures.Add({.name = "sync_bundle",
                  .need = Need::kMember,
                  .mode = TxMode::kRead,
                  .text_body = SyncBundle});
  procedures.Add({"list_my_inbox", Need::kMember, TxMode::kRead, {}, ListMyInbox});
  procedures.Add({"sync_bodies",
                  Need::kMember,
                  TxMode::kRead,
                  {{"p_ids", ArgType::kStringList, true, 36}},
                  SyncBodies});
  procedures.Add({"sync_messages",
                  Need::kMember,
                  TxMode::kRead,
                  {{"p_anchors", ArgType::kStringList, true, 36}},
                  SyncMessages});
}

}  // namespace korvalen::server
