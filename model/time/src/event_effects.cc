/*
 * Edits the dated rules and the single-day exceptions of a repeating event, stored as JSON in its
 * details. Rule changes read the list with CurrentRules, alter it and end in WriteBackRules, which
 * sorts it and refreshes the event's own times and rule from it. Changes to one occurrence turn
 * its key into a day and replace or remove the exception of that day. RuleChangeImpactOf writes
 * nothing: it expands the event under proposed rules and reports which exceptions would lose their
 * occurrence, and its DropDays has the form the rule changes take as days to drop.
 */
#include "korvalen/time/event_effects.h"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "json_fields.h"
#include "korvalen/time/event_expansion.h"
#include "korvalen/time/rrule.h"

namespace korvalen::time {
namespace {

using internal::Text;
using nlohmann::json;

// Has to exceed the occurrences in the expanded window: a day cut off by the cap would be reported
// as dropped although the new rules still hold it.
constexpr std::size_t kImpactCap = 100000;

json Nullable(const std::optional<std::string>& value) {
  return value ? json(*value) : json(nullptr);
}

// Puts an empty array in place of a missing or malformed list, so callers can append at once. The
// reference points into details.
json& Exceptions(json& details) {
  json& list = details["exceptions"];
  if (!list.is_array()) list = json::array();
  return list;
}

void RemoveExceptionsOf(json& details, const std::set<std::string>& days) {
  // Returning early also avoids creating an exceptions field where there was none.
  if (days.empty() || internal::Array(details, "exceptions") == nullptr) return;
  const std::string zone(Text(details, "timezone"));
  std::erase_if(Exceptions(details).get_ref<json::array_t&>(),
                [&](const json& e) { return days.contains(ExceptionDay(e, zone)); });
}

// The pointer leads into details and is valid only until the exception list changes.
const json* FindException(const json& details, std::string_view day) {
  const json* list = internal::Array(details, "exceptions");
  if (list == nullptr) return nullptr;
  const std::string_view zone = Text(details, "timezone");
  for (const json& exception : *list) {
    if (ExceptionDay(exception, zone) == day) return &exception;
  }
  return nullptr;
}

// Field `name` of the new exception: cleared, else given, else the old exception's.
json Merge(const std::set<std::string>& clear, std::string_view name,
           const std::optional<std::string>& given, const json* old, std::string_view old_camel) {
  if (clear.contains(std::string(name))) return nullptr;
  if (given) return *given;
  // The old value is looked up under both its camel-case and its underscore name; an empty one
  // becomes null.
  const std::string_view previous = old ? Text(*old, old_camel, name) : std::string_view();
  return previous.empty() ? json(nullptr) : json(previous);
}

Result<json> WithException(json details, const std::string& day, json exception) {
  // Removing the day's old exception before the limit is checked lets a full list still accept a
  // replacement.
  RemoveExceptionsOf(details, {day});
  json& list = Exceptions(details);
  if (list.size() >= kMaxEventExceptions) return Status("BAD_ARG", "exceptions");
  list.push_back(std::move(exception));
  return details;
}

json KeyFields(const OccurrenceKey& key, const std::string& day, bool cancelled) {
  return {{"original_start", Nullable(key.original_start)},
          {"original_date", Nullable(key.original_date)},
          {"day", day},
          {"cancelled", cancelled}};
}

// Sets a rule's times for an event that is all-day or not; a null field keeps the old value.
void SetTimes(EventRule& rule, const EventTimes& times, const std::set<std::string>& clear,
              bool all_day) {
  // Clearing beats a given value, and a field that is neither cleared nor given stays as it was.
  const auto pick = [&](std::optional<std::string>& field, const std::optional<std::string>& given,
                        const char* name) {
    if (clear.contains(name)) {
      field.reset();
    } else if (given) {
      field = given;
    }
  };
  if (all_day) {
    pick(rule.start_date, times.start_date, "start_date");
    pick(rule.end_date, times.end_date, "end_date");
    // Times of the other kind are removed, so a rule never carries both dates and instants.
    rule.starts_at.reset();
    rule.ends_at.reset();
  } else {
    pick(rule.starts_at, times.starts_at, "starts_at");
    pick(rule.ends_at, times.ends_at, "ends_at");
    rule.start_date.reset();
    rule.end_date.reset();
  }
}

}  // namespace

// Stores the rules in order of from_day and copies the first rule's times to the event itself.
// Equal days keep their given order. An empty list is stored as such and leaves the event's own
// times and rule untouched.
json WriteBackRules(json details, std::vector<EventRule> rules,
                    const std::set<std::string>& drop_days) {
  if (!details.is_object()) details = json::object();
  std::stable_sort(rules.begin(), rules.end(),
                   [](const EventRule& a, const EventRule& b) { return a.from_day < b.from_day; });
  RemoveExceptionsOf(details, drop_days);
  json stored = json::array();
  for (const EventRule& rule : rules) stored.push_back(rule.ToJson());
  details["rules"] = std::move(stored);
  if (rules.empty()) return details;
  const EventRule& first = rules.front();
  details["starts_at"] = Nullable(first.starts_at);
  details["ends_at"] = Nullable(first.ends_at);
  details["start_date"] = Nullable(first.start_date);
  details["end_date"] = Nullable(first.end_date);
  if (rules.size() == 1) {
    details["rrule"] = first.rrule;
    return details;
  }
  // The first rule's UNTIL or COUNT ends only its own stretch, so both are removed and the last
  // rule's UNTIL is used for the whole. FREQ=DAILY;COUNT=5 followed by a rule without UNTIL is
  // summed up as FREQ=DAILY.
  std::string summary = WithoutRuleParts(first.rrule, {"UNTIL", "COUNT"});
  if (const auto until = RulePart(rules.back().rrule, "UNTIL")) {
    summary = WithRulePart(summary, "UNTIL", *until);
  }
  details["rrule"] = summary;
  return details;
}

// Mode "edit" changes one existing rule in place, "all" replaces the whole list, and any other
// mode replaces the rules from a given day on.
Result<json> ApplyEventRuleSet(json details, const EventRuleSet& change) {
  if (!details.is_object()) details = json::object();
  const bool all_day = internal::Flag(details, "is_all_day");
  std::vector<EventRule> rules = CurrentRules(details);
  if (change.mode == "edit") {
    const auto it = std::find_if(rules.begin(), rules.end(), [&](const EventRule& rule) {
      return rule.id == change.rule.value_or("");
    });
    // The iterator must be checked before it is used below. A change without a rule id is refused
    // even if a stored rule has an empty id.
    if (!change.rule || it == rules.end()) return Status("CONFLICT", "rule_gone");
    // A new from_day may put the rule out of order; WriteBackRules sorts the list afterwards.
    if (change.from_day) it->from_day = *change.from_day;
    SetTimes(*it, change.times, change.clear, all_day);
    if (change.rrule) it->rrule = *change.rrule;
    if (change.clear.contains("location_text")) {
      it->location_text.reset();
    } else if (change.location_text) {
      it->location_text = change.location_text;
    }
  } else {
    EventRule added;
    added.id = change.rule_id.value_or("");
    added.from_day = change.from_day.value_or("");
    SetTimes(added, change.times, change.clear, all_day);
    added.rrule = change.rrule.value_or("");
    added.location_text = change.location_text;
    if (change.mode == "all") {
      rules.clear();
    } else {
      // With rules from 1 and 15 December, a new one from the 8th removes the second and keeps the
      // first. A rule that starts on the same day is replaced too.
      std::erase_if(rules, [&](const EventRule& rule) { return rule.from_day >= added.from_day; });
    }
    rules.push_back(std::move(added));
  }
  // Counted after the replacement, so rules that were just removed do not use up the limit.
  if (rules.size() > kMaxEventRules) return Status("BAD_ARG", "rules");
  return WriteBackRules(std::move(details), std::move(rules), change.drop_days);
}

Result<json> ApplyEventRuleDelete(json details, std::string_view rule,
                                  const std::set<std::string>& drop_days) {
  std::vector<EventRule> rules = CurrentRules(details);
  const auto it =
      std::find_if(rules.begin(), rules.end(), [&](const EventRule& r) { return r.id == rule; });
  if (it == rules.end()) return details;  // already deleted: a resent call changes nothing
  // Checked after the lookup: when one of two rules is deleted and the call is sent again, the id
  // is no longer found and the call succeeds instead of failing here.
  if (rules.size() <= 1) return Status("BAD_ARG", "only_rule");
  rules.erase(it);
  return WriteBackRules(std::move(details), std::move(rules), drop_days);
}

// A date key is already the day. A start goes through ExceptionDay, the function that also reads
// stored exceptions, so both sides arrive at comparable days.
std::string OccurrenceKeyDay(const OccurrenceKey& key, std::string_view event_zone) {
  if (key.original_date) return *key.original_date;
  json exception = {{"original_start", Nullable(key.original_start)}};
  return ExceptionDay(exception, event_zone);
}

// The key must be of the event's own kind: a date for an all-day event, a start for a timed one.
Status CheckOccurrenceKey(const json& details, const OccurrenceKey& key) {
  if (CurrentRules(details).empty()) return Status("BAD_ARG", "not_recurring");
  const bool all_day = internal::Flag(details, "is_all_day");
  if (all_day && key.original_start) return Status("BAD_ARG", "p_original_start");
  if (!all_day && key.original_date) return Status("BAD_ARG", "p_original_date");
  return Status::Ok();
}

// Writes the exception of one occurrence, keeping what the change does not mention: an occurrence
// that was moved before and now gets only a title stays moved. A cancelled one becomes active
// again, since the flag is written as false.
Result<json> ApplySetEventInstance(json details, const OccurrenceKey& key,
                                   const InstanceChange& change) {
  if (!details.is_object()) details = json::object();
  const std::string day = OccurrenceKeyDay(key, Text(details, "timezone"));
  // Points into details, so every Merge has to finish before WithException removes the old entry.
  const json* old = FindException(details, day);
  json exception = KeyFields(key, day, false);
  exception["starts_at"] =
      Merge(change.clear, "starts_at", change.times.starts_at, old, "startsAt");
  exception["ends_at"] = Merge(change.clear, "ends_at", change.times.ends_at, old, "endsAt");
  exception["start_date"] =
      Merge(change.clear, "start_date", change.times.start_date, old, "startDate");
  exception["end_date"] = Merge(change.clear, "end_date", change.times.end_date, old, "endDate");
  exception["title"] = Merge(change.clear, "title", change.title, old, "title");
  exception["location_text"] =
      Merge(change.clear, "location_text", change.location_text, old, "locationText");
  return WithException(std::move(details), day, std::move(exception));
}

Result<json> ApplyCancelEventInstance(json details, const OccurrenceKey& key) {
  if (!details.is_object()) details = json::object();
  const std::string day = OccurrenceKeyDay(key, Text(details, "timezone"));
  // Only the key fields are stored, so an earlier move, title or location of this occurrence is
  // lost on cancelling.
  return WithException(std::move(details), day, KeyFields(key, day, true));
}

// Without its exception the day follows the rules again; if there is none for that day, the list
// stays as it is.
json ApplyRestoreEventInstance(json details, const OccurrenceKey& key) {
  if (!details.is_object()) details = json::object();
  RemoveExceptionsOf(details, {OccurrenceKeyDay(key, Text(details, "timezone"))});
  return details;
}

std::set<std::string> RuleChangeImpact::DropDays() const {
  std::set<std::string> days;
  for (const DroppedException& exception : dropped) days.insert(exception.day);
  return days;
}

// Finds the exceptions the new rules would leave without an occurrence, and whether the change
// reaches back before today.
RuleChangeImpact RuleChangeImpactOf(const json& details, const std::vector<EventRule>& new_rules,
                                    const std::optional<std::string>& from_day,
                                    std::string_view today, const Zone& device) {
  RuleChangeImpact impact;
  const std::string zone(Text(details, "timezone"));
  std::map<std::string, bool> concerned;  // day -> cancelled
  if (const json* list = internal::Array(details, "exceptions")) {
    for (const json& exception : *list) {
      const std::string day = ExceptionDay(exception, zone);
      // Exceptions before from_day are not affected by the change, and days that cannot be parsed
      // could not bound the window below.
      if (!ParseDay(day) || (from_day && day < *from_day)) continue;
      concerned[day] = internal::Flag(exception, "cancelled");
    }
  }
  if (!concerned.empty()) {
    // The copy keeps the stored exceptions and swaps only the rules, so the expansion shows the
    // event as it would be after the change.
    json changed = details;
    json stored = json::array();
    for (const EventRule& rule : new_rules) stored.push_back(rule.ToJson());
    changed["rules"] = std::move(stored);
    const json events = json::array({{{"id", "impact"}, {"details", std::move(changed)}}});
    ExpandOptions options;
    options.cap_per_event = kImpactCap;
    // Cancelled occurrences must be listed too, or every cancelled day would look as if the new
    // rules no longer held it.
    options.with_cancelled = true;
    // The map is sorted by day, so its ends bound the window, widened by two days on each side.
    // For 15 December alone it runs from the start of the 13th to the last millisecond of the
    // 17th.
    const Millis from = *ParseDay(concerned.begin()->first) - 2 * kDay;
    const Millis to = *ParseDay(concerned.rbegin()->first) + 3 * kDay - 1;
    std::set<std::string> held;
    for (const EventOccurrence& occurrence : ExpandEvents(events, from, to, options, device)) {
      if (occurrence.recurring) held.insert(occurrence.day);
    }
    for (const auto& [day, cancelled] : concerned) {
      // The cancelled flag goes along, so a dropped cancellation can be told from a dropped edit.
      if (!held.contains(day)) impact.dropped.push_back({day, cancelled});
    }
  }
  std::optional<std::string> first_day = from_day;
  for (const EventRule& rule : new_rules) {
    // Without a from_day the change counts from the earliest of the new rules.
    if (!from_day && (!first_day || rule.from_day < *first_day)) first_day = rule.from_day;
  }
  // A change that starts today does not count as past; with neither a from_day nor rules nothing
  // is reported.
  if (first_day && *first_day < today) impact.past_from = first_day;
  return impact;
}

}  // namespace korvalen::time
