// What the rows of a list show about their neighbours, folded from the Backend's `neighbors`
// rows ({item_id, neighbor_id, type, kind, dir, title}).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace korvalen::items {

// {item id: {type: number of distinct neighbours of that type}}.
nlohmann::json NeighbourCounts(const nlohmann::json& rows);

// The neighbours of `item_id` as [{kind, dir, item: {id, title, type}}], in the rows' order.
nlohmann::json NeighbourList(const nlohmann::json& rows, const std::string& item_id);

}  // namespace korvalen::items
