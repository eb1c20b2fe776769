/*
 * Reads the rules of a repeating event out of its JSON details and works out which local day an
 * event or exception belongs to. Rules come from the stored "rules" array or, failing that, from
 * one implicit rule built from the top-level time fields, with EventStartDay supplying its first
 * day. EffectiveRules yields the usable rules in day order, while CurrentRules yields the stored
 * entries untouched. Days are YYYY-MM-DD strings, so comparing them as text orders them by date.
 */
#include "korvalen/time/event_rules.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "json_fields.h"

namespace korvalen::time {
namespace {

using internal::Text;
using nlohmann::json;

// Empty text becomes nullopt, so has_value() on a rule field means there is text in it, though not
// that it parses.
std::optional<std::string> OptionalText(const json& object, std::string_view camel,
                                        std::string_view snake) {
  const std::string_view value = Text(object, camel, snake);
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

json Nullable(const std::optional<std::string>& value) {
  return value ? json(*value) : json(nullptr);
}

bool IsAllDay(const json& details) {
  return internal::Flag(details, "is_all_day");
}

// The event's all-day flag decides which start counts: a rule with only starts_at has no start in
// an all-day event.
bool HasStart(const EventRule& rule, bool all_day) {
  return all_day ? rule.start_date.has_value() : rule.starts_at.has_value();
}

// An unknown zone falls back to UTC. In Europe/Berlin, 2026-12-15T23:30Z gives 2026-12-16.
std::string DayInZone(Millis instant, std::string_view zone) {
  return FormatDay(Zone::FindOrUtc(zone).WallClock(instant));
}

// Leaves id empty and location_text unset, as the rule has no stored entry behind it.
EventRule ImplicitRule(const json& details, std::string from_day) {
  EventRule rule;
  rule.from_day = std::move(from_day);
  rule.starts_at = OptionalText(details, "starts_at", "starts_at");
  rule.ends_at = OptionalText(details, "ends_at", "ends_at");
  rule.start_date = OptionalText(details, "start_date", "start_date");
  rule.end_date = OptionalText(details, "end_date", "end_date");
  rule.rrule = std::string(Text(details, "rrule"));
  return rule;
}

}  // namespace

// Accepts camelCase and snake_case keys; ToJson writes only snake_case.
EventRule EventRule::FromJson(const json& rule) {
  EventRule out;
  out.id = std::string(Text(rule, "id"));
  out.from_day = std::string(Text(rule, "fromDay", "from_day"));
  out.starts_at = OptionalText(rule, "startsAt", "starts_at");
  out.ends_at = OptionalText(rule, "endsAt", "ends_at");
  out.start_date = OptionalText(rule, "startDate", "start_date");
  out.end_date = OptionalText(rule, "endDate", "end_date");
  out.rrule = std::string(Text(rule, "rrule"));
  out.location_text = OptionalText(rule, "locationText", "location_text");
  return out;
}

json EventRule::ToJson() const {
  return {{"id", id},
          {"from_day", from_day},
          {"starts_at", Nullable(starts_at)},
          {"ends_at", Nullable(ends_at)},
          {"start_date", Nullable(start_date)},
          {"end_date", Nullable(end_date)},
          {"rrule", rrule},
          {"location_text", Nullable(location_text)}};
}

std::optional<std::string> EventStartDay(const json& details) {
  if (IsAllDay(details)) {
    const std::string_view day = Text(details, "start_date");
    if (!StartsWithDay(day)) return std::nullopt;
    // Cuts off anything after the date, so "2026-12-03T00:00" gives "2026-12-03".
    return std::string(day.substr(0, 10));
  }
  const auto start = internal::InstantField(details, "starts_at");
  if (!start) return std::nullopt;
  return DayInZone(*start, Text(details, "timezone"));
}

std::vector<EventRule> EffectiveRules(const json& details) {
  const bool all_day = IsAllDay(details);
  std::vector<EventRule> rules;
  if (const json* stored = internal::Array(details, "rules")) {
    for (const json& entry : *stored) {
      EventRule rule = EventRule::FromJson(entry);
      // If this leaves out every stored entry, the implicit rule below takes over.
      if (HasStart(rule, all_day)) rules.push_back(std::move(rule));
    }
  }
  if (!rules.empty()) {
    // Stable, so rules sharing a from_day keep their stored order; RuleInForce takes the last
    // match, so the later entry wins.
    std::stable_sort(rules.begin(), rules.end(), [](const EventRule& a, const EventRule& b) {
      return a.from_day < b.from_day;
    });
    return rules;
  }
  if (Text(details, "rrule").empty()) return rules;
  if (auto start_day = EventStartDay(details)) {
    rules.push_back(ImplicitRule(details, std::move(*start_day)));
  }
  return rules;
}

std::vector<EventRule> CurrentRules(const json& details) {
  std::vector<EventRule> rules;
  if (const json* stored = internal::Array(details, "rules"); stored && !stored->empty()) {
    for (const json& entry : *stored) rules.push_back(EventRule::FromJson(entry));
    return rules;
  }
  if (Text(details, "rrule").empty()) return rules;
  // Unlike EffectiveRules, keeps the rule when the start is unreadable, with an empty from_day.
  rules.push_back(ImplicitRule(details, EventStartDay(details).value_or("")));
  return rules;
}

// An explicit day wins over the original date, and both are returned unconverted; only the
// original start goes through the zone. Returns an empty string when none is usable.
std::string ExceptionDay(const json& exception, std::string_view event_zone) {
  if (const std::string_view day = Text(exception, "day"); !day.empty()) return std::string(day);
  if (const std::string_view day = Text(exception, "originalDate", "original_date"); !day.empty()) {
    return std::string(day);
  }
  const auto start = ParseInstant(Text(exception, "originalStart", "original_start"));
  if (!start) return {};
  return DayInZone(*start, event_zone);
}

}  // namespace korvalen::time
