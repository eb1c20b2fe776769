// The relation rules of every pair of item types as one table, for the page: it draws add menus,
// neighbour groups and drop dialogs while rendering, so it asks once (`relations.rules`) and looks
// pairs up instead of keeping rules of its own.
#pragma once

#include <nlohmann/json.hpp>

namespace korvalen::client {

// {collections: {<collection type>: <member type>}, pairs: {<a>: {<b>: rule | null}}} over the base
// and collection types. A rule is what attaching an item of type a to one of type b makes:
// {kind, from ("a" or "b": the end stored as from_id), editable ("a", "b" or "either": the end the
// user must be able to edit), seen: {kind, dir} (how the a item shows among b's neighbours)}; null
// when the two types cannot be linked.
nlohmann::json RelationTable();

}  // namespace korvalen::client
