/*
 * Converts between millisecond counts from 1970-01-01 UTC, calendar fields and ISO-style text.
 * Parsing moves one cursor, `pos`, through the text: ReadDay first, then the time of day, then
 * ReadDesignator, and FromCivil joins the fields into a number from which the zone offset is taken
 * off. Formatting runs the other way, through ToCivil and then digits written into a template.
 * Days and month indexes are divided with rounding down, so instants before 1970 land on the right
 * day. Nothing is kept between calls.
 */
#include "korvalen/time/instant.h"

#include <chrono>
#include <cstdio>

namespace korvalen::time {
namespace {

namespace chr = std::chrono;

// C++ division truncates toward zero, so the quotient is lowered by one when a remainder is left
// and the signs differ: -1 over kDay truncates to 0 and becomes -1, the day before the epoch. `b`
// must not be zero.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Writes `value` as exactly `width` decimal digits. REQUIRES: 0 <= value < 10^width.
void PutDigits(char* out, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// Every list row and occurrence formats days and instants, so the common years skip printf.
bool InFourDigitYears(const CivilTime& c) {
  return c.year >= 0 && c.year <= 9999;
}

// "YYYY-MM-DD" into the first ten characters of `out`.
void WriteDay(const CivilTime& c, char* out) {
  // Only digits are written: the dashes at offsets 4 and 7 must already be in `out`, and the year
  // must have passed InFourDigitYears.
  PutDigits(out, c.year, 4);
  PutDigits(out + 5, c.month, 2);
  PutDigits(out + 8, c.day, 2);
}

// Reads exactly `width` decimal digits at `pos`; advances `pos`.
std::optional<int> Digits(std::string_view text, std::size_t& pos, std::size_t width) {
  if (pos + width > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // Moved only once all the digits are read, so a failed call leaves `pos` where it was.
  pos += width;
  return value;
}

// Consumes `c` only on a match, so callers can chain alternatives with || and ignore the result
// where the character is optional.
bool Accept(std::string_view text, std::size_t& pos, char c) {
  if (pos < text.size() && text[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

// Reads "YYYY-MM-DD" at `pos` and checks that the day exists.
std::optional<CivilTime> ReadDay(std::string_view text, std::size_t& pos) {
  CivilTime civil;
  const auto year = Digits(text, pos, 4);
  if (!year || !Accept(text, pos, '-')) return std::nullopt;
  const auto month = Digits(text, pos, 2);
  if (!month || !Accept(text, pos, '-')) return std::nullopt;
  const auto day = Digits(text, pos, 2);
  // The month is range-checked before DaysInMonth is asked, as that needs a month in 1..12.
  // 2026-02-29 fails here because that February has 28 days.
  if (!day || *month < 1 || *month > 12 || *day < 1 || *day > DaysInMonth(*year, *month)) {
    return std::nullopt;
  }
  civil.year = *year;
  civil.month = *month;
  civil.day = *day;
  return civil;
}

// Reads the zone designator at `pos` to the end of `text` as an offset in milliseconds.
std::optional<Millis> ReadDesignator(std::string_view text, std::size_t& pos) {
  // Text without a designator is taken as UTC.
  if (pos == text.size()) return 0;
  if (Accept(text, pos, 'Z') || Accept(text, pos, 'z')) {
    return pos == text.size() ? std::optional<Millis>(0) : std::nullopt;
  }
  int sign = 0;
  if (Accept(text, pos, '+'))
    sign = 1;
  else if (Accept(text, pos, '-'))
    sign = -1;
  else
    return std::nullopt;
  const auto hours = Digits(text, pos, 2);
  if (!hours || *hours > 23) return std::nullopt;
  int minutes = 0;
  // Minutes may be left out or follow with or without a colon, so +03, +0545 and +05:45 all pass,
  // while a colon with no digits after it fails.
  if (pos < text.size()) {
    Accept(text, pos, ':');
    const auto read = Digits(text, pos, 2);
    if (!read || *read > 59) return std::nullopt;
    minutes = *read;
  }
  if (pos != text.size()) return std::nullopt;
  return sign * (*hours * kHour + minutes * kMinute);
}

}  // namespace

std::int64_t DayNumber(Millis value) {
  return FloorDiv(value, kDay);
}

Millis StartOfUtcDay(Millis value) {
  return DayNumber(value) * kDay;
}

CivilTime ToCivil(Millis value) {
  const std::int64_t days = DayNumber(value);
  // Not negative even before 1970, because `days` was rounded down: -1 gives day -1 and 86399999
  // ms within it, which is 23:59:59.999.
  const Millis in_day = value - days * kDay;
  const chr::year_month_day ymd{chr::sys_days{chr::days{days}}};
  CivilTime civil;
  civil.year = static_cast<int>(ymd.year());
  civil.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  civil.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  civil.hour = static_cast<int>(in_day / kHour);
  civil.minute = static_cast<int>(in_day % kHour / kMinute);
  civil.second = static_cast<int>(in_day % kMinute / kSecond);
  civil.millisecond = static_cast<int>(in_day % kSecond);
  return civil;
}

Millis FromCivil(const CivilTime& civil) {
  // Counting months from year 0 lets a month outside 1..12 carry into the year: month 14 of 2026
  // has index 24325, which is month 2 of 2027.
  const std::int64_t month_index = static_cast<std::int64_t>(civil.year) * 12 + civil.month - 1;
  const chr::year_month_day first{
      chr::year{static_cast<int>(FloorDiv(month_index, 12))},
      chr::month{static_cast<unsigned>(month_index - FloorDiv(month_index, 12) * 12 + 1)},
      chr::day{1}};
  // The day is an offset from the first of the month, so day 32 rolls into the next month instead
  // of being refused. Callers that need a real day check it beforehand, as ReadDay does.
  const std::int64_t days = chr::sys_days{first}.time_since_epoch().count() + civil.day - 1;
  return days * kDay + civil.hour * kHour + civil.minute * kMinute + civil.second * kSecond +
         civil.millisecond;
}

int DaysInMonth(int year, int month) {
  const chr::year_month_day_last last{chr::year{year} / chr::month{static_cast<unsigned>(month)} /
                                      chr::last};
  return static_cast<int>(static_cast<unsigned>(last.day()));
}

Millis AddMonthsClamped(Millis value, int months) {
  CivilTime civil = ToCivil(value);
  // For January 2026 and -13 months the index is 24312 - 13 = 24299, which splits into year 2024
  // and month 12.
  const int month_index = civil.year * 12 + civil.month - 1 + months;
  civil.year = static_cast<int>(FloorDiv(month_index, 12));
  civil.month = month_index - civil.year * 12 + 1;
  // Must come before FromCivil, which would turn 31 February into a day in March.
  civil.day = std::min(civil.day, DaysInMonth(civil.year, civil.month));
  return FromCivil(civil);
}

std::optional<Millis> ParseInstant(std::string_view text) {
  std::size_t pos = 0;
  auto civil = ReadDay(text, pos);
  if (!civil) return std::nullopt;
  if (pos == text.size()) return FromCivil(*civil);
  if (!Accept(text, pos, 'T') && !Accept(text, pos, 't') && !Accept(text, pos, ' ')) {
    return std::nullopt;
  }
  const auto hour = Digits(text, pos, 2);
  if (!hour || *hour > 23 || !Accept(text, pos, ':')) return std::nullopt;
  const auto minute = Digits(text, pos, 2);
  if (!minute || *minute > 59) return std::nullopt;
  civil->hour = *hour;
  civil->minute = *minute;
  if (Accept(text, pos, ':')) {
    const auto second = Digits(text, pos, 2);
    if (!second || *second > 59) return std::nullopt;
    civil->second = *second;
    if (Accept(text, pos, '.') || Accept(text, pos, ',')) {
      int scale = 100;
      std::size_t digits = 0;
      // Each digit is worth a tenth of the one before. After three digits `scale` is 0, so the
      // rest are consumed but add nothing: .5 gives 500 ms and .123456 gives 123 ms, cut and not
      // rounded.
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        civil->millisecond += (text[pos] - '0') * scale;
        scale /= 10;
        ++pos;
        ++digits;
      }
      if (digits == 0) return std::nullopt;
    }
  }
  const auto offset = ReadDesignator(text, pos);
  if (!offset) return std::nullopt;
  // The fields are local to the offset, so it is subtracted: 08:41:17+03 becomes 05:41:17 UTC.
  return FromCivil(*civil) - *offset;
}

std::string FormatInstant(Millis value) {
  const CivilTime c = ToCivil(value);
  // PutDigits can write neither a minus sign nor a fifth year digit, so such years go through
  // printf, where %04d is only a minimum width.
  if (!InFourDigitYears(c)) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", c.year, c.month,
                  c.day, c.hour, c.minute, c.second, c.millisecond);
    return buffer;
  }
  std::string out = "0000-00-00T00:00:00.000Z";
  WriteDay(c, out.data());
  PutDigits(out.data() + 11, c.hour, 2);
  PutDigits(out.data() + 14, c.minute, 2);
  PutDigits(out.data() + 17, c.second, 2);
  PutDigits(out.data() + 20, c.millisecond, 3);
  return out;
}

std::optional<Millis> ParseDay(std::string_view text) {
  std::size_t pos = 0;
  const auto civil = ReadDay(text, pos);
  // The day must be the whole text, unlike in StartsWithDay, which ignores what follows it.
  if (!civil || pos != text.size()) return std::nullopt;
  return FromCivil(*civil);
}

bool StartsWithDay(std::string_view text) {
  std::size_t pos = 0;
  return ReadDay(text, pos).has_value();
}

std::string FormatDay(Millis value) {
  const CivilTime c = ToCivil(value);
  if (!InFourDigitYears(c)) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", c.year, c.month, c.day);
    return buffer;
  }
  std::string out = "0000-00-00";
  WriteDay(c, out.data());
  return out;
}

// REQUIRES: `day` passes ParseDay, since the result is dereferenced directly. Month and year ends
// need no special case, because the day is added to the instant.
std::string NextDay(std::string_view day) {
  return FormatDay(*ParseDay(day) + kDay);
}

}  // namespace korvalen::time
