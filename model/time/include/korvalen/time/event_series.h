// Changes to "this and following" occurrences of a repeating event, worked out as the rule change
// to send (event_rule_set in mode "following") and what it would drop.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "korvalen/time/event_effects.h"
#include "korvalen/time/event_rules.h"
#include "korvalen/time/zone.h"

namespace korvalen::time {

// The rule governing `day`: the last rule whose first day is on or before it. nullopt when the
// day lies before every rule.
std::optional<EventRule> RuleInForce(const std::vector<EventRule>& rules, std::string_view day);

struct SeriesChange {
  EventRuleSet change;      // mode "following"
  RuleChangeImpact impact;  // its drop days are already in `change`
};

// Splits the series at the occurrence on `day`: from that day on it repeats by the rule then in
// force (its text and location) from the new times. `rule_id` is the new rule's fresh id.
// nullopt when the event does not repeat.
std::optional<SeriesChange> SplitSeriesAt(const nlohmann::json& details, std::string_view day,
                                          const EventTimes& times, std::string rule_id,
                                          std::string_view today, const Zone& device);

// Ends the series just before the occurrence on `day` that was planned to start at
// `planned_start`: the rule in force (or, when that rule begins on that day, the one before it)
// gets UNTIL one second before the occurrence's wall clock. nullopt when the event does not
// repeat.
std::optional<SeriesChange> EndSeriesBefore(const nlohmann::json& details, std::string_view day,
                                            Millis planned_start, std::string rule_id,
                                            std::string_view today, const Zone& device);

}  // namespace korvalen::time
