// What the event rule and instance procedures do to an event's `details`, and what a rule change
// would drop. The server's procedures and the client's outbox apply these same functions (see
// planning_effects.h). Exceptions and rules are written in the Backend's spelling.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "korvalen/model/status.h"
#include "korvalen/time/event_rules.h"
#include "korvalen/time/zone.h"

namespace korvalen::time {

// The times of a rule or an occurrence; a null field is "not given".
struct EventTimes {
  std::optional<std::string> starts_at, ends_at;    // wire form
  std::optional<std::string> start_date, end_date;  // days
};

struct EventRuleSet {
  std::string mode;                    // "edit", "following" or "all"
  std::optional<std::string> rule;     // mode "edit": the rule to change ("" = the implicit one)
  std::optional<std::string> rule_id;  // other modes: the new rule's id
  std::optional<std::string> from_day;
  EventTimes times;
  std::optional<std::string> rrule;
  std::optional<std::string> location_text;
  std::set<std::string> clear;      // among "location_text", "ends_at", "end_date"
  std::set<std::string> drop_days;  // days whose exceptions go
};

// Sorts `rules` by their first day, drops the exceptions of `drop_days`, stores the rules and
// sums them up in the event's own fields: the first rule's times, and its rule text (for several
// rules without UNTIL and COUNT, plus the last rule's UNTIL).
nlohmann::json WriteBackRules(nlohmann::json details, std::vector<EventRule> rules,
                              const std::set<std::string>& drop_days);

// Most dated rules and exceptions one event holds.
inline constexpr std::size_t kMaxEventRules = 200;
inline constexpr std::size_t kMaxEventExceptions = 2000;

// Changes one rule ("edit"), replaces every rule ("all") or replaces the rules from `from_day`
// on ("following"). Fails with "CONFLICT:rule_gone" when the rule to edit is not there (another
// change replaced it) and "BAD_ARG:rules" past kMaxEventRules.
Result<nlohmann::json> ApplyEventRuleSet(nlohmann::json details, const EventRuleSet& change);

// Removes rule `rule`; a rule that is not there (a resent call) leaves the details as they are.
// Fails with "BAD_ARG:only_rule" for an event's only rule (turning repeat off is the way to stop
// it).
Result<nlohmann::json> ApplyEventRuleDelete(nlohmann::json details, std::string_view rule,
                                            const std::set<std::string>& drop_days);

// Identifies one occurrence of a series: its planned start (timed) or its day (all-day).
struct OccurrenceKey {
  std::optional<std::string> original_start;  // wire form
  std::optional<std::string> original_date;
};

// The calendar day of an occurrence key in the event's zone.
std::string OccurrenceKeyDay(const OccurrenceKey& key, std::string_view event_zone);

// Whether `key` can name an occurrence of the event: "BAD_ARG:not_recurring" when it does not
// repeat, "BAD_ARG:p_original_date" for a day on a timed series, "BAD_ARG:p_original_start" for
// a start on an all-day one.
Status CheckOccurrenceKey(const nlohmann::json& details, const OccurrenceKey& key);

struct InstanceChange {
  EventTimes times;
  std::optional<std::string> title;
  std::optional<std::string> location_text;
  std::set<std::string>
      clear;  // among starts_at, ends_at, start_date, end_date, title, location_text
};

// Replaces the exception of the occurrence's day by one that keeps the old exception's fields
// unless given or cleared. Both fail with "BAD_ARG:exceptions" when a new exception would pass
// kMaxEventExceptions.
Result<nlohmann::json> ApplySetEventInstance(nlohmann::json details, const OccurrenceKey& key,
                                             const InstanceChange& change);
Result<nlohmann::json> ApplyCancelEventInstance(nlohmann::json details, const OccurrenceKey& key);
// Removes the exception of that day; none there (a resent call) changes nothing.
nlohmann::json ApplyRestoreEventInstance(nlohmann::json details, const OccurrenceKey& key);

struct DroppedException {
  std::string day;
  bool cancelled = false;  // else it was moved or changed

  friend bool operator==(const DroppedException&, const DroppedException&) = default;
};

struct RuleChangeImpact {
  std::vector<DroppedException> dropped;  // by day; their days are the drop days to send
  std::optional<std::string> past_from;   // the change reaches back to this day before today

  std::set<std::string> DropDays() const;
};

// What replacing the event's rules by `new_rules` from `from_day` on (all of them when none)
// does: the exceptions from that day whose day no longer holds an occurrence, and whether the
// change starts in the past.
RuleChangeImpact RuleChangeImpactOf(const nlohmann::json& details,
                                    const std::vector<EventRule>& new_rules,
                                    const std::optional<std::string>& from_day,
                                    std::string_view today, const Zone& device);

}  // namespace korvalen::time
