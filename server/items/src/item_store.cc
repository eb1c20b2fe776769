/*
 * Maps items between table rows and ItemRecord. Both writers rebuild details from type, body and
 * ext through SummaryOf before they store anything, so whatever a caller put in details is
 * overwritten. An edit loads the record, changes its fields and passes it to SaveItem, all in one
 * transaction.
 */
#include "korvalen/server/items/item_store.h"

#include <array>
#include <span>

#include "korvalen/model/bounded_json.h"

namespace korvalen::server {
namespace {

using nlohmann::json;

// The span only points at a key array, so the arrays need static lifetime, as the constants below
// have.
struct SummaryKeys {
  std::string_view type;
  std::span<const std::string_view> keys;
};

constexpr std::string_view kTaskKeys[] = {
    "status",   "priority", "start_at",      "due_at",       "start_date", "due_date",
    "timezone", "rrule",    "settled_until", "completed_at", "assignees",  "occurrences"};
constexpr std::string_view kEventKeys[] = {"starts_at",     "ends_at",    "start_date", "end_date",
                                           "location_text", "is_all_day", "timezone",   "rrule",
                                           "status",        "rules",      "exceptions"};
constexpr std::string_view kPlaceKeys[] = {
    "lat",    "lng",      "address", "address2",      "country_code",   "city",        "region",
    "postal", "category", "map_url", "coords_source", "address_source", "title_source"};
constexpr std::string_view kContactKeys[] = {"emails",    "phones",        "birthday",
                                             "company",   "position",      "first_name",
                                             "last_name", "linked_user_id"};
constexpr std::string_view kProjectKeys[] = {"start_date", "end_date"};
constexpr std::string_view kMailKeys[] = {"from_addr",         "from_name",     "to_addrs",
                                          "cc_addrs",          "sent_at",       "direction",
                                          "message_id_header", "body_truncated"};
constexpr std::string_view kListKeys[] = {"total", "done"};
constexpr std::string_view kFileKeys[] = {"storage_path",      "mime",   "size_bytes",
                                          "original_filename", "sha256", "variant_id"};
constexpr std::string_view kTagKeys[] = {"color"};
constexpr std::string_view kChatKeys[] = {"kind", "other_id", "other_name", "other_accepted"};

// A type missing here gets a summary without body keys; a new type needs its key array and a row
// in this table.
constexpr SummaryKeys kSummaries[] = {
    {"task", kTaskKeys},       {"event", kEventKeys},     {"place", kPlaceKeys},
    {"contact", kContactKeys}, {"project", kProjectKeys}, {"mail", kMailKeys},
    {"list", kListKeys},       {"file", kFileKeys},       {"tag", kTagKeys},
    {"chat", kChatKeys},
};

// The order is a contract: LoadItem reads these 18 columns by index (id is 0, trashed_by is 17)
// and InsertItem binds its values in the same sequence. Adding or moving a column means changing
// all three together.
constexpr const char* kColumns =
    "id, type, title, icon, version, created_at, created_by, updated_at, updated_by, details, "
    "body, rev, msg_rev, comment_version, last_comment_at, ext, trashed_at, trashed_by";

// Absent text and JSON that is not an object both become an empty object, so callers can look up
// keys without checking the kind first.
json ParseObject(const std::optional<std::string>& text) {
  if (!text) return json::object();
  json j = model::ReadStoredJson(*text);
  return j.is_object() ? j : json::object();
}

// Keeps a null value as SQL NULL, which LoadItem tests for in ext; dump() would store the text
// "null" instead.
std::optional<std::string> JsonText(const json& j) {
  if (j.is_null()) return std::nullopt;
  return j.dump();
}

}  // namespace

std::string TrashCutoff(TimePoint now) {
  // For example, noon on 31 March gives noon on 1 March.
  return FormatTime(now - kTrashKeep);
}

// Copies only listed keys that the body has: a task body {"status":"open","notes":"x"} gives
// {"status":"open"}. A key present with a null value is copied as null, and an absent one is left
// out.
json SummaryOf(std::string_view type, const json& body, const json& ext) {
  json summary = json::object();
  for (const SummaryKeys& s : kSummaries) {
    if (s.type != type) continue;
    for (std::string_view key : s.keys) {
      const auto it = body.find(key);
      if (it != body.end()) summary[std::string(key)] = *it;
    }
  }
  // Added after the type's keys and for unknown types too, so a mirrored item always carries ext
  // in its summary.
  if (!ext.is_null()) summary["ext"] = ext;
  return summary;
}

std::optional<ItemRecord> LoadItem(Tx& tx, std::string_view id, bool for_update) {
  // The lock clause is appended last, and its text comes from the transaction because it differs
  // by database.
  const std::string sql = std::string("SELECT ") + kColumns + " FROM items WHERE id = ?" +
                          (for_update ? tx.ForUpdate() : "");
  const auto r = tx.QueryOne(sql, {id});
  if (!r) return std::nullopt;
  ItemRecord item;
  item.id = r->Text(0);
  item.type = r->Text(1);
  item.title = r->Opt(2);
  item.icon = r->Opt(3);
  item.version = r->Int(4);
  item.created_at = r->Text(5);
  item.created_by = r->Opt(6);
  item.updated_at = r->Text(7);
  item.updated_by = r->Opt(8);
  item.details = ParseObject(r->Opt(9));
  item.body = ParseObject(r->Opt(10));
  item.rev = r->Int(11);
  item.msg_rev = r->Int(12);
  item.comment_version = r->Int(13);
  item.last_comment_at = r->Opt(14);
  item.ext = r->IsNull(15) ? json(nullptr) : model::ReadStoredJson(r->Text(15));
  item.trashed_at = r->Opt(16);
  item.trashed_by = r->Opt(17);
  return item;
}

// Version and rev are stored as the record holds them, with no increment. The record's details are
// replaced even when the id is taken and no row is written.
bool InsertItem(Tx& tx, ItemRecord& item) {
  item.details = SummaryOf(item.type, item.body, item.ext);
  return tx.Exec(std::string("INSERT INTO items (") + kColumns +
                     ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT "
                     "(id) DO NOTHING",
                 {item.id, item.type, item.title, item.icon, item.version, item.created_at,
                  item.created_by, item.updated_at, item.updated_by, item.details.dump(),
                  item.body.dump(), item.rev, item.msg_rev, item.comment_version,
                  item.last_comment_at, JsonText(item.ext), item.trashed_at, item.trashed_by});
}

// Rev is raised in the record as well, so 7 becomes 8 both in memory and in the row. The new value
// is computed from the record, not from the row, so load with for_update beforehand to keep a
// concurrent edit from being overwritten. Type, creation, comment and trash fields are not in the
// UPDATE; changing them in the record does not store them.
void SaveItem(Tx& tx, ItemRecord& item) {
  item.details = SummaryOf(item.type, item.body, item.ext);
  item.rev += 1;
  tx.Exec(
      "UPDATE items SET title = ?, icon = ?, version = ?, updated_at = ?, updated_by = ?, "
      "details = ?, body = ?, rev = ?, ext = ? WHERE id = ?",
      {item.title, item.icon, item.version, item.updated_at, item.updated_by, item.details.dump(),
       item.body.dump(), item.rev, JsonText(item.ext), item.id});
}

}  // namespace korvalen::server
