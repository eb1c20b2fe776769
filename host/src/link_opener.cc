/*
 * Decides whether a navigation opens outside the app, is dropped or stays, from the click's button
 * and modifiers and the URL's scheme.
 */
#include "korvalen/host/link_opener.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace korvalen::host {

bool IsExternalScheme(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

LinkDecision DecideNavigation(const Navigation& navigation) {
  bool primary_click =
      navigation.link_click && navigation.button == 1 && !navigation.alt && !navigation.meta;
  bool outward = navigation.new_window || navigation.ctrl || navigation.shift;
  if (primary_click && outward && IsExternalScheme(navigation.url)) {
    return LinkDecision::kOpenExternally;
  }
  // A ctrl-click on a javascript: URL stays, while a _blank file: link is dropped.
  return navigation.new_window ? LinkDecision::kDrop : LinkDecision::kStay;
}

}  // namespace korvalen::host
