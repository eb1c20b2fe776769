// Text measures that the server, the engine and the planning rules must agree on. Lengths
// count UTF-16 code units, what the web view's text fields count, never bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvalen::model {

// The longest title of an item, in UTF-16 code units.
inline constexpr std::size_t kMaxTitleLength = 300;

// Length in UTF-16 code units of valid UTF-8 text; nullopt when the text is not valid UTF-8.
std::optional<std::size_t> Utf16Length(std::string_view utf8);

// Text from outside made fit to store: every byte sequence that is not valid UTF-8 becomes
// U+FFFD, and the result is cut to at most `max_units` UTF-16 code units between characters
// (a surrogate pair is never split).
std::string CleanUtf8(std::string_view text, std::size_t max_units);

}  // namespace korvalen::model
