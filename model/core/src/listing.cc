/*
 * Turns flat item rows into what a list shows: items apart from held counters, parent and child
 * links, calendar filtering and section order. Nesting is decided by type family, so a note sits
 * under a note folder but not under a project. ChildrenOf and TopLevelRows apply the same family
 * rule, yet only the latter asks whether the parent is itself among the rows.
 */
#include "korvalen/model/listing.h"

#include <algorithm>
#include <unordered_set>

namespace korvalen::model {
namespace {

bool HasParentOfOwnFamily(const ItemRow& row, const std::unordered_set<std::string_view>& ids) {
  const auto family = FamilyOf(row.type);
  return std::any_of(row.parents.begin(), row.parents.end(), [&](const ParentRef& parent) {
    return FamilyOf(parent.type) == family && ids.contains(parent.id);
  });
}

// A missing counter and one that is not a number both count as 0.
std::int64_t HeldCount(const nlohmann::json& details) {
  const auto it = details.find("held");
  if (it == details.end() || !it->is_number()) return 0;
  return it->get<std::int64_t>();
}

}  // namespace

Listing SplitListing(std::vector<ItemRow> rows) {
  Listing listing;
  listing.items.reserve(rows.size());
  for (auto& row : rows) {
    // The type is tested before the id, so counters of unlisted types are dropped along with their
    // items.
    if (!IsListedType(row.type)) continue;
    if (row.id.empty()) {
      // Counters of one type add up: two note rows holding 3 and 2 give 5. The lookup creates the
      // entry, so a type whose counter is 0 still appears in held.
      listing.held[row.type] += HeldCount(row.details);
    } else {
      listing.items.push_back(std::move(row));
    }
  }
  return listing;
}

std::vector<ItemRow> DropUnlistedRows(std::vector<ItemRow> rows) {
  std::erase_if(rows, [](const ItemRow& row) { return !IsListedType(row.type); });
  return rows;
}

// The result points into rows, so the caller must keep that storage alive and unmoved. A row with
// two parents of its family is filed under both, and a parent id gets an entry even if no such row
// was given.
ChildrenByParent ChildrenOf(std::span<const ItemRow> rows) {
  ChildrenByParent children;
  for (const auto& row : rows) {
    const auto family = FamilyOf(row.type);
    for (const auto& parent : row.parents)
      if (FamilyOf(parent.type) == family) children[parent.id].push_back(&row);
  }
  return children;
}

// A row whose family parent is absent from the list comes out at the top, so it stays reachable.
std::vector<ItemRow> TopLevelRows(std::span<const ItemRow> rows) {
  std::unordered_set<std::string_view> ids;
  ids.reserve(rows.size());
  for (const auto& row : rows) ids.insert(row.id);
  std::vector<ItemRow> top;
  for (const auto& row : rows)
    if (!HasParentOfOwnFamily(row, ids)) top.push_back(row);
  return top;
}

// One known calendar left on is enough to pass. With work switched off, an event in work and an
// unknown calendar fails, since the unknown one is skipped. Events in no known calendar are
// governed by the entry none instead.
bool PassesCalendarFilter(std::span<const std::string> event_calendars,
                          const std::set<std::string, std::less<>>& switched_off,
                          const std::set<std::string, std::less<>>& known) {
  if (switched_off.empty()) return true;
  bool in_known_calendar = false;
  for (const auto& calendar : event_calendars) {
    if (!known.contains(calendar)) continue;
    in_known_calendar = true;
    if (!switched_off.contains(calendar)) return true;
  }
  return !in_known_calendar && !switched_off.contains("none");
}

std::vector<std::string_view> DefaultSections() {
  constexpr std::string_view kOrder[] = {"inbox",   "task", "event",   "list",  "note",
                                         "folder",  "file", "project", "space", "place",
                                         "contact", "chat", "mail",    "tag",   "message"};
  // The views refer to string literals, so they stay valid after the local array is gone.
  std::vector<std::string_view> sections;
  for (const auto section : kOrder)
    if (IsListedType(section)) sections.push_back(section);
  return sections;
}

std::vector<std::string> OrderSections(std::span<const std::string> user_order,
                                       std::span<const std::string> sections) {
  constexpr std::string_view kInbox = "inbox";
  std::vector<std::string> ordered;
  // Holds views of the input strings, not of those in ordered, which may move as that vector
  // grows.
  std::unordered_set<std::string_view> placed;
  const auto place = [&](const std::string& section) {
    if (placed.insert(section).second) ordered.push_back(section);
  };
  const auto is_section = [&](const std::string& name) {
    return std::find(sections.begin(), sections.end(), name) != sections.end();
  };
  for (const auto& section : sections)
    if (section == kInbox) place(section);
  for (const auto& name : user_order)
    if (is_section(name)) place(name);
  for (const auto& section : sections) place(section);
  return ordered;
}

}  // namespace korvalen::model
