#include "korvalen/time/event_series.h"

#include <nlohmann/json.hpp>

#include "json_fields.h"
#include "korvalen/time/rrule.h"

namespace korvalen::time {
namespace {

using internal::Text;
using nlohmann::json;

EventTimes TimesOf(const EventRule& rule) {
  return {rule.starts_at, rule.ends_at, rule.start_date, rule.end_date};
}

EventRuleSet Following(const EventRule& rule, std::string rule_id) {
  EventRuleSet change;
  change.mode = "following";
  change.rule_id = std::move(rule_id);
  change.from_day = rule.from_day;
  change.times = TimesOf(rule);
  change.rrule = rule.rrule;
  change.location_text = rule.location_text;
  return change;
}

// The day the new times start on: the all-day start, else the day of the start in the event's
// zone (UTC when it has none).
std::optional<std::string> NewStartDay(const json& details, const EventTimes& times) {
  if (internal::Flag(details, "is_all_day")) {
    if (times.start_date && ParseDay(*times.start_date)) return times.start_date;
    return std::nullopt;
  }
  const auto start = times.starts_at ? ParseInstant(*times.starts_at) : std::nullopt;
  if (!start) return std::nullopt;
  return FormatDay(Zone::FindOrUtc(Text(details, "timezone")).WallClock(*start));
}

}  // namespace

std::optional<EventRule> RuleInForce(const std::vector<EventRule>& rules, std::string_view day) {
  std::optional<EventRule> found;
  for (const EventRule& rule : rules) {
    if (rule.from_day <= day) found = rule;
  }
  return found;
}

std::optional<SeriesChange> SplitSeriesAt(const json& details, std::string_view day,
                                          const EventTimes& times, std::string rule_id,
                                          std::string_view today, const Zone& device) {
  const std::vector<EventRule> rules = EffectiveRules(details);
  if (rules.empty() || !ParseDay(day)) return std::nullopt;
  const EventRule governing = RuleInForce(rules, day).value_or(rules.front());
  EventRule added;
  // An occurrence dragged to an earlier day starts the new rule there, or its first occurrence
  // would lie before the rule's first day and vanish.
  added.from_day = std::string(day);
  if (const auto start_day = NewStartDay(details, times); start_day && *start_day < day) {
    added.from_day = *start_day;
  }
  added.starts_at = times.starts_at;
  added.ends_at = times.ends_at;
  added.start_date = times.start_date;
  added.end_date = times.end_date;
  added.rrule = governing.rrule.empty() ? std::string(Text(details, "rrule")) : governing.rrule;
  added.location_text = governing.location_text;

  std::vector<EventRule> after;
  for (const EventRule& rule : rules) {
    if (rule.from_day < added.from_day) after.push_back(rule);
  }
  after.push_back(added);
  SeriesChange result{Following(added, std::move(rule_id)),
                      RuleChangeImpactOf(details, after, added.from_day, today, device)};
  result.change.drop_days = result.impact.DropDays();
  return result;
}

std::optional<SeriesChange> EndSeriesBefore(const json& details, std::string_view day,
                                            Millis planned_start, std::string rule_id,
                                            std::string_view today, const Zone& device) {
  const std::vector<EventRule> rules = EffectiveRules(details);
  const auto day_start = ParseDay(day);
  if (rules.empty() || !day_start) return std::nullopt;
  // Rules are evaluated on the wall clock, so UNTIL is the wall clock just before the occurrence.
  Millis wall = planned_start;
  const Zone zone = Zone::Find(Text(details, "timezone"));
  if (internal::Flag(details, "is_all_day")) {
    wall = *day_start;
  } else if (zone.valid()) {
    wall = zone.WallClock(planned_start);
  }
  EventRule governing = RuleInForce(rules, day).value_or(rules.front());
  if (governing.from_day == day) {
    if (const auto before = RuleInForce(rules, FormatDay(*day_start - kDay))) {
      governing = *before;
      // The earlier rule did not govern that day; it must not take the day over either.
      wall = *day_start;
    }
  }
  governing.rrule = WithoutRuleParts(governing.rrule, {"COUNT"});
  governing.rrule =
      WithRulePart(governing.rrule, "UNTIL", FormatRuleDateTime(wall - kSecond, /*utc=*/true));

  std::vector<EventRule> after;
  for (const EventRule& rule : rules) {
    if (rule.from_day < governing.from_day) after.push_back(rule);
  }
  after.push_back(governing);
  SeriesChange result{Following(governing, std::move(rule_id)),
                      RuleChangeImpactOf(details, after, governing.from_day, today, device)};
  result.impact.past_from.reset();  // ending a series never asks about the past
  result.change.drop_days = result.impact.DropDays();
  return result;
}

}  // namespace korvalen::time
