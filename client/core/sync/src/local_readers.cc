/*
 * Answers read calls on the device, as JSON, from the merged copy, a stored body or a stored
 * thread. The functions keep no state: the caller passes in the data, the user and the current
 * time as needed. ThreadLocal also takes the outbox, because it lays queued messages over the
 * stored thread itself. JSON null stands for a card, body or session that is not there.
 */
#include "korvalen/sync/local_readers.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>

#include "korvalen/lists/list_rows.h"
#include "korvalen/model/item_type.h"
#include "korvalen/model/json_parse.h"
#include "korvalen/model/trash_entry.h"
#include "korvalen/view/card_evaluation.h"
#include "korvalen/view/list_evaluation.h"

namespace korvalen::sync {

using nlohmann::json;

Result<json> ListLocal(const model::CoreSnapshot& merged, const json& args,
                       const std::string& user_id, model::Instant now) {
  Result<view::ListQuery> query = view::ParseListQuery(args);
  if (!query.ok()) return query.status();
  model::Listing listing = view::EvaluateListing(merged, *query, user_id, now);
  return json{{"items", listing.items}, {"held", listing.held}};
}

json CardLocal(const model::CoreSnapshot& merged, const json& body, const std::string& id,
               const std::string& user_id, model::Instant now) {
  // A body that is not an object or does not parse is dropped, and the card is built from the
  // merged copy alone.
  std::optional<model::ItemBody> stored;
  if (body.is_object()) {
    Result<model::ItemBody> parsed = model::ParseJson<model::ItemBody>(body);
    if (parsed.ok()) stored = std::move(*parsed);
  }
  std::optional<model::ItemCard> card =
      view::BuildCard(merged, stored ? &*stored : nullptr, id, user_id, now);
  return card ? json(*card) : json();
}

json BriefsLocal(const model::CoreSnapshot& merged, const std::vector<std::string>& ids) {
  json out(json::value_t::array);
  // The keys are views into `ids`, which outlives the map. Positions are kept per id so that
  // repeats work: for x, y, x one row fills slots 0 and 2, and slot 1 stays null if y is not
  // found.
  std::unordered_map<std::string_view, std::vector<size_t>> wanted;
  for (size_t i = 0; i < ids.size(); ++i) {
    out.push_back(nullptr);
    wanted[ids[i]].push_back(i);
  }
  // One pass over the rows: a screen asks for a handful of ids among many thousand items.
  auto take = [&](const model::ItemRow& row) {
    auto it = wanted.find(row.id);
    // A row of an unlisted type leaves its slot null, just like an unknown id.
    if (it == wanted.end() || !model::IsListedType(row.type)) return;
    const json brief = {{"id", row.id},
                        {"type", row.type},
                        {"title", row.title ? json(*row.title) : json()}};
    for (size_t i : it->second) out[i] = brief;
  };
  for (const auto& row : merged.core) take(row);
  if (merged.trashCore) {
    for (const auto& row : *merged.trashCore) take(row);
  }
  return out;
}

// A row in core is enough. A trashed item needs both a row in trashCore and an entry in trash with
// days left, so it stops being readable when its time runs out even if the row is still in the
// copy.
bool ReadableLocal(const model::CoreSnapshot& merged, const std::string& id, model::Instant now) {
  for (const auto& row : merged.core) {
    if (row.id == id) return true;
  }
  if (!merged.trashCore || !merged.trash) return false;
  const bool in_trash_rows = std::any_of(merged.trashCore->begin(), merged.trashCore->end(),
                                         [&](const model::ItemRow& row) { return row.id == id; });
  if (!in_trash_rows) return false;
  for (const auto& entry : *merged.trash) {
    if (entry.id == id) return model::TrashDaysLeft(entry, now) > 0;
  }
  return false;
}

json DetailsLocal(const json& body, const std::vector<std::string>& columns) {
  if (!body.is_object()) return nullptr;
  // value() falls back only when the key is absent; a stored null comes through as null, hence the
  // is_object check below.
  const json details = body.value("details", json::object());
  if (columns.empty()) return details;
  json out = json::object();
  for (const auto& column : columns) {
    // A column the details lack is still put in the answer, as null, so the answer has each key
    // that was asked for.
    out[column] = details.is_object() && details.contains(column) ? details[column] : json();
  }
  return out;
}

json ListRowsLocal(const json& body) {
  if (!body.is_object()) return nullptr;
  const json details = body.value("details", json::object());
  const json rows = details.is_object() ? details.value("rows", json()) : json();
  // A body without a version counts as version 1.
  return {{"rows", lists::ReadListRows(rows)}, {"version", body.value("version", int64_t{1})}};
}

json ThreadLocal(const json& stored, const Outbox& outbox, const std::string& anchor) {
  json rows = stored.is_array() ? stored : json::array();
  // The stored ids keep a message from showing twice when the thread already has it while its
  // group is still in the outbox.
  std::set<std::string> present;
  for (const auto& row : rows) {
    if (row.is_object() && row.contains("id") && row["id"].is_string())
      present.insert(row["id"].get<std::string>());
  }
  std::set<std::string> deleted;
  for (const auto& group : outbox.groups()) {
    if (!group.msg || group.msg->anchor != anchor) continue;
    // Relies on message groups having ids of the form "msg:" plus the message id; substr throws if
    // the id is shorter than four characters.
    const std::string message_id = group.id.substr(4);  // after "msg:"
    for (const auto& op : group.ops) {
      // Only noted here and removed at the end, since a message both written and deleted in the
      // queue is still appended below.
      if (op.fn == "delete_message") deleted.insert(message_id);
    }
    if (!group.msg->body.is_null() && !present.contains(message_id)) {
      rows.push_back({{"id", message_id},
                      {"body", group.msg->body},
                      {"reply_to", group.msg->reply_to ? json(*group.msg->reply_to) : json()},
                      {"created_at", group.msg->at},
                      {"created_by", group.msg->by},
                      {"pending", true}});
      present.insert(message_id);
    }
  }
  json out = json::array();
  for (auto& row : rows) {
    // A row without a string id cannot match a deletion and is kept.
    const bool gone = row.is_object() && row.contains("id") && row["id"].is_string() &&
                      deleted.contains(row["id"].get<std::string>());
    if (!gone) out.push_back(std::move(row));
  }
  return out;
}

json SessionLocal(const model::CoreSnapshot& merged, model::Instant now, const time::Zone& device) {
  if (!merged.session) return nullptr;
  return view::SummarizeSession(merged, now, device);
}

// Lists who created or last updated the asked items, each person once and in order of user id,
// because a set collects them. Names come from the access rows; a person without a name there goes
// into `unnamed` instead of the answer. That set is added to, not cleared, so the caller may
// gather over several calls.
json PeopleLocal(const model::CoreSnapshot& merged, const std::vector<std::string>& ids,
                 const std::string& user_id, std::set<std::string>& unnamed) {
  const std::set<std::string> wanted(ids.begin(), ids.end());
  std::set<std::string> people;
  auto collect = [&](const model::ItemRow& row) {
    if (!wanted.contains(row.id)) return;
    if (row.created_by) people.insert(*row.created_by);
    if (row.updated_by) people.insert(*row.updated_by);
  };
  for (const auto& row : merged.core) collect(row);
  if (merged.trashCore) {
    for (const auto& row : *merged.trashCore) collect(row);
  }
  std::map<std::string, std::string> names;
  for (const auto& access : merged.access) {
    // emplace keeps the first name found when a person has several access rows.
    if (access.name && people.contains(access.user_id)) names.emplace(access.user_id, *access.name);
  }
  json rows = json::array();
  for (const auto& person : people) {
    auto name = names.find(person);
    if (name == names.end()) {
      unnamed.insert(person);
      continue;
    }
    rows.push_back({{"user_id", person}, {"name", name->second}, {"is_me", person == user_id}});
  }
  return rows;
}

}  // namespace korvalen::sync
