// VTIMEZONE components for the zones calendar.ics uses, built from ICU's zone data, so readers
// place a series on the wall clock of its zone on both sides of every clock change.
#pragma once

#include <string>
#include <string_view>

#include "korvalen/time/instant.h"

namespace korvalen::data_export::internal {

// Appends the VTIMEZONE of IANA zone `zone` with every transition from a year before `from`
// on (so the first event there falls inside a described period), as folded CR LF lines.
// Appends nothing for a zone ICU does not know.
void AppendVTimezone(std::string& out, std::string_view zone, time::Millis from);

}  // namespace korvalen::data_export::internal
