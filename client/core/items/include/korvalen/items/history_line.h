// The line a history row shows in a card's history panel and in the journal: its text key under
// "sec.history." with the values, and what a click on it opens (the other item of a link, the
// user of an ownership or access change).
#pragma once

#include <nlohmann/json.hpp>

namespace korvalen::items {

// `row` is one row of the Backend's `history`. Returns the row with "line" added:
// {key, values, valueKeys, suffix, opens, inTrash}. `valueKeys` names the values that are
// themselves text keys (a type name when the other item has no title, a level name); `suffix` is
// a second text ({key, values}) joined with " · " (an edit that set a status), or null; `opens` is
// {item: id}, {user: id} or null; `inTrash` marks a link row whose other item is in the trash.
nlohmann::json WithHistoryLine(nlohmann::json row);

}  // namespace korvalen::items
