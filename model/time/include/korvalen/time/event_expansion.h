// Expansion of events into dated occurrences inside a window: non-repeating events once, repeating
// events by each of their rules over the days that rule governs, with the exceptions of single
// occurrences applied.
//
// Events are item rows ({id, title, details}). All-day series repeat by days that begin at the
// device's midnight; timed series on the wall clock of their zone, or on plain instants when the
// zone is unknown.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "korvalen/time/instant.h"
#include "korvalen/time/zone.h"

namespace korvalen::time {

struct ExpandOptions {
  // Occurrences per event, shared by all its rules.
  std::size_t cap_per_event = 366;
  // Exception rows ({item_id, ...}) from the Backend's list; used in place of each event's own
  // `exceptions` for the days they name. May be null.
  const nlohmann::json* exceptions = nullptr;
  // Also emit cancelled occurrences (marked `cancelled`).
  bool with_cancelled = false;
};

struct EventOccurrence {
  std::size_t event_index = 0;  // position of the event in the input list
  std::string event_id;
  std::string occ_key;  // the event id, or id "#" day (all-day series) / planned start (timed)
  bool recurring = false;
  bool cancelled = false;
  std::string day;  // the day the rule put it on (the start's day for a non-repeating event)
  std::optional<std::string> rule_id;  // absent for the implicit rule and non-repeating events
  std::string title;
  Millis start = 0;
  std::optional<Millis> end;  // timed: the end moment; all-day: midnight of the last day
  std::optional<std::string> location_text;
};

// The occurrences of `events` that overlap [from, to] (both inclusive), event by event in input
// order and, within an event, in rule order. Events without a start are left out; a rule that
// cannot be evaluated is skipped (when it is the first, the event is listed once as if it did not
// repeat).
std::vector<EventOccurrence> ExpandEvents(const nlohmann::json& events, Millis from, Millis to,
                                          const ExpandOptions& options, const Zone& device);

}  // namespace korvalen::time
