/*
 * Decides which of the asked items a user may see, checks id arguments, and reads JSON stored as
 * text. A typical read passes its ids through IdList, fetches the rows with VisibleItemRows, which
 * applies access in SQL and the trash period in code, and turns a stored column into an object
 * with ParseStoredObject or ReadStoredObject. Both of these rest on ReadObject, which tries the
 * fast parser first and falls back to the slower one.
 */
#include "sync/read_support.h"

#include <algorithm>

#include <simdjson.h>

#include "korvalen/model/bounded_json.h"
#include "korvalen/model/trash_entry.h"
#include "korvalen/view/list_query.h"

namespace korvalen::server {
namespace {

// Copies the element and everything below it, so the result no longer depends on the parser's
// buffers.
nlohmann::json ToJson(simdjson::dom::element element) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::OBJECT: {
      nlohmann::json object = nlohmann::json::object();
      // A repeated key keeps its last value, as nlohmann's parser does.
      for (const auto field : simdjson::dom::object(element)) {
        object[std::string(field.key)] = ToJson(field.value);
      }
      return object;
    }
    case element_type::ARRAY: {
      nlohmann::json array = nlohmann::json::array();
      for (const simdjson::dom::element item : simdjson::dom::array(element)) {
        array.push_back(ToJson(item));
      }
      return array;
    }
    case element_type::STRING:
      return std::string(std::string_view(element));
    case element_type::INT64:
      return int64_t(element);
    // simdjson reports this type only for whole numbers above the signed 64-bit maximum; smaller
    // ones arrive as INT64.
    case element_type::UINT64:
      return uint64_t(element);
    case element_type::DOUBLE:
      return double(element);
    case element_type::BOOL:
      return bool(element);
    case element_type::NULL_VALUE:
      break;
  }
  return nullptr;
}

// Whether `text` holds a JSON object with members; if so and `value` is given, the object goes
// there. Listings and the bundle read one object for every item, and simdjson finds their
// structure several times faster than nlohmann's own parser; texts it turns down (numbers past
// 64 bits, very deep nesting) take nlohmann's parser, whose reading stays the rule.
bool ReadObject(const std::string& text, nlohmann::json* value) {
  // Keeping one parser per thread reuses its buffers between calls. `root` points into them and is
  // valid only until the next parse on this thread, so it must be converted before returning and
  // never kept.
  thread_local simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(text).get(root) == simdjson::SUCCESS) {
    // Valid JSON that is no object, or is "{}", is a final answer and does not go to the second
    // parser. `value` is left untouched on each false return, which the callers rely on for their
    // default.
    if (!root.is_object() || simdjson::dom::object(root).size() == 0) return false;
    if (value) *value = ToJson(root);
    return true;
  }
  auto parsed = model::ReadStoredJson(text);
  if (!parsed.is_object() || parsed.empty()) return false;
  if (value) *value = std::move(parsed);
  return true;
}

}  // namespace

// Several access rows for one item count as the strongest of them. A trashed item passes only at
// level 4, so people it was shared with lose it at once. The parameters must follow the order of
// the question marks: the user first, then the ids.
Rows VisibleItemRows(Tx& tx, std::string_view user_id, model::Instant now,
                     const std::vector<std::string>& ids, std::string_view columns) {
  // Without ids the query would hold an empty IN list, which is not valid in standard SQL.
  if (ids.empty()) return {};
  Params params = {std::string(user_id)};
  for (const auto& id : ids) params.emplace_back(id);
  Rows rows = tx.Query(
      "SELECT i.id, i.trashed_at, " + std::string(columns) +
          " FROM (SELECT item_id, MAX(level) AS level FROM item_access WHERE user_id = ? AND "
          "state IN ('owner', 'accepted') AND item_id IN (" +
          Placeholders(ids.size()) +
          ") GROUP BY item_id) l JOIN items i ON i.id = l.item_id "
          "WHERE i.trashed_at IS NULL OR l.level = 4",
      params);
  // Column 1 is trashed_at; the caller's own columns start at index 2.
  std::erase_if(rows, [&](const Row& r) { return !TrashKept(r.Opt(1), now); });
  return rows;
}

std::string Placeholders(size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) text += i == 0 ? "?" : ", ?";
  return text;
}

// The limit applies before repeats are removed, so a list over `max` fails even if it names few
// distinct ids. One bad entry rejects the whole list. The first appearance sets the order: a, b, a
// gives a, b.
Result<std::vector<std::string>> IdList(const nlohmann::json& args, const char* name, size_t max) {
  std::vector<std::string> ids;
  const auto it = args.find(name);
  if (it == args.end() || it->is_null()) return ids;
  if (!it->is_array() || it->size() > max) return Status("BAD_ARG", name);
  for (const auto& id : *it) {
    if (!id.is_string() || !view::IsUuid(id.get_ref<const std::string&>())) {
      return Status("BAD_ARG", name);
    }
    const auto& text = id.get_ref<const std::string&>();
    if (std::find(ids.begin(), ids.end(), text) == ids.end()) ids.push_back(text);
  }
  return ids;
}

bool TrashKept(const std::optional<std::string>& trashed_at, model::Instant now) {
  if (!trashed_at) return true;
  return model::TrashDaysLeft({.revoked_at = *trashed_at}, now) > 0;
}

nlohmann::json Nullable(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

nlohmann::json ParseStoredObject(const std::optional<std::string>& text) {
  nlohmann::json value = nlohmann::json::object();
  if (text) ReadObject(*text, &value);
  return value;
}

// Without `parse` the text is still checked, but no object is built, which saves the costly part
// when an answer only copies the text.
StoredObject ReadStoredObject(const std::optional<std::string>& text, bool parse) {
  StoredObject stored;
  if (text && ReadObject(*text, parse ? &stored.value : nullptr)) stored.text = *text;
  return stored;
}

}  // namespace korvalen::server
