// The order of a listing's rows. Screens show rows in the order of their section (its sort
// preference "<section>.sortField"/"<section>.sortDir", else its default), and the engine answers
// them in that order with the model's sorts, so no screen sorts rows itself.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvalen/model/item_row.h"
#include "korvalen/tasks/task_listing.h"

namespace korvalen::client {

// What the `sort` argument of `items.list` asks for.
struct ListOrder {
  enum class Kind {
    kAsListed,  // no `sort`: the rows as the listing gives them
    kEach,      // "each": every section's rows in that section's own order
    kSection,   // a section (base item type): every row in that section's order
  };
  Kind kind = Kind::kAsListed;
  std::string section;  // kSection only
};

// Reads `args["sort"]`: absent or null, "each", or a base item type. Throws BadArg{"sort"} for
// anything else.
ListOrder ParseListOrder(const nlohmann::json& args);

// Rearranges `rows` as `order` asks, each section by its sort in `prefs` (the preference data, an
// object or null); tasks sort by their due summaries in `tasks`. For kEach the rows of one
// section (a type and its collection type) stay in that order and the sections follow one
// another in the order of their first row. Answers the sorts
// applied, {<section>: {field, dir, fields}} with `fields` the ones the section's sort menu offers;
// for kSection that section even when no row is listed, for kAsListed nothing.
nlohmann::json SortListing(std::vector<model::ItemRow>& rows, const ListOrder& order,
                           const nlohmann::json& prefs, const tasks::TaskFactsById& tasks = {});

}  // namespace korvalen::client
