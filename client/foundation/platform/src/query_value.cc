/*
 * Percent-encodes a string byte by byte for use as a URL query value, leaving only unreserved
 * characters as they are.
 */
#include "korvalen/platform/query_value.h"

#include <cctype>

namespace korvalen::platform {

std::string EncodeQueryValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  // Unsigned, because a negative char would be invalid for isalnum and as a kHex index.
  for (const unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High half first: '/' is 0x2F, giving "%2F".
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace korvalen::platform
