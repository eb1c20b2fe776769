/*
 * Fills the event editor's form, lists the occurrences of an event for its card, and turns a
 * submitted form into Backend calls. For a series with several rules, EventForm and PlanEventSave
 * pick one through ShownRule, so the form shows that rule's times and a save changes them.
 * PlanEventSave reads both the form and its `base`, whose values count as the old ones, with
 * FieldsOf and plans only what differs. Form times are on the device's clock; the chosen zone is
 * stored beside the instants. Nothing is sent from here: the plan holds the calls, and
 * `ask_series` says whether to ask first.
 */
#include "korvalen/events/event_form.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "korvalen/model/relation.h"
#include "korvalen/time/event_effects.h"
#include "korvalen/time/event_expansion.h"
#include "korvalen/time/event_series.h"
#include "korvalen/time/task_forms.h"

namespace korvalen::events {
namespace {

using nlohmann::json;
using time::Millis;

constexpr Millis kCardPast = 365 * time::kDay;
constexpr Millis kCardSpan = 365 * time::kDay;
// About ten years, so the next date of a rare rule, such as one for 29 February, is still found.
constexpr Millis kNextSpan = 3660 * time::kDay;
constexpr std::size_t kCardCap = 400;

std::string TextOf(const json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<std::string> OptText(const json& object, const char* key) {
  const std::string text = TextOf(object, key);
  return text.empty() ? std::nullopt : std::optional(text);
}

json Nullable(const std::optional<std::string>& text) {
  return text ? json(*text) : json();
}

// Anything but a real JSON true counts as timed, the text "true" included. value() throws when the
// details are no object.
bool AllDay(const json& details) {
  return details.value("is_all_day", json(false)) == true;
}

json EventRows(const EventRecord& event) {
  return json::array({{{"id", event.id}, {"title", event.title}, {"details", event.details}}});
}

// The event's start as an instant: an all-day start at the device's midnight.
std::optional<Millis> EventStart(const json& details, const time::Zone& device) {
  if (const auto day = time::ParseDay(TextOf(details, "start_date"))) {
    return time::LocalMidnight(*day, device);
  }
  return time::ParseInstant(TextOf(details, "starts_at"));
}

// The cap of 1 stops at the first find. A cancelled occurrence counts as the next one and carries
// its mark.
std::optional<time::EventOccurrence> NextOccurrence(const EventRecord& event,
                                                    const Viewpoint& at) {
  time::ExpandOptions options;
  options.cap_per_event = 1;
  options.with_cancelled = true;
  auto found =
      time::ExpandEvents(EventRows(event), at.now, at.now + kNextSpan, options, at.device);
  if (found.empty()) return std::nullopt;
  return found.front();
}

// "HH:MM" of `instant` on the device's clock, as the editor's time fields show it.
std::string DeviceTime(Millis instant, const time::Zone& device) {
  // The event's own zone plays no part, and FieldsOf reads the field back on the same clock.
  return time::FormatInstant(device.WallClock(instant)).substr(11, 5);
}

json RuleJson(const std::string& rrule) {
  const auto d = time::DescribeRule(rrule);
  if (!d) return nullptr;
  return {{"key", d->key}, {"count", d->count}, {"until", Nullable(d->until)}};
}

// The details as the editor shows them: a multi-rule series with its shown rule's times, text
// and place.
json ShownDetails(const json& details, const std::optional<time::EventRule>& rule) {
  json shown = details;
  if (!rule) return shown;
  // Times are overwritten with null too, so a start_date of the series cannot stay beside a rule's
  // starts_at.
  shown["starts_at"] = Nullable(rule->starts_at);
  shown["ends_at"] = Nullable(rule->ends_at);
  shown["start_date"] = Nullable(rule->start_date);
  shown["end_date"] = Nullable(rule->end_date);
  shown["rrule"] = rule->rrule;
  // A rule without a place of its own leaves the series' place showing.
  if (rule->location_text) shown["location_text"] = *rule->location_text;
  return shown;
}

// What the editor's fields stand for, in the stored spelling.
struct Fields {
  std::string title;
  // Chooses the kind of times below: starts_at, ends_at and timezone for a timed event, start_date
  // and end_date for an all-day one; FieldsOf leaves the other kind unset.
  bool all_day = false;
  std::optional<std::string> starts_at, ends_at, start_date, end_date, timezone;
  std::optional<std::string> rrule;
  std::optional<std::string> location;
  std::string status = "confirmed";
};

std::optional<int> MinuteOfDay(const std::string& text) {
  // Takes exactly "HH:MM": "09:30" gives 570, while "9:30" and "24:00" give nothing.
  if (text.size() != 5 || text[2] != ':') return std::nullopt;
  // isdigit is undefined for negative chars, hence the cast. The check keeps std::stoi from
  // throwing or accepting a sign or blank.
  const auto digit = [&](int i) { return std::isdigit(static_cast<unsigned char>(text[i])); };
  if (!digit(0) || !digit(1) || !digit(3) || !digit(4)) return std::nullopt;
  const int h = std::stoi(text.substr(0, 2));
  const int m = std::stoi(text.substr(3, 2));
  if (h > 23 || m > 59) return std::nullopt;
  return h * 60 + m;
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Reads a form member; one of the wrong form names itself in the failure.
struct Reader {
  // A reference, so the object must outlive the Reader; `when` and `repeat` are named variables
  // for that.
  const json& object;
  std::string prefix;
  // Holds the last member of a wrong type, not the first. Reading goes on with the fallback, so
  // callers read a group of members and then check once.
  std::string failed;

  std::string Str(const char* key, std::string fallback = {}) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return fallback;
    if (!it->is_string()) failed = prefix + key;
    return it->is_string() ? it->get<std::string>() : fallback;
  }
  bool Bool(const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return false;
    if (!it->is_boolean()) failed = prefix + key;
    return it->is_boolean() && it->get<bool>();
  }
  int Int(const char* key, int fallback) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return fallback;
    if (!it->is_number_integer()) failed = prefix + key;
    return it->is_number_integer() ? it->get<int>() : fallback;
  }
};

// The fields a form ({title, allDay, when, repeat, location, status}) stands for. `stored_rule`
// is the rule shown when the editor opened: kept with all its parts while the form still shows
// it.
Result<Fields> FieldsOf(const json& form, const std::string& untitled,
                        const std::string& stored_rule, const time::Zone& device) {
  // Names "base" because PlanEventSave has already refused a request that is no object.
  if (!form.is_object()) return Status("BAD_ARG", "base");
  Reader r{form, "", ""};
  Fields f;
  f.title = Trimmed(r.Str("title"));
  if (f.title.empty()) f.title = untitled;
  f.all_day = r.Bool("allDay");
  const std::string location = Trimmed(r.Str("location"));
  f.location = location.empty() ? std::nullopt : std::optional(location);
  f.status = r.Str("status", "confirmed");
  // Has to stand before the values are used: a status that is a number would otherwise pass as
  // "confirmed", its fallback.
  if (!r.failed.empty()) return Status("BAD_ARG", r.failed);
  if (f.status != "confirmed" && f.status != "cancelled") return Status("BAD_ARG", "status");

  const json when = form.value("when", json());
  if (!when.is_object()) return Status("BAD_ARG", "when");
  Reader w{when, "when.", ""};
  const std::string start_d = w.Str("startD");
  const std::string end_d = w.Str("endD");
  const std::string start_t = w.Str("startT", "09:00");
  const std::string end_t = w.Str("endT");
  const std::string tz = w.Str("tz");
  if (!w.failed.empty()) return Status("BAD_ARG", w.failed);
  const auto start_day = time::ParseDay(start_d);
  if (!start_day) return Status("BAD_ARG", "when.startD");
  const auto end_day = end_d.empty() ? start_day : time::ParseDay(end_d);
  if (!end_day || *end_day < *start_day) return Status("BAD_ARG", "when.endD");
  if (f.all_day) {
    f.start_date = start_d;
    if (!end_d.empty()) f.end_date = end_d;
  } else {
    const auto start_minute = MinuteOfDay(start_t);
    if (!start_minute) return Status("BAD_ARG", "when.startT");
    if (!time::IsValidZone(tz)) return Status("BAD_ARG", "when.tz");
    // The fields are read on the device's clock and `tz` does not shift them: 09:00 on 1 March
    // 2027 on a New York device is stored as 14:00Z, also when `tz` is Europe/Berlin.
    const Millis start = device.WallToInstant(*start_day + *start_minute * time::kMinute);
    f.starts_at = time::FormatInstant(start);
    f.timezone = tz;
    // Without an end time the event has no end, and the end day is checked but not stored.
    if (!end_t.empty()) {
      const auto end_minute = MinuteOfDay(end_t);
      if (!end_minute) return Status("BAD_ARG", "when.endT");
      const Millis end = device.WallToInstant(*end_day + *end_minute * time::kMinute);
      // An end equal to the start is allowed. One past midnight needs the next day in endD: 23:00
      // to 01:00 on the same day is refused.
      if (end < start) return Status("BAD_ARG", "when.endT");
      f.ends_at = time::FormatInstant(end);
    }
  }

  const json repeat = form.value("repeat", json::object());
  if (!repeat.is_object()) return Status("BAD_ARG", "repeat");
  Reader p{repeat, "repeat.", ""};
  time::RecurrenceForm recurrence;
  recurrence.freq = p.Str("freq", "none");
  recurrence.interval = p.Int("interval", 1);
  recurrence.until = p.Str("until");
  if (!p.failed.empty()) return Status("BAD_ARG", p.failed);
  if (recurrence.interval < 1) return Status("BAD_ARG", "repeat.interval");
  f.rrule = time::RuleAfterEdit(stored_rule, recurrence);
  return f;
}

// `details` with the fields' times and rule in place of its own (for working out what the
// change would drop): the rules give way to the implicit one.
json WithFields(json details, const Fields& f) {
  details["is_all_day"] = f.all_day;
  // Members the form leaves unset become null, so the old kind's times do not survive a switch.
  details["starts_at"] = Nullable(f.starts_at);
  details["ends_at"] = Nullable(f.ends_at);
  details["start_date"] = Nullable(f.start_date);
  details["end_date"] = Nullable(f.end_date);
  details["timezone"] = Nullable(f.timezone);
  details["rrule"] = Nullable(f.rrule);
  details.erase("rules");
  return details;
}

// Sets p_<field> when the value changed; a value that became empty is named in p_clear (when
// `clearable`) or sent as null.
void PutChange(json& args, const char* field, const std::optional<std::string>& before,
               const std::optional<std::string>& after, bool clearable) {
  // Without `clearable`, a value that became empty adds nothing to the arguments.
  if (before == after) return;
  if (after) {
    args[std::string("p_") + field] = *after;
  } else if (clearable) {
    args["p_clear"].push_back(field);
  }
}

// Plain comparison of the stored texts works because FieldsOf makes both sides the same way. The
// rule is not included; PlanEventSave compares it beside this.
bool TimesDiffer(const Fields& a, const Fields& b) {
  return a.all_day != b.all_day || a.starts_at != b.starts_at || a.ends_at != b.ends_at ||
         a.start_date != b.start_date || a.end_date != b.end_date || a.timezone != b.timezone;
}

json CreateArgs(const std::string& id, const Fields& f) {
  json args = {{"p_id", id},
               {"p_title", f.title},
               {"p_is_all_day", f.all_day},
               {"p_status", f.status}};
  const auto put = [&](const char* name, const std::optional<std::string>& value) {
    if (value) args[name] = *value;
  };
  put("p_starts_at", f.starts_at);
  put("p_ends_at", f.ends_at);
  put("p_start_date", f.start_date);
  put("p_end_date", f.end_date);
  put("p_timezone", f.timezone);
  put("p_rrule", f.rrule);
  put("p_location_text", f.location);
  return args;
}

}  // namespace

std::optional<time::EventRule> ShownRule(const json& details, const Viewpoint& at) {
  const std::vector<time::EventRule> rules = time::EffectiveRules(details);
  // With no rule or one, the event's own details already show it, and nullopt says so.
  if (rules.size() < 2) return std::nullopt;
  const EventRecord probe{.id = "shown", .details = details};
  if (const auto next = NextOccurrence(probe, at)) {
    // Asks for the rule of the next occurrence's day, so between two rules the form shows the one
    // coming up, not the one that has just ended.
    if (auto rule = time::RuleInForce(rules, next->day)) return rule;
  }
  // Nothing ahead within ten years: the last rule, which exists since there are at least two.
  return rules.back();
}

json CardOccurrences(const EventRecord& event, const Viewpoint& at) {
  const json& details = event.details;
  const std::vector<time::EventRule> rules = time::EffectiveRules(details);
  json answer = {{"next", nullptr},
                 {"occurrences", json::array()},
                 {"firstRuleDay", rules.empty() ? json() : json(rules.front().from_day)}};
  const auto start = EventStart(details, at.device);
  // An event without a readable start still gets the full shape, with a null `next` and no
  // occurrences.
  if (!start) return answer;

  const bool all_day = AllDay(details);
  const std::string zone_name = TextOf(details, "timezone");
  const std::optional<std::string> zone =
      !all_day && time::IsValidZone(zone_name) ? std::optional(zone_name) : std::nullopt;
  std::map<std::string, bool> exceptions;  // day → cancelled
  if (const auto it = details.find("exceptions"); it != details.end() && it->is_array()) {
    for (const json& e : *it) {
      // Keyed by day so that occ.day finds it below; a later entry for the same day replaces the
      // earlier.
      exceptions[time::ExceptionDay(e, zone_name)] = e.value("cancelled", json(false)) == true;
    }
  }
  const auto occ_json = [&](const time::EventOccurrence& occ) {
    // A cancelled exception does not count as `changed`; it shows through `cancelled`.
    const auto ex = exceptions.find(occ.day);
    return json{{"occKey", occ.occ_key},
                {"day", occ.day},
                {"start", occ.start},
                {"end", occ.end ? json(*occ.end) : json()},
                {"allDay", all_day},
                {"cancelled", occ.cancelled},
                {"changed", occ.recurring && ex != exceptions.end() && !ex->second},
                {"title", occ.title},
                {"location", Nullable(occ.location_text)},
                {"shift", ShiftMinutes(zone, occ.start, at)},
                {"zoneTime", zone ? json(ZoneTime(*zone, occ.start)) : json()}};
  };

  time::ExpandOptions options;
  options.cap_per_event = kCardCap;
  options.with_cancelled = true;
  // The span is counted from here, not from now. A series begun two years ago is listed from a
  // year back up to now, and one starting next month for its first 365 days.
  const Millis from = std::max(*start, at.now - kCardPast);
  for (const time::EventOccurrence& occ :
       time::ExpandEvents(EventRows(event), from, from + kCardSpan, options, at.device)) {
    answer["occurrences"].push_back(occ_json(occ));
  }
  // Looked up apart because it may lie outside the listed span.
  if (const auto next = NextOccurrence(event, at)) answer["next"] = occ_json(*next);
  return answer;
}

json EventForm(const EventRecord& event, const Viewpoint& at) {
  const std::string viewer = at.viewer.name();
  // An empty id means a new event: today from 09:00 to 10:00 on the device's clock.
  if (event.id.empty()) {
    const std::string today = time::LocalDay(at.now, at.device);
    return {{"id", nullptr},
            {"version", nullptr},
            {"title", ""},
            {"allDay", false},
            {"when",
             {{"startD", today}, {"endD", today}, {"startT", "09:00"}, {"endT", "10:00"},
              {"tz", viewer}}},
            {"repeat", {{"freq", "none"}, {"interval", 1}, {"until", ""}}},
            {"rrule", nullptr},
            {"rule", nullptr},
            {"rules", 0},
            {"location", nullptr},
            {"status", "confirmed"},
            {"description", nullptr},
            {"ext", false},
            {"editable", true},
            {"calendars", json::array()}};
  }
  const json shown = ShownDetails(event.details, ShownRule(event.details, at));
  const bool all_day = AllDay(shown);
  // What stays when the event says nothing else; an all-day event keeps these hours, so the form
  // has some ready when it is switched to timed.
  json when = {{"startD", ""}, {"endD", ""}, {"startT", "09:00"}, {"endT", "10:00"},
               {"tz", viewer}};
  if (all_day) {
    when["startD"] = TextOf(shown, "start_date");
    const std::string end = TextOf(shown, "end_date");
    when["endD"] = end.empty() ? when["startD"] : json(end);
  } else {
    const std::string zone = TextOf(shown, "timezone");
    if (time::IsValidZone(zone)) when["tz"] = zone;
    if (const auto starts = time::ParseInstant(TextOf(shown, "starts_at"))) {
      when["startD"] = time::LocalDay(*starts, at.device);
      when["startT"] = DeviceTime(*starts, at.device);
    }
    const auto ends = time::ParseInstant(TextOf(shown, "ends_at"));
    // Empty fields stand for a missing end, and FieldsOf reads them back as no end.
    when["endD"] = ends ? json(time::LocalDay(*ends, at.device)) : json("");
    when["endT"] = ends ? json(DeviceTime(*ends, at.device)) : json("");
  }
  const std::string rrule = TextOf(shown, "rrule");
  const time::RecurrenceForm repeat = time::FormFromRule(rrule);
  const std::string status = TextOf(shown, "status");
  return {{"id", event.id},
          {"version", event.version},
          {"title", event.title},
          {"allDay", all_day},
          {"when", std::move(when)},
          {"repeat", {{"freq", repeat.freq}, {"interval", repeat.interval}, {"until", repeat.until}}},
          {"rrule", rrule.empty() ? json() : json(rrule)},
          {"rule", RuleJson(rrule)},
          {"rules", time::EffectiveRules(event.details).size()},
          {"location", Nullable(OptText(shown, "location_text"))},
          {"status", status.empty() ? "confirmed" : status},
          {"description", Nullable(OptText(shown, "description"))},
          {"ext", event.ext},
          {"editable", event.editable},
          {"calendars", event.calendars}};
}

Result<EventSavePlan> PlanEventSave(const json& request, const EventRecord& event,
                                    const std::string& new_id, const Viewpoint& at) {
  if (!request.is_object()) return Status("BAD_ARG", "request");
  const std::string untitled = TextOf(request, "untitled");
  const std::optional<time::EventRule> shown = ShownRule(event.details, at);
  // Both forms are read against this one rule text, so an untouched `repeat` gives equal rules
  // before and after.
  const std::string stored_rule = TextOf(ShownDetails(event.details, shown), "rrule");
  Result<Fields> after = FieldsOf(request, untitled, stored_rule, at.device);
  if (!after.ok()) return after.status();
  EventSavePlan plan;

  if (event.id.empty()) {
    // Must come before the link, which names the new id.
    plan.calls.push_back({"create_event", CreateArgs(new_id, *after)});
    const json calendar = request.value("calendar", json());
    if (calendar.is_string() && !calendar.get<std::string>().empty()) {
      plan.calls.push_back({"link",
                            {{"p_from", new_id},
                             {"p_to", calendar},
                             {"p_kind", std::string(model::relation_kind::kBelongsTo)}}});
    }
    return plan;
  }

  const json base_form = request.value("base", json());
  Result<Fields> before = FieldsOf(base_form, untitled, stored_rule, at.device);
  if (!before.ok()) return Status("BAD_ARG", "base");
  const bool times_changed = TimesDiffer(*before, *after) || before->rrule != after->rrule;
  // Several rules and still repeating: the times go to the shown rule through event_rule_set. A
  // series that stops repeating takes the update_event way below.
  const bool by_rule = shown.has_value() && after->rrule.has_value();

  // These three members are there from the start; the check before the call is added counts on
  // exactly three.
  json update = {{"p_id", event.id},
                 {"p_expected_version", request.value("version", json())},
                 {"p_clear", json::array()}};
  if (before->title != after->title) update["p_title"] = after->title;
  if (before->status != after->status) update["p_status"] = after->status;
  // Goes with update_event in both cases, because the rule change built below carries no zone.
  PutChange(update, "timezone", before->timezone, after->timezone, false);
  if (!by_rule) {
    // Switching between all-day and timed clears the other kind's times on its own.
    const bool switched = before->all_day != after->all_day;
    if (switched) update["p_is_all_day"] = after->all_day;
    PutChange(update, "starts_at", before->starts_at, after->starts_at, false);
    // An end taken away without a switch has to be named in p_clear, as nothing else in the call
    // would tell.
    PutChange(update, "ends_at", before->ends_at, after->ends_at, !switched);
    PutChange(update, "start_date", before->start_date, after->start_date, false);
    PutChange(update, "end_date", before->end_date, after->end_date, !switched);
    PutChange(update, "location_text", before->location, after->location, true);
    // An empty rule text turns repeating off.
    if (before->rrule != after->rrule) update["p_rrule"] = after->rrule.value_or("");
  }

  std::optional<time::EventRuleSet> rule_edit;
  const bool place_changed = before->location != after->location;
  if (by_rule && (times_changed || place_changed)) {
    time::EventRuleSet change;
    change.mode = "edit";
    change.rule = shown->id;
    // The first rule's from_day follows its new start: moved from 1 to 3 March, it holds from the
    // 3rd. A later rule keeps the day on which it takes over.
    const bool first = shown->from_day == time::EffectiveRules(event.details).front().from_day;
    // The dereferences hold because FieldsOf sets start_date for each all-day form and a
    // well-formed starts_at for each timed one.
    const std::string new_day = after->all_day
                                    ? *after->start_date
                                    : time::LocalDay(*time::ParseInstant(*after->starts_at),
                                                     at.device);
    change.from_day = first ? new_day : shown->from_day;
    change.times = {after->starts_at, after->ends_at, after->start_date, after->end_date};
    change.rrule = after->rrule;
    change.location_text = after->location;
    if (!after->location) change.clear.insert("location_text");
    if (!after->ends_at && !after->all_day) change.clear.insert("ends_at");
    if (!after->end_date && after->all_day) change.clear.insert("end_date");
    rule_edit = change;
  }

  // A series whose times or rule change may reach into the past or drop exceptions.
  const bool repeats = !time::EffectiveRules(event.details).empty() && after->rrule.has_value();
  // Turning repeating on or off skips this, since `repeats` needs a rule on both sides; so does a
  // change of place alone.
  if (repeats && times_changed) {
    std::vector<time::EventRule> new_rules;
    std::optional<std::string> from_day;
    if (rule_edit) {
      // Tried on the details at hand first to learn the new rules; a refusal ends the save before
      // any call is planned.
      Result<json> changed = time::ApplyEventRuleSet(event.details, *rule_edit);
      if (!changed.ok()) return changed.status();
      new_rules = time::EffectiveRules(*changed);
      // The rule's day as stored, not the new one in the edit's from_day; unset when the whole
      // event changes.
      from_day = shown->from_day;
    } else {
      new_rules = time::EffectiveRules(WithFields(event.details, *after));
    }
    plan.impact = time::RuleChangeImpactOf(event.details, new_rules, from_day,
                                           time::LocalDay(at.now, at.device), at.device);
    // Can only be filled in now, since the dropped days come out of the edit already applied
    // above.
    if (rule_edit) rule_edit->drop_days = plan.impact.DropDays();
    const bool confirmed = request.value("confirm", json(false)) == true;
    // `confirm` in the request only silences the question; the impact and the calls are the same.
    plan.ask_series =
        !confirmed && (plan.impact.past_from.has_value() || !plan.impact.dropped.empty());
  }

  // More than the three fixed members, or something to clear. An untouched form gives a plan
  // without calls.
  const bool update_changes = update.size() > 3 || !update["p_clear"].empty();
  if (update_changes) plan.calls.push_back({"update_event", std::move(update)});
  if (rule_edit) plan.calls.push_back({"event_rule_set", RuleSetArgs(event.id, *rule_edit)});
  return plan;
}

}  // namespace korvalen::events
