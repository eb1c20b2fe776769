// Text measures that the server, the engine and the planning rules must agree on. Lengths
// count UTF-16 code units, what the web view's text fields count, never bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace korvalen::model {

// The longest title of an item, in UTF-16 code units.
inline constexpr std::size_t kMaxTitleLength = 300;

// Length in UTF-16 code units of valid UTF-8 text; nullopt when the text is not valid UTF-8.
std::optional<std::size_t> Utf16Length(std::string_view utf8);

}  // namespace korvalen::model
