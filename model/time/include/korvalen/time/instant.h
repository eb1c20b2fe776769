// Instants and days as the wire carries them. Internally an instant is a count of milliseconds
// since 1970-01-01T00:00:00Z (`Millis`); a day "YYYY-MM-DD" is read as its UTC midnight. The
// same arithmetic also serves "floating" wall-clock values: a wall clock is stored as the UTC
// millisecond value of its fields, so 09:00 local is 09:00 UTC of the same day.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvalen::time {

using Millis = std::int64_t;

inline constexpr Millis kSecond = 1000;
inline constexpr Millis kMinute = 60 * kSecond;
inline constexpr Millis kHour = 60 * kMinute;
inline constexpr Millis kDay = 24 * kHour;

// Calendar fields of a wall clock; months and days count from 1.
struct CivilTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// Whole days since 1970-01-01 of `value`, floored (negative before the epoch).
std::int64_t DayNumber(Millis value);
// UTC midnight of the day `value` lies in.
Millis StartOfUtcDay(Millis value);

CivilTime ToCivil(Millis value);
// The fields are normalised: month 13 is January of the next year, day 0 the month's last day
// before it, and so on.
Millis FromCivil(const CivilTime& civil);

// Number of days in `month` (1..12) of `year`.
int DaysInMonth(int year, int month);
// `value` moved by `months` calendar months; a day beyond the target month's end becomes its
// last day (31 January + 1 month = 28 or 29 February). The time of day is kept.
Millis AddMonthsClamped(Millis value, int months);

// Parses an ISO 8601 instant: "YYYY-MM-DDTHH:MM[:SS[.fff]]" followed by "Z", "+HH:MM", "+HHMM"
// or "+HH" (a space may stand for the "T"; no designator reads as UTC), or a bare day
// "YYYY-MM-DD" (its UTC midnight). Fractions beyond milliseconds are truncated. Returns nullopt
// for anything else, including impossible fields (month 13, 30 February, 24:00).
std::optional<Millis> ParseInstant(std::string_view text);
// The wire form: "YYYY-MM-DDTHH:MM:SS.mmmZ", always 24 characters for years 0..9999.
std::string FormatInstant(Millis value);

// Parses "YYYY-MM-DD" (only those ten characters) into its UTC midnight; nullopt otherwise.
std::optional<Millis> ParseDay(std::string_view text);
// True when `text` begins with a valid "YYYY-MM-DD".
bool StartsWithDay(std::string_view text);
// "YYYY-MM-DD" of the UTC day `value` lies in.
std::string FormatDay(Millis value);
// The day after `day` ("YYYY-MM-DD"). REQUIRES: `day` is a valid day.
std::string NextDay(std::string_view day);

}  // namespace korvalen::time
