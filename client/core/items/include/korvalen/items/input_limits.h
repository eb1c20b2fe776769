// How long the text of each kind of field may grow, in UTF-16 code units (what the web view's text
// fields count), and when a field starts showing its length against the limit. The page reads the
// table from the engine so every form stops at the same lengths the Backend accepts.
#pragma once

#include <nlohmann/json.hpp>

namespace korvalen::items {

// {fields: {title: 300, listRow: 500, comment: 10000, ...}, showCountWithin: 10}.
nlohmann::json InputLimits();

}  // namespace korvalen::items
