// Shaping a listing's rows before they are shown: held counters split off, chats dropped while they
// are switched off, rows arranged by parent within their family, events filtered by calendar, and
// the order of the sections.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korvalen/model/item_row.h"

namespace korvalen::model {

// The rows of a listing that are items, and per type the number of rows the filters withheld.
struct Listing {
  std::vector<ItemRow> items;
  std::map<std::string, std::int64_t> held;
};

// Splits a listing: a row without `id` is a held counter {type, details: {held: n}}, never an item
// (counters of one type add up; a counter without a number counts 0). Rows and counters of chat
// types are dropped while chats are switched off.
Listing SplitListing(std::vector<ItemRow> rows);

// Drops the rows whose types this build does not list (chats while they are switched off).
std::vector<ItemRow> DropUnlistedRows(std::vector<ItemRow> rows);

// For each parent id, the rows listed under it: a row goes under each of its `parents` whose family
// equals the row's own family. The pointers refer to `rows`, which must outlive the map.
using ChildrenByParent = std::unordered_map<std::string, std::vector<const ItemRow*>>;
ChildrenByParent ChildrenOf(std::span<const ItemRow> rows);

// The rows with no parent of their own family inside `rows`, in their order.
std::vector<ItemRow> TopLevelRows(std::span<const ItemRow> rows);

// The calendar filter of an event: with nothing switched off every event passes; else its calendars
// are restricted to the known ones and it passes when one of them is on. An event in no known
// calendar passes unless the pseudo-calendar "none" is switched off.
bool PassesCalendarFilter(std::span<const std::string> event_calendars,
                          const std::set<std::string, std::less<>>& switched_off,
                          const std::set<std::string, std::less<>>& known);

// The fixed order of the sections: inbox, task, event, list, note, folder, file, project, space,
// place, contact, chat, mail, tag, message; without chat while chats are switched off.
std::vector<std::string_view> DefaultSections();

// `sections` in the user's order: inbox first, then the sections in the order of `user_order`, then
// those missing from it in their original order. Names in `user_order` that are not sections, and
// repeats, are ignored.
std::vector<std::string> OrderSections(std::span<const std::string> user_order,
                                       std::span<const std::string> sections);

}  // namespace korvalen::model
