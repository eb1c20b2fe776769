/*
 * Builds the table by asking the model's link rules about each ordered pair of base and collection
 * types, so two different types are looked at once from each end. EditableEnd tries the access
 * check with editor rights on one end at a time, and RelationTable puts its answer beside the
 * kind, the stored direction and the neighbour view. No state is kept between calls.
 */
#include "relation_table.h"

#include <array>
#include <string>

#include "korvalen/model/item_type.h"
#include "korvalen/model/relation_rules.h"

namespace korvalen::client {
namespace {

using model::AccessLevel;
using nlohmann::json;

// Asks the link check itself which end needs rights, so the table cannot drift from it.
std::string EditableEnd(std::string_view a, std::string_view b) {
  // A task on a project is refused with only a as editor and allowed with only b, which gives "b".
  const bool a_alone = model::CheckLink(a, AccessLevel::kEditor, b, AccessLevel::kReader).allowed();
  const bool b_alone = model::CheckLink(a, AccessLevel::kReader, b, AccessLevel::kEditor).allowed();
  if (a_alone && b_alone) return "either";
  return a_alone ? "a" : "b";
}

}  // namespace

json RelationTable() {
  std::vector<std::string_view> types(model::kBaseTypes.begin(), model::kBaseTypes.end());
  types.insert(types.end(), model::kCollectionTypes.begin(), model::kCollectionTypes.end());
  json collections = json::object();
  for (std::string_view collection : model::kCollectionTypes) {
    collections[std::string(collection)] = std::string(*model::MemberTypeOf(collection));
  }
  json pairs = json::object();
  for (std::string_view a : types) {
    json row = json::object();
    for (std::string_view b : types) {
      const std::optional<model::PairLink> link = model::PairRelation(a, b);
      // The arguments are swapped because b is the end whose neighbours are listed and a is the
      // item seen there.
      const std::optional<model::NeighbourLink> seen = model::NeighbourRelation(b, a);
      if (!link || !seen) {
        row[std::string(b)] = nullptr;
        continue;
      }
      row[std::string(b)] = {
          {"kind", std::string(link->kind)},
          {"from", link->a_is_from ? "a" : "b"},
          {"editable", EditableEnd(a, b)},
          {"seen", {{"kind", std::string(seen->kind)}, {"dir", model::ToString(seen->dir)}}}};
    }
    pairs[std::string(a)] = std::move(row);
  }
  return {{"collections", collections}, {"pairs", pairs}};
}

}  // namespace korvalen::client
