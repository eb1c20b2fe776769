#include "korvalen/time/event_window.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <nlohmann/json.hpp>

#include "json_fields.h"
#include "korvalen/time/rrule.h"
#include "korvalen/time/zone.h"

namespace korvalen::time {
namespace {

using internal::Text;
using nlohmann::json;

constexpr std::int64_t kMaxMonths = 12 * 10000;

std::optional<std::int64_t> DayNumberOfDate(std::string_view text) {
  const auto day = internal::DayPrefix(text);
  if (!day) return std::nullopt;
  return DayNumber(*day);
}

std::optional<std::int64_t> DayNumberOfInstant(std::string_view text) {
  const auto instant = ParseInstant(text);
  if (!instant) return std::nullopt;
  return DayNumber(*instant);
}

std::optional<std::int64_t> PositiveNumber(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size() || value < 1) return std::nullopt;
  return value;
}

// The UNTIL day when the part begins with eight digits (YYYYMMDD).
std::optional<std::int64_t> UntilDay(const std::optional<std::string>& until) {
  if (!until || until->size() < 8) return std::nullopt;
  const std::string day =
      until->substr(0, 4) + "-" + until->substr(4, 2) + "-" + until->substr(6, 2);
  return DayNumberOfDate(day);
}

// Counts up to this are evaluated; the occurrence engine never lists more of one series.
constexpr std::int64_t kMaxEvaluatedCount = 5000;

// The day of the last occurrence of a counted rule, evaluated on the event's wall clock; nullopt
// when the rule cannot be evaluated or the count is too large to walk.
std::optional<std::int64_t> LastOccurrenceDay(const json& details, std::string_view rrule,
                                              std::int64_t count) {
  if (count > kMaxEvaluatedCount) return std::nullopt;
  const bool all_day =
      internal::Flag(details, "is_all_day") || !Text(details, "start_date").empty();
  const auto start = all_day ? internal::DayPrefix(Text(details, "start_date"))
                             : internal::InstantField(details, "starts_at");
  if (!start) return std::nullopt;
  const Zone zone = Zone::FindOrUtc(all_day ? "UTC" : Text(details, "timezone"));
  const Millis first = zone.WallClock(*start);
  const Millis last_year = FromCivil({9999, 12, 31, 23, 59, 59, 0});
  const auto occurrences =
      EvaluateRule(rrule, first, first, last_year, static_cast<std::size_t>(count));
  if (!occurrences || occurrences->empty()) return std::nullopt;
  return DayNumber(zone.WallToInstant(occurrences->back()));
}

}  // namespace

EventDays EventEndDay(const json& details) {
  EventDays days;
  days.start_day = DayNumberOfDate(Text(details, "start_date"));
  if (!days.start_day) days.start_day = DayNumberOfInstant(Text(details, "starts_at"));
  std::optional<std::int64_t> end_day = DayNumberOfDate(Text(details, "end_date"));
  if (!end_day) end_day = DayNumberOfDate(Text(details, "start_date"));
  if (!end_day) end_day = DayNumberOfInstant(Text(details, "ends_at"));
  if (!end_day) end_day = days.start_day;
  if (!end_day) return days;
  const std::int64_t length = days.start_day ? *end_day - *days.start_day : 0;

  const std::string_view rrule = Text(details, "rrule");
  if (rrule.empty()) {
    days.last_day = *end_day + 1;
    return days;
  }
  if (const auto until = UntilDay(RulePart(rrule, "UNTIL"))) {
    days.last_day = *until + length + 1;
    return days;
  }
  const auto count = PositiveNumber(RulePart(rrule, "COUNT"));
  if (!count || !days.start_day) return days;
  const std::int64_t periods = *count * PositiveNumber(RulePart(rrule, "INTERVAL")).value_or(1);
  std::string frequency = RulePart(rrule, "FREQ").value_or("");
  for (char& c : frequency) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const Millis start = *days.start_day * kDay;
  // Beyond ten thousand years a count is as good as endless; the cap keeps the calendar in range.
  const auto months = [&](std::int64_t per_period) {
    return static_cast<int>(std::min<std::int64_t>(periods * per_period, kMaxMonths));
  };
  std::int64_t last = 0;
  if (frequency == "YEARLY") {
    last = DayNumber(AddMonthsClamped(start, months(12)));
  } else if (frequency == "MONTHLY") {
    last = DayNumber(AddMonthsClamped(start, months(1)));
  } else if (frequency == "WEEKLY") {
    last = *days.start_day + 7 * periods;
  } else if (frequency == "DAILY") {
    last = *days.start_day + periods;
  } else {
    last = *days.start_day + periods / 24 + 1;
  }
  // Months, years and BY-parts can skip periods (the 31st, 29 February, Mondays of a daily
  // rule), so the count can reach beyond the estimate by periods; it is never cut below it.
  if (const auto evaluated = LastOccurrenceDay(details, rrule, *count)) {
    last = std::max(last, *evaluated);
  }
  days.last_day = last + length + 1;
  return days;
}

bool EventInWindow(const json& details, std::optional<Millis> from, std::optional<Millis> to) {
  const EventDays days = EventEndDay(details);
  if (from && days.last_day && *days.last_day < DayNumber(*from)) return false;
  if (to && (!days.start_day || *days.start_day > DayNumber(*to) + 1)) return false;
  return true;
}

}  // namespace korvalen::time
