/*
 * Compares the text before a URL's first colon, lower-cased, with four schemes: "HTTPS:x" passes,
 * while "//host/x" has no colon and is refused.
 */
#include "korvalen/host/app_config.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace korvalen::host {

bool IsExternalScheme(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

}  // namespace korvalen::host
