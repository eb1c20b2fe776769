// The dated repeat rules of an event and the days its exceptions belong to.
//
// An event's `details` may hold `rules`: each governs the days from its `from_day` up to the next
// rule's, with its own first occurrence, rule text and location. An event with only an `rrule`
// has one implicit rule (id ""). Rules are written in the Backend's spelling (`from_day`,
// `starts_at`, ...); either spelling is read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "korvalen/time/instant.h"
#include "korvalen/time/zone.h"

namespace korvalen::time {

struct EventRule {
  std::string id;  // "" for the implicit rule of an event with only `rrule`
  std::string from_day;
  std::optional<std::string> starts_at, ends_at;    // timed events, wire form
  std::optional<std::string> start_date, end_date;  // all-day events
  std::string rrule;
  std::optional<std::string> location_text;

  static EventRule FromJson(const nlohmann::json& rule);
  nlohmann::json ToJson() const;

  friend bool operator==(const EventRule&, const EventRule&) = default;
};

// The day an event's start falls on: the all-day start day, else the day of `starts_at` in the
// event's zone (UTC when the zone is unknown). nullopt without a start.
std::optional<std::string> EventStartDay(const nlohmann::json& details);

// The rules the event is expanded with: its stored rules that have a start, by `from_day`; else
// the implicit rule when it repeats and has a start; else none.
std::vector<EventRule> EffectiveRules(const nlohmann::json& details);

// The rules changes apply to: the stored rules as they are, else the implicit rule when the
// event repeats.
std::vector<EventRule> CurrentRules(const nlohmann::json& details);

// The calendar day an exception belongs to: its `day`, else its original day, else the day of
// its original start in `event_zone` (UTC when the zone is unknown). Empty when it has none.
std::string ExceptionDay(const nlohmann::json& exception, std::string_view event_zone);

}  // namespace korvalen::time
