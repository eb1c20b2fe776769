// One event of a subscribed calendar, built from the VEVENTs that share its UID.
#pragma once

#include <libical/ical.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvalen/server/feeds/ical_parse.h"

namespace korvalen::server::feeds::internal {

// The most stored changes of single occurrences one event keeps; later ones are left out.
inline constexpr std::size_t kMaxExceptions = 2000;

// The event of `uid` from its `master` VEVENT (the one without RECURRENCE-ID; null when the feed
// has none, then the first instance stands alone) and the `instances` that change single
// occurrences. Floating times are read in `default_zone`. nullopt when it has no usable start.
std::optional<ParsedEvent> BuildEvent(std::string uid, icalcomponent* master,
                                      const std::vector<icalcomponent*>& instances,
                                      std::string_view default_zone);

}  // namespace korvalen::server::feeds::internal
