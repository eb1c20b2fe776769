// Instants on the wire: ISO 8601 in UTC with milliseconds and a Z ("2026-12-16T05:41:17.123Z").
// Records keep timestamps as the strings they arrived as; rules that do arithmetic parse them here.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace korvalen::model {

using Instant = std::chrono::sys_time<std::chrono::milliseconds>;

// Parses "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM|+HHMM|-HHMM)"; a space may stand for
// the "T". Digits beyond milliseconds are truncated. Returns nullopt for anything else, including
// impossible dates ("2026-02-30"), offsets beyond ±18:00 or with 60 minutes or more, and times
// without a zone.
std::optional<Instant> ParseInstant(std::string_view text);

// The fixed-width wire form, always UTC with three fraction digits and a Z.
std::string FormatInstant(Instant instant);

}  // namespace korvalen::model
