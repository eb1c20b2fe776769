// Absolute URLs as the map-link resolver sees them, parsed by libcurl's URL parser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvalen::host {

struct ParsedUrl {
  std::string text;    // the normalised address
  std::string scheme;  // lower case
  std::string host;    // lower case; empty when the address has none
  std::string path;    // "/" at least
  std::string query;   // without "?"; empty when absent
};

// Parses an absolute URL; nullopt when it is not one.
std::optional<ParsedUrl> ParseUrl(std::string_view text);

// Resolves `reference` against the absolute `base` (an absolute reference replaces it). On
// failure returns nullopt and sets `error` to the parser's description.
std::optional<ParsedUrl> ResolveUrl(std::string_view base, std::string_view reference,
                                    std::string* error);

// application/x-www-form-urlencoded decoding: "+" is a space, "%XX" a byte.
std::string FormDecode(std::string_view text);

}  // namespace korvalen::host
