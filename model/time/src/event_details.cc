/*
 * Builds and edits the stored details of an event as JSON. A new event is a change applied to an
 * empty template, so creation and update share the checks in ApplyEventDetailsChange. That
 * function checks that the given times fit the kind of event, merges the change into a copy,
 * checks the order of start and end, and finally compares the copy with the old details to decide
 * whether the dated rules survive.
 */
#include "korvalen/time/event_details.h"

#include <array>

#include <nlohmann/json.hpp>

#include "json_fields.h"
#include "korvalen/model/text.h"
#include "korvalen/time/rrule.h"

namespace korvalen::time {
namespace {

using internal::SetIfGiven;
using internal::Text;
using nlohmann::json;

// The fields whose change makes a different series (and so drops dated rules).
constexpr std::array<const char*, 6> kSeriesFields = {"starts_at", "ends_at",  "start_date",
                                                      "end_date",  "timezone", "rrule"};

// Instants compare by the moment they name, whatever their spelling.
bool SameValue(const json& before, const json& after, std::string_view key) {
  const std::string_view a = Text(before, key);
  const std::string_view b = Text(after, key);
  const auto a_instant = ParseInstant(a);
  const auto b_instant = ParseInstant(b);
  // 2026-12-01T09:00:00Z and 2026-12-01T10:00:00+01:00 are equal here; as soon as one side is no
  // instant, the texts themselves are compared.
  if (a_instant && b_instant) return *a_instant == *b_instant;
  return a == b;
}

bool ChangesSeries(const json& before, const json& after) {
  if (internal::Flag(before, "is_all_day") != internal::Flag(after, "is_all_day")) return true;
  for (const char* key : kSeriesFields) {
    if (!SameValue(before, after, key)) return true;
  }
  return false;
}

// The error names the first field that belongs to the other kind of event, all-day or timed.
Status CheckKindOfTimes(const EventDetailsChange& change, bool all_day) {
  if (all_day) {
    if (change.times.starts_at) return Status("BAD_ARG", "p_starts_at");
    if (change.times.ends_at) return Status("BAD_ARG", "p_ends_at");
  } else {
    if (change.times.start_date) return Status("BAD_ARG", "p_start_date");
    if (change.times.end_date) return Status("BAD_ARG", "p_end_date");
  }
  return Status::Ok();
}

// An end, when there is one, is not before the start.
Status CheckOrder(const json& details) {
  if (internal::Flag(details, "is_all_day")) {
    const std::string_view start = Text(details, "start_date");
    const std::string_view end = Text(details, "end_date");
    // Days written as YYYY-MM-DD sort as text in calendar order; an end on the start day passes.
    if (!start.empty() && !end.empty() && end < start) return Status("BAD_ARG", "p_end_date");
    return Status::Ok();
  }
  const auto start = internal::InstantField(details, "starts_at");
  const auto end = internal::InstantField(details, "ends_at");
  if (start && end && *end < *start) return Status("BAD_ARG", "p_ends_at");
  return Status::Ok();
}

}  // namespace

bool IsAcceptedEventRule(std::string_view rrule) {
  return IsAcceptedRepeatRule(rrule, kMaxEventRuleLength);
}

bool IsLocationText(std::string_view text) {
  // Text without a valid UTF-16 length counts as one unit too long and is refused.
  return model::Utf16Length(text).value_or(kMaxLocationLength + 1) <= kMaxLocationLength;
}

Result<json> NewEventDetails(const EventDetailsChange& change) {
  const json empty = {
      {"is_all_day", false},    {"starts_at", nullptr},       {"ends_at", nullptr},
      {"start_date", nullptr},  {"end_date", nullptr},        {"timezone", nullptr},
      {"rrule", nullptr},       {"location_text", nullptr},   {"status", "confirmed"},
      {"rules", json::array()}, {"exceptions", json::array()}};
  return ApplyEventDetailsChange(empty, change);
}

Result<json> ApplyEventDetailsChange(json details, const EventDetailsChange& change) {
  if (!details.is_object()) details = json::object();
  const bool was_all_day = internal::Flag(details, "is_all_day");
  const bool all_day = change.is_all_day.value_or(was_all_day);
  // Judged by the kind the event will have after the change, so a switch can bring the new kind's
  // times along.
  if (Status kind = CheckKindOfTimes(change, all_day); !kind.ok()) return kind;
  // The old details stay untouched until the end because ChangesSeries needs both states.
  json after = details;
  after["is_all_day"] = all_day;
  if (all_day != was_all_day) {
    // The other kind's times mean nothing now; the new kind needs its start.
    if (all_day && !change.times.start_date) return Status("BAD_ARG", "p_start_date");
    if (!all_day && !change.times.starts_at) return Status("BAD_ARG", "p_starts_at");
    if (all_day) {
      for (const char* key : {"starts_at", "ends_at", "timezone"}) after[key] = nullptr;
    } else {
      for (const char* key : {"start_date", "end_date"}) after[key] = nullptr;
    }
  }
  SetIfGiven(after, "starts_at", change.times.starts_at);
  SetIfGiven(after, "ends_at", change.times.ends_at);
  SetIfGiven(after, "start_date", change.times.start_date);
  SetIfGiven(after, "end_date", change.times.end_date);
  // A zone sent for an all-day event is ignored, not refused.
  if (!all_day) SetIfGiven(after, "timezone", change.timezone);
  // An empty rule turns repeating off and is stored as null.
  if (change.rrule) after["rrule"] = change.rrule->empty() ? json(nullptr) : json(*change.rrule);
  SetIfGiven(after, "location_text", change.location_text);
  SetIfGiven(after, "status", change.status);
  // Runs after the assignments, so a field that is both given and cleared ends up null.
  for (const std::string& name : change.clear) after[name] = nullptr;
  // The merged result is checked, so a change that sends only a new end is still measured against
  // the stored start.
  if (Status order = CheckOrder(after); !order.ok()) return order;
  const json* rules = internal::Array(details, "rules");
  // Dated rules were made for the old series; a new location or status leaves them in place.
  if (rules != nullptr && !rules->empty() && ChangesSeries(details, after)) {
    after["rules"] = json::array();
  }
  return after;
}

}  // namespace korvalen::time
