// Repeat rules: iCalendar RRULE values (RFC 5545), stored without the "RRULE:" prefix.
// Evaluation is libical's recurrence iterator over floating wall clocks; the text helpers only
// read and rewrite named parts and never decide what a rule means.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvalen/time/instant.h"

namespace korvalen::time {

// The occurrences of `rrule` whose first occurrence is the floating wall clock `first`, that
// fall within [from, to] (both inclusive, floating), in rule order, at most `cap` of them.
// Returns nullopt when the rule cannot be parsed or evaluated. Thread-safe.
// The occurrences of recent windows are remembered per rule and first occurrence (a bounded,
// process-wide cache), so expanding a series again over the same or a narrower window does not
// walk the rule again.
std::optional<std::vector<Millis>> EvaluateRule(std::string_view rrule, Millis first, Millis from,
                                                Millis to, std::size_t cap);
// Empties that cache; only benchmarks of cold expansion need it.
void ForgetEvaluatedRules();

// True when libical accepts `rrule` as a repeat rule.
bool IsParsableRule(std::string_view rrule);

// True for a rule an item may store: at most `max_length` bytes, parsable, repeating daily,
// weekly, monthly or yearly (never more often), and not plainly impossible (MonthDaysCanMatch).
bool IsAcceptedRepeatRule(std::string_view rrule, std::size_t max_length);

// False when the rule's BYMONTHDAY names no day that any of its BYMONTH months has (the 31st of
// February, a leap year counted): such a rule never matches. Other impossible rules pass.
bool MonthDaysCanMatch(std::string_view rrule);

// The parts of a rule in their order, keys upper-cased ("FREQ", "INTERVAL", ...). An optional
// "RRULE:" prefix is skipped; empty segments are ignored.
using RuleParts = std::vector<std::pair<std::string, std::string>>;
RuleParts SplitRule(std::string_view rrule);
std::string JoinRule(const RuleParts& parts);
// The value of part `key` (upper-case), or nullopt.
std::optional<std::string> RulePart(std::string_view rrule, std::string_view key);
// `rrule` without the parts named in `keys` (upper-case).
std::string WithoutRuleParts(std::string_view rrule, const std::vector<std::string_view>& keys);
// `rrule` with part `key` set to `value` (replaced in place, or appended).
std::string WithRulePart(std::string_view rrule, std::string_view key, std::string_view value);

// A floating wall clock as an RRULE date-time ("20250131T235959"; `utc` appends "Z").
std::string FormatRuleDateTime(Millis floating, bool utc);

}  // namespace korvalen::time
