// The link opener's rule: which navigations leave the app for the system's handler.
#pragma once

#include <string_view>

namespace korvalen::host {

struct Navigation {
  std::string_view url;
  bool new_window = false;  // the page asked for a new window (target "_blank", window.open)
  bool link_click = false;  // started by a click on a link
  int button = 0;           // 1 = primary
  bool ctrl = false, shift = false, alt = false, meta = false;
};

enum class LinkDecision {
  kStay,            // the web view navigates as usual
  kOpenExternally,  // handed to the system's default handler; the web view stays
  kDrop,            // ignored: the app never opens a second window
};

// A primary click without Meta or Alt on a link that opens a new window or is held with Ctrl or
// Shift leaves the app when its scheme is http, https, mailto or tel. Other new-window requests
// are dropped; everything else stays in the web view.
LinkDecision DecideNavigation(const Navigation& navigation);

// The schemes the link opener hands to the system.
bool IsExternalScheme(std::string_view url);

}  // namespace korvalen::host
