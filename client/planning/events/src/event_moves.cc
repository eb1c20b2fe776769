/*
 * Turns a picked time, or an action on one occurrence, into the procedure call that stores it; the
 * calls are returned, not sent. Picked times are instants with an exclusive end, and StoredTimes
 * converts them to local days with an inclusive end or to written instants. ParseOccurrenceKey
 * makes the reference that the instance calls and PlanFollowing work from. A change planned by
 * PlanFollowing can travel as JSON through PlanAnswer and become a call again in CallOfPlan.
 */
#include "korvalen/events/event_moves.h"

#include "korvalen/tasks/task_edits.h"
#include "korvalen/time/event_expansion.h"
#include "korvalen/time/task_occurrences.h"

namespace korvalen::events {
namespace {

using nlohmann::json;
using time::Millis;

// The grid MoveTaskCall rounds timed tasks to.
constexpr Millis kSlot = 15 * time::kMinute;
// Length given to an all-day event that becomes timed, since it has no clock length to keep.
constexpr Millis kTimedLength = time::kHour;

// A missing key and a value that is not text both give an empty string, so callers cannot tell
// them apart.
std::string TextOf(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

json Nullable(const std::optional<std::string>& text) {
  return text ? json(*text) : json();
}

bool AllDay(const json& details) {
  // The fallback is a json value, so null or text under the key compares unequal to true; a plain
  // bool fallback would make value() throw on them. The details must be an object.
  return details.value("is_all_day", json(false)) == true;
}

// The key arguments every instance procedure names the occurrence with.
json InstanceArgs(const OccurrenceRef& occ) {
  return {{"p_item", occ.event_id},
          {"p_expected_version", nullptr},
          {"p_original_start", Nullable(occ.key.original_start)},
          {"p_original_date", Nullable(occ.key.original_date)}};
}

// Sets `value` as p_<field>, or names the field in p_clear when it is "" (back to the series').
void SetOrClear(json& args, const char* field, const std::optional<std::string>& value) {
  // An absent value leaves the field out of the call altogether, which differs from clearing it.
  if (!value) return;
  if (value->empty()) {
    args["p_clear"].push_back(field);
  } else {
    args[std::string("p_") + field] = *value;
  }
}

// Whole days from day `a` to day `b` (both "YYYY-MM-DD"); 0 when either is not a day.
std::int64_t DaysBetween(const std::string& a, const std::string& b) {
  // The result is negative when b comes before a; MoveEventCall clamps that to 0.
  const auto from = time::ParseDay(a);
  const auto to = time::ParseDay(b);
  return from && to ? (*to - *from) / time::kDay : 0;
}

// The day must be valid, because the parsed result is used without a check. Adding 3 to
// "2026-12-30" gives "2027-01-02".
std::string DayPlus(const std::string& day, std::int64_t days) {
  return time::FormatDay(*time::ParseDay(day) + days * time::kDay);
}

// The occurrence `occ` as the series plans it now (its exception applied), found by expanding
// the event around its day.
std::optional<PickedTimes> OccurrenceTimes(const json& details, const OccurrenceRef& occ,
                                           const time::Zone& device) {
  time::ExpandOptions options;
  options.cap_per_event = 100;
  options.with_cancelled = true;
  // The expansion takes a list, so the event is wrapped in one. The title is filler, as only keys
  // and times are read from the result.
  const json events = json::array({{{"id", occ.event_id}, {"title", ""}, {"details", details}}});
  const Millis around = occ.planned_start;
  // Rebuilds the form that ParseOccurrenceKey takes apart, such as "e#2026-12-22". The match goes
  // by this key and not by time, because an exception may have moved the occurrence.
  const std::string key = occ.event_id + "#" +
                          (occ.key.original_date ? *occ.key.original_date
                                                 : occ.key.original_start.value_or(""));
  for (const time::EventOccurrence& found :
       time::ExpandEvents(events, around - 2 * time::kDay, around + 2 * time::kDay, options,
                          device)) {
    if (found.occ_key != key) continue;
    PickedTimes times{found.start, found.end, AllDay(details)};
    // The expansion ends an all-day occurrence at the midnight of its last day.
    if (times.all_day) {
      // Picked times need an exclusive end, so the end moves to the next day's midnight: a last
      // day of the 22nd ends at midnight of the 23rd. Going through the calendar day keeps this
      // right when a clock change makes the day 23 or 25 hours long. Without an end, the start day
      // is the last day.
      const Millis last = found.end.value_or(found.start);
      times.end = time::LocalMidnight(*time::ParseDay(time::LocalDay(last, device)) + time::kDay,
                                      device);
    }
    return times;
  }
  return std::nullopt;
}

}  // namespace

Result<OccurrenceRef> ParseOccurrenceKey(std::string_view id, std::string_view occ_key,
                                         const json& details, const time::Zone& device) {
  const Status bad("BAD_ARG", "occKey");
  // The size test comes first, so the index is in range and at least one character follows the
  // '#'. For id "e", "e#" is refused for its size and "e2#2026-12-22" for the missing '#' after
  // the id.
  if (occ_key.size() <= id.size() + 1 || !occ_key.starts_with(id) || occ_key[id.size()] != '#') {
    return bad;
  }
  const std::string_view part = occ_key.substr(id.size() + 1);
  OccurrenceRef ref;
  ref.event_id = std::string(id);
  // A plain day names an all-day occurrence, which is planned at the device's midnight of that
  // day.
  if (const auto day = time::ParseDay(part)) {
    ref.key.original_date = std::string(part);
    ref.day = std::string(part);
    ref.planned_start = time::LocalMidnight(*day, device);
    return ref;
  }
  const auto start = time::ParseInstant(part);
  if (!start) return bad;
  // Parsing and writing the instant again gives the key one spelling, whichever accepted form came
  // in.
  ref.key.original_start = time::FormatInstant(*start);
  // Uses the event's own zone rather than the device's, and reads the key, so original_start must
  // be set before this.
  ref.day = time::OccurrenceKeyDay(ref.key, TextOf(details, "timezone"));
  ref.planned_start = *start;
  return ref;
}

// Fills either the day fields or the instant fields, never both, as picked.all_day says.
time::EventTimes StoredTimes(const PickedTimes& picked, const time::Zone& device) {
  time::EventTimes times;
  if (picked.all_day) {
    times.start_date = time::LocalDay(picked.start, device);
    // One millisecond before the exclusive end falls on the last day: an end at midnight of the
    // 23rd is stored as the 22nd. An end that is missing or not after the start leaves end_date
    // unset.
    if (picked.end && *picked.end > picked.start) {
      times.end_date = time::LocalDay(*picked.end - 1, device);
    }
  } else {
    times.starts_at = time::FormatInstant(picked.start);
    if (picked.end) times.ends_at = time::FormatInstant(*picked.end);
  }
  return times;
}

ProcedureCall SetInstanceCall(const OccurrenceRef& occ, const std::optional<PickedTimes>& times,
                              const std::optional<std::string>& title,
                              const std::optional<std::string>& location,
                              const time::Zone& device) {
  json args = InstanceArgs(occ);
  args["p_clear"] = json::array();
  if (times) {
    // The key says what the occurrence is: days for an all-day series, instants otherwise.
    const bool by_day = occ.key.original_date.has_value();
    PickedTimes picked = *times;
    // Overrides the caller's flag so that StoredTimes fills the very fields read below; otherwise
    // an empty optional could be dereferenced.
    picked.all_day = by_day;
    const time::EventTimes stored = StoredTimes(picked, device);
    const char* start_name = by_day ? "start_date" : "starts_at";
    const char* end_name = by_day ? "end_date" : "ends_at";
    args[std::string("p_") + start_name] = by_day ? *stored.start_date : *stored.starts_at;
    const std::optional<std::string>& end = by_day ? stored.end_date : stored.ends_at;
    // A missing end is passed as "", which lists it in p_clear. Once times are given, the end is
    // therefore either set or cleared, never left as it was.
    SetOrClear(args, end_name, end.value_or(""));
  }
  SetOrClear(args, "title", title);
  SetOrClear(args, "location_text", location);
  return {"set_event_instance", std::move(args)};
}

ProcedureCall CancelInstanceCall(const OccurrenceRef& occ) {
  return {"cancel_event_instance", InstanceArgs(occ)};
}

ProcedureCall RestoreInstanceCall(const OccurrenceRef& occ) {
  return {"restore_event_instance", InstanceArgs(occ)};
}

// The picked end is not read here: the length comes from the stored details, or is one hour when
// an all-day event becomes timed.
ProcedureCall MoveEventCall(const std::string& id, const json& details, const PickedTimes& picked,
                            std::string_view viewer_zone, const time::Zone& device) {
  json args = {{"p_id", id}, {"p_expected_version", nullptr}, {"p_clear", json::array()}};
  const bool was_all_day = AllDay(details);
  if (picked.all_day) {
    // The event keeps its number of days.
    std::int64_t days = 0;
    // Kept apart from days, because 0 is also the real distance for an event that starts and ends
    // on one day.
    bool has_end = false;
    if (was_all_day) {
      const std::string end = TextOf(details, "end_date");
      has_end = !end.empty();
      days = DaysBetween(TextOf(details, "start_date"), end);
    } else if (const auto starts = time::ParseInstant(TextOf(details, "starts_at"))) {
      if (const auto ends = time::ParseInstant(TextOf(details, "ends_at"))) {
        has_end = true;
        // Counts device days, not hours: 22:00 to 01:00 the next night is one day apart, so the
        // all-day event covers two dates.
        days = DaysBetween(time::LocalDay(*starts, device), time::LocalDay(*ends, device));
      }
    }
    const std::string day = time::LocalDay(picked.start, device);
    args["p_start_date"] = day;
    // An event from the 14th to the 16th dropped on the 20th ends on the 22nd. The clamp keeps a
    // stored end before its start from giving an end before the new day.
    if (has_end) args["p_end_date"] = DayPlus(day, std::max<std::int64_t>(0, days));
    if (!was_all_day) args["p_is_all_day"] = true;
    return {"update_event", std::move(args)};
  }
  args["p_starts_at"] = time::FormatInstant(picked.start);
  // The viewer's zone is sent only in this case; a timed event that moves gets no new zone.
  if (was_all_day) {
    args["p_is_all_day"] = false;
    args["p_ends_at"] = time::FormatInstant(picked.start + kTimedLength);
    args["p_timezone"] = std::string(viewer_zone);
    return {"update_event", std::move(args)};
  }
  const auto starts = time::ParseInstant(TextOf(details, "starts_at"));
  const auto ends = time::ParseInstant(TextOf(details, "ends_at"));
  // 09:00 to 10:30 dropped at 13:00 ends at 14:30. If either stored time cannot be read, no end is
  // sent.
  if (starts && ends) args["p_ends_at"] = time::FormatInstant(picked.start + (*ends - *starts));
  return {"update_event", std::move(args)};
}

ProcedureCall MoveTaskCall(const std::string& id, const json& details,
                           const std::optional<std::string>& occ_date, const PickedTimes& picked,
                           const time::Zone& device) {
  // The stored task decides between an instant and a day, whatever picked.all_day says.
  const bool timed = time::IsTimedTask(details);
  // Adding half a slot before the whole-number division rounds to the nearest quarter hour: 10:07
  // goes to 10:00 and 10:08 to 10:15.
  const Millis slot = (picked.start + kSlot / 2) / kSlot * kSlot;
  const json due_at = timed ? json(time::FormatInstant(slot)) : json();
  const json due_date = timed ? json() : json(time::LocalDay(picked.start, device));
  // A single occurrence sends both due fields, one of them null. The whole task below sets just
  // the field it uses.
  if (occ_date) {
    return {"move_task_occurrence",
            {{"p_item", id},
             {"p_expected_version", nullptr},
             {"p_original_date", *occ_date},
             {"p_due_date", due_date},
             {"p_due_at", due_at}}};
  }
  json args = tasks::UpdateTaskArgs(id, nullptr);
  args[timed ? "p_due_at" : "p_due_date"] = timed ? due_at : due_date;
  return {"update_task_details", std::move(args)};
}

Result<time::SeriesChange> PlanFollowing(const json& details, const OccurrenceRef& occ,
                                         FollowingAction action,
                                         const std::optional<PickedTimes>& times,
                                         std::string rule_id, std::string_view today,
                                         const time::Zone& device) {
  std::optional<time::SeriesChange> change;
  // Cancelling needs no times, so any that were passed are ignored.
  if (action == FollowingAction::kCancel) {
    change = time::EndSeriesBefore(details, occ.day, occ.planned_start, std::move(rule_id), today,
                                   device);
  } else {
    std::optional<PickedTimes> picked = times;
    // Without picked times the split keeps the occurrence's present ones, including a move made by
    // its exception.
    if (!picked) picked = OccurrenceTimes(details, occ, device);
    if (!picked) return Status("BAD_ARG", "occKey");
    // The new rule has to be of the series' kind, and StoredTimes picks its fields by this flag.
    picked->all_day = AllDay(details);
    change = time::SplitSeriesAt(details, occ.day, StoredTimes(*picked, device),
                                 std::move(rule_id), today, device);
  }
  if (!change) return Status("BAD_ARG", "occKey");
  return std::move(*change);
}

// Unset values go out as explicit nulls, so the call has the same keys in every mode.
json RuleSetArgs(const std::string& id, const time::EventRuleSet& change) {
  json clear = json::array();
  for (const std::string& name : change.clear) clear.push_back(name);
  json drop = json::array();
  for (const std::string& day : change.drop_days) drop.push_back(day);
  return {{"p_item", id},
          {"p_expected_version", nullptr},
          {"p_mode", change.mode},
          {"p_rule", Nullable(change.rule)},
          {"p_rule_id", Nullable(change.rule_id)},
          {"p_from_day", Nullable(change.from_day)},
          {"p_starts_at", Nullable(change.times.starts_at)},
          {"p_ends_at", Nullable(change.times.ends_at)},
          {"p_start_date", Nullable(change.times.start_date)},
          {"p_end_date", Nullable(change.times.end_date)},
          {"p_rrule", Nullable(change.rrule)},
          {"p_location_text", Nullable(change.location_text)},
          {"p_clear", std::move(clear)},
          {"p_drop_days", std::move(drop)}};
}

json DroppedJson(const time::RuleChangeImpact& impact) {
  json dropped = json::array();
  for (const time::DroppedException& d : impact.dropped) {
    dropped.push_back({{"day", d.day}, {"cancelled", d.cancelled}});
  }
  return dropped;
}

json PlanAnswer(const std::string& id, const time::SeriesChange& change) {
  // The answer asks for confirmation when the change reaches into the past or drops at least one
  // exception. The plan has the shape CallOfPlan accepts.
  return {{"plan", {{"fn", "event_rule_set"}, {"args", RuleSetArgs(id, change.change)}}},
          {"pastFrom", Nullable(change.impact.past_from)},
          {"dropped", DroppedJson(change.impact)},
          {"confirm", change.impact.past_from.has_value() || !change.impact.dropped.empty()}};
}

Result<ProcedureCall> CallOfPlan(const std::string& id, const json& plan) {
  // The checks run in this order because value() throws on anything but an object, and reading a
  // const object by key needs the key to exist. A plan made for another item is refused.
  if (!plan.is_object() || plan.value("fn", json()) != "event_rule_set" ||
      !plan.contains("args") || !plan["args"].is_object() ||
      plan["args"].value("p_item", json()) != id) {
    return Status("BAD_ARG", "plan");
  }
  json args = plan["args"];
  // Replaces whatever version the plan carried, in line with the other calls built here.
  args["p_expected_version"] = nullptr;
  return ProcedureCall{"event_rule_set", std::move(args)};
}

}  // namespace korvalen::events
