// Query strings built by the engine: every value is percent-encoded, so an id, a key or an
// address can never add a parameter or a filter of its own.
#pragma once

#include <string>
#include <string_view>

namespace korvalen::platform {

// RFC 3986 percent-encoding of one query value; unreserved characters stay as they are.
std::string EncodeQueryValue(std::string_view value);

}  // namespace korvalen::platform
