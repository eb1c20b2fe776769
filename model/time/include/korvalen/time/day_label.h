// The day headers of the event list: how many whole local days an entry lies ahead of today, as
// the text key, its count and the colour role the header is drawn in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "korvalen/time/instant.h"
#include "korvalen/time/zone.h"

namespace korvalen::time {

struct DayLabel {
  std::string key;    // "sec.events.rel.today", ...; plural keys without their suffix
  int count = 0;      // the number the plural key counts; 0 for today, tomorrow, afterTomorrow
  std::string color;  // "error" (today), "warning" (tomorrow), else "primary"

  friend bool operator==(const DayLabel&, const DayLabel&) = default;
};

// The label of the entry at `at` (a wire instant) seen at `now` in the viewer's zone, from the
// number d of whole local days between today and the entry's day: 0-2 today, tomorrow, the day
// after; 3-6 in d days; 7-27 in floor(d/7) weeks; 28-364 in floor(d/30) months, at least one;
// from 365 in floor(d/365) years. nullopt for a past day or a text that is not an instant.
std::optional<DayLabel> RelativeDayLabel(std::string_view at, Millis now, const Zone& viewer);

}  // namespace korvalen::time
