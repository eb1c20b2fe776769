// Reading JSON that came from outside the process: a request body, a realtime frame, a server's
// answer, a stored value. The bounds are enforced while the text is parsed, so a value past them
// is never built: a document nested 100 000 deep is refused at depth 65, long before building,
// copying or destroying it could run out of stack or memory.
#pragma once

#include <cstddef>
#include <limits>
#include <string_view>

#include <nlohmann/json.hpp>

#include "korvalen/model/status.h"

namespace korvalen::model {

struct JsonBounds {
  std::size_t max_depth = 64;  // arrays and objects inside each other; the outermost is 1
  // Elements of one array or members of one object.
  std::size_t max_entries = std::numeric_limits<std::size_t>::max();
  // Values in the whole text: the root, every element and every member's value.
  std::size_t max_values = std::numeric_limits<std::size_t>::max();
};

// What one message from a peer may hold: a request body, a header carrying JSON, a realtime
// frame, an answer of an outside service. Procedures take at most a few thousand entries in a
// list; the body and frame size limits bound the text itself.
inline constexpr JsonBounds kMessageBounds{
    .max_depth = 64, .max_entries = 10'000, .max_values = 100'000};

// Depth alone: for JSON this system wrote itself (stored values read back) and for answers that
// are large by nature (a whole account's bundle), whose size the transport bounds.
inline constexpr JsonBounds kDepthBounds{.max_depth = 64};

// Parses `text` as exactly one JSON value (white space around it allowed, nothing else: a NUL
// byte anywhere is refused). On failure returns "BAD_JSON:depth" (nested deeper than the bounds
// allow), "BAD_JSON:size" (an array, an object or the whole text holds more than allowed) or
// "BAD_JSON:syntax" (not JSON, or invalid UTF-8 in a string).
Result<nlohmann::json> ParseBoundedJson(std::string_view text, const JsonBounds& bounds);

// JSON this system stored itself, read back within kDepthBounds: the value, or null when the
// stored text is not JSON (or passes the bounds) after all.
nlohmann::json ReadStoredJson(std::string_view text);

}  // namespace korvalen::model
