/*
 * Turns a `sort` argument into a ListOrder and rearranges a listing's rows in place with the
 * model's sorts. A bad argument throws during parsing, before any row is touched. SortListing
 * takes a section's sort from the preferences, works out the due summaries, sorts, and reports
 * that same sort, so the answer matches the order of the rows. When sections are sorted
 * separately, rows are first moved into groups and then joined again.
 */
#include "list_order.h"

#include <algorithm>
#include <map>
#include <utility>

#include "korvalen/model/item_type.h"
#include "korvalen/model/sort_items.h"
#include "korvalen/tasks/task_listing.h"
#include "operation_args.h"

namespace korvalen::client {
namespace {

using nlohmann::json;

json Applied(std::string_view section, const model::SortSpec& spec) {
  json fields = json::array();
  for (model::SortField field : model::SortFields(section))
    fields.push_back(model::ToString(field));
  return {{"field", model::ToString(spec.field)},
          {"dir", model::ToString(spec.dir)},
          {"fields", std::move(fields)}};
}

}  // namespace

ListOrder ParseListOrder(const json& args) {
  if (!args.contains("sort") || args["sort"].is_null()) return {};
  const std::string sort = StringArg(args, "sort");
  if (sort == "each") return {ListOrder::Kind::kEach, {}};
  if (std::ranges::find(model::kBaseTypes, sort) == model::kBaseTypes.end()) throw BadArg{"sort"};
  return {ListOrder::Kind::kSection, sort};
}

json SortListing(std::vector<model::ItemRow>& rows, const ListOrder& order, const json& prefs,
                 const tasks::TaskFactsById& tasks) {
  json applied = json::object();
  if (order.kind == ListOrder::Kind::kAsListed) return applied;
  if (order.kind == ListOrder::Kind::kSection) {
    const model::SortSpec spec = model::SortFromPrefs(order.section, prefs);
    // Worked out before `rows` is moved into the sort, because a moved-from vector has no
    // dependable content to read.
    const auto dues = tasks::UrgencyDues(rows, tasks);
    rows = model::SortItems(order.section, std::move(rows), spec, nullptr, dues);
    applied[order.section] = Applied(order.section, spec);
    return applied;
  }
  // Most listings hold one section or a few: move the rows into one group per section.
  std::vector<std::pair<std::string, std::vector<model::ItemRow>>> sections;
  std::map<std::string, std::size_t, std::less<>> index_of;
  for (model::ItemRow& row : rows) {
    const std::string_view family = model::FamilyOf(row.type);
    // A new family gets the next free position: rows of type note, task, note_folder and file give
    // note 0, task 1 and file 2, with the folder joining group 0.
    auto [at, added] = index_of.try_emplace(std::string(family), sections.size());
    if (added) sections.emplace_back(std::string(family), std::vector<model::ItemRow>{});
    sections[at->second].second.push_back(std::move(row));
  }
  // The moved-from rows are still elements; without this the sorted ones would be appended behind
  // them.
  rows.clear();
  for (auto& [section, members] : sections) {
    const model::SortSpec spec = model::SortFromPrefs(section, prefs);
    const auto dues = tasks::UrgencyDues(members, tasks);
    members = model::SortItems(section, std::move(members), spec, nullptr, dues);
    std::move(members.begin(), members.end(), std::back_inserter(rows));
    applied[section] = Applied(section, spec);
  }
  return applied;
}

}  // namespace korvalen::client
