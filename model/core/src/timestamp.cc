/*
 * Turns date-times with a zone into UTC instants and back. ParseInstant walks the text once, left
 * to right, with a position that the two small readers advance only on success; it then checks
 * ranges and subtracts the zone offset. Text that does not fit gives nullopt. FormatInstant writes
 * a single UTC form with milliseconds.
 */
#include "korvalen/model/timestamp.h"

#include <cstdio>

namespace korvalen::model {
namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// Reads exactly `count` digits at `pos`; advances `pos`.
bool ReadDigits(std::string_view text, std::size_t& pos, int count, int& out) {
  // The length check keeps the loop inside the text. On a later failure out may hold a partial
  // number, so callers must drop it.
  if (pos + count > text.size()) return false;
  out = 0;
  for (int i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  pos += count;
  return true;
}

bool Expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

std::optional<Instant> ParseInstant(std::string_view text) {
  std::size_t pos = 0;
  int year, month, day, hour, minute, second;
  if (!ReadDigits(text, pos, 4, year) || !Expect(text, pos, '-') ||
      !ReadDigits(text, pos, 2, month) || !Expect(text, pos, '-') ||
      !ReadDigits(text, pos, 2, day)) {
    return std::nullopt;
  }
  if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' '))
    return std::nullopt;
  ++pos;
  if (!ReadDigits(text, pos, 2, hour) || !Expect(text, pos, ':') ||
      !ReadDigits(text, pos, 2, minute) || !Expect(text, pos, ':') ||
      !ReadDigits(text, pos, 2, second)) {
    return std::nullopt;
  }
  int millis = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    int digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Digits past the third are counted but dropped, so ".1234567" gives 123; the loop below
      // pads ".5" to 500.
      if (digits < 3) millis = millis * 10 + (text[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0) return std::nullopt;
    for (; digits < 3; ++digits) millis *= 10;
  }
  minutes offset{0};
  if (pos >= text.size()) return std::nullopt;
  if (text[pos] == 'Z' || text[pos] == 'z') {
    ++pos;
  } else if (text[pos] == '+' || text[pos] == '-') {
    const int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    int offset_hours, offset_minutes;
    if (!ReadDigits(text, pos, 2, offset_hours)) return std::nullopt;
    if (pos < text.size() && text[pos] == ':') ++pos;
    if (!ReadDigits(text, pos, 2, offset_minutes)) return std::nullopt;
    // Real zones stay within ±14:00; ISO 8601 and the stores allow up to ±18:00.
    if (offset_minutes > 59 || offset_hours * 60 + offset_minutes > 18 * 60) return std::nullopt;
    // The sign covers hours and minutes together: "-03:30" becomes -210 minutes.
    offset = sign * (hours(offset_hours) + minutes(offset_minutes));
  } else {
    return std::nullopt;
  }
  // Trailing text is refused here. Second 60 passes and carries over in the sum below, so 23:59:60
  // becomes midnight of the next day.
  if (pos != text.size() || hour > 23 || minute > 59 || second > 60) return std::nullopt;

  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // Has to come before sys_days, which would turn 2026-02-30 into March 2 instead of failing.
  if (!date.ok()) return std::nullopt;
  const auto midnight = std::chrono::sys_days(date);
  return Instant(midnight + hours(hour) + minutes(minute) + seconds(second) + milliseconds(millis) -
                 offset);
}

std::string FormatInstant(Instant instant) {
  // floor rounds towards the past, so instants before 1970 keep a non-negative time of day: -1 ms
  // is 1969-12-31 at 23:59:59.999.
  const auto day_start = std::chrono::floor<days>(instant);
  const std::chrono::year_month_day date(day_start);
  const std::chrono::hh_mm_ss time(instant - day_start);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
                static_cast<int>(time.subseconds().count()));
  return buffer;
}

}  // namespace korvalen::model
