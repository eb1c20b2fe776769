/*
 * Folds link rows into what a list shows: distinct neighbours per type for each item, or the
 * neighbours of a single item. Both functions skip entries that are not objects and return an
 * empty result when the input is not an array.
 */
#include "korvalen/items/neighbour_counts.h"

#include <map>
#include <set>

namespace korvalen::items {
namespace {

using nlohmann::json;

std::string Text(const json& row, const char* name) {
  auto it = row.find(name);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

json NeighbourCounts(const json& rows) {
  // item -> type -> neighbour ids: a neighbour linked twice (two kinds) counts once.
  std::map<std::string, std::map<std::string, std::set<std::string>>> seen;
  if (rows.is_array()) {
    for (const auto& row : rows) {
      if (!row.is_object()) continue;
      const std::string item = Text(row, "item_id");
      const std::string neighbour = Text(row, "neighbor_id");
      if (item.empty() || neighbour.empty()) continue;
      // The set drops repeated ids. A row without a type is still counted, under an empty type
      // name.
      seen[item][Text(row, "type")].insert(neighbour);
    }
  }
  json out = json::object();
  for (const auto& [item, types] : seen) {
    json counts = json::object();
    for (const auto& [type, ids] : types) counts[type] = ids.size();
    out[item] = std::move(counts);
  }
  return out;
}

json NeighbourList(const json& rows, const std::string& item_id) {
  json out = json::array();
  if (!rows.is_array()) return out;
  for (const auto& row : rows) {
    // Rows are not merged here, so a neighbour linked by two kinds is listed twice, once per kind.
    if (!row.is_object() || Text(row, "item_id") != item_id) continue;
    // Values are copied as they came, and an absent field becomes null.
    out.push_back({{"kind", row.value("kind", json())},
                   {"dir", row.value("dir", json())},
                   {"item",
                    {{"id", row.value("neighbor_id", json())},
                     {"title", row.value("title", json())},
                     {"type", row.value("type", json())}}}});
  }
  return out;
}

}  // namespace korvalen::items
