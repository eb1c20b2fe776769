// The event card and editor apart from any I/O: the card's occurrences and next occurrence, the
// rule a multi-rule series shows, the editor's form of an event and what a save sends (only what
// changed, and whether the series dialog must ask first).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvalen/events/event_entries.h"
#include "korvalen/events/event_moves.h"
#include "korvalen/model/status.h"
#include "korvalen/time/event_rules.h"

namespace korvalen::events {

// An event as the card reads it.
struct EventRecord {
  std::string id;
  nlohmann::json version;  // number, or null for a new event
  std::string title;
  nlohmann::json details = nlohmann::json::object();
  bool ext = false;
  bool editable = false;
  std::vector<std::string> calendars;
};

// {next, occurrences, firstRuleDay}: the occurrences over [later of the event's start and now −
// 365 days, that + 365 days], cancelled ones included, each {occKey, day, start, end, allDay,
// cancelled, changed, title, location, shift, zoneTime}; `changed` when the occurrence has its own
// times, title or place. `next` is the first occurrence from now within 3660 days.
nlohmann::json CardOccurrences(const EventRecord& event, const Viewpoint& at);

// The rule the card and the editor show for a series of several rules: the one in force on the
// day of the next occurrence, else the last. nullopt for an event with at most one rule.
std::optional<time::EventRule> ShownRule(const nlohmann::json& details, const Viewpoint& at);

// {id, version, title, allDay, when: {startD, endD, startT, endT, tz}, repeat, rrule, rule, rules,
// location, status, description, ext, editable, calendars}. Typed times are in the device's zone;
// a timed event without an end has empty `endD`/`endT`. A multi-rule series shows its shown
// rule's times and text. A new event (empty id): today 09:00–10:00 in the viewer's zone.
nlohmann::json EventForm(const EventRecord& event, const Viewpoint& at);

// What a save sends.
struct EventSavePlan {
  bool ask_series = false;  // the series dialog must confirm `impact` first
  time::RuleChangeImpact impact;
  std::vector<ProcedureCall> calls;  // in order; empty when nothing changed
};

// Plans the save of the editor's `request` ({id, version, base, title, untitled, allDay, when,
// repeat, location, status, confirm, calendar}) for `event` as stored now (details {} for a new
// one). A new event is created with id `new_id` and linked into `calendar` when given. An edit
// sends update_event with the request's version for the fields that differ from `base`; on a
// series of several rules the times, rule and place go as event_rule_set "edit" of the shown
// rule. A series whose times or rule change asks first unless `confirm`, when the change reaches
// into the past or drops exceptions. Fails with "BAD_ARG:<member>" for a malformed request.
Result<EventSavePlan> PlanEventSave(const nlohmann::json& request, const EventRecord& event,
                                    const std::string& new_id, const Viewpoint& at);

}  // namespace korvalen::events
