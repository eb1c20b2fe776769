// calendar.ics: events as RFC 5545 VEVENTs. A series that changed its rhythm from some day on
// (several dated rules) becomes one master VEVENT per rule, each earlier rule cut off with UNTIL
// before the next one starts; single changed occurrences become RECURRENCE-ID overrides and
// cancelled ones EXDATEs. Times of an event in a known zone are written on that zone's wall clock
// with TZID and a VTIMEZONE, so readers keep a series at its local time across clock changes.
#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <vector>

#include "korvalen/export/formats.h"
#include "korvalen/time/event_rules.h"
#include "korvalen/time/instant.h"
#include "korvalen/time/rrule.h"
#include "korvalen/time/zone.h"
#include "text_util.h"
#include "vtimezone.h"

namespace korvalen::data_export {
namespace {

using internal::AppendFoldedLine;
using internal::EscapeContentText;
using time::EventRule;
using time::Millis;

std::string Digits(std::string day) {
  std::erase(day, '-');
  return day;
}

// 20261216
std::string DayDigits(Millis day) {
  return Digits(time::FormatDay(day));
}

// 20261216T054117 for a wall clock
std::string FloatingBasic(Millis floating) {
  std::string text = time::FormatInstant(floating);  // 2026-12-16T05:41:17.123Z
  std::erase(text, '-');
  std::erase(text, ':');
  return text.substr(0, 15);
}

// 20261216T054117Z
std::string UtcBasic(Millis instant) {
  return FloatingBasic(instant) + "Z";
}

// An RRULE date or date-time value (YYYYMMDD, YYYYMMDDTHHMMSS with or without Z) as its fields
// read as UTC; a date reads as the last second of that day, which UNTIL includes.
std::optional<Millis> ParseRuleValue(std::string_view value) {
  const auto digits = [&](std::size_t at, std::size_t n) -> std::optional<int> {
    if (value.size() < at + n) return std::nullopt;
    int number = 0;
    for (char c : value.substr(at, n)) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + (c - '0');
    }
    return number;
  };
  const auto year = digits(0, 4), month = digits(4, 2), day = digits(6, 2);
  if (!year || !month || !day) return std::nullopt;
  if (value.size() == 8) return time::FromCivil({*year, *month, *day, 23, 59, 59, 0});
  const auto hour = digits(9, 2), minute = digits(11, 2), second = digits(13, 2);
  if (value[8] != 'T' || !hour || !minute || !second) return std::nullopt;
  return time::FromCivil({*year, *month, *day, *hour, *minute, *second, 0});
}

// The first instant each zone is used at, for its VTIMEZONE.
using ZoneUse = std::map<std::string, Millis>;

std::optional<Millis> ParseDay(const std::optional<std::string>& text) {
  return text ? time::ParseDay(text->substr(0, 10)) : std::nullopt;
}

std::optional<Millis> ParseInstant(const std::optional<std::string>& text) {
  return text ? time::ParseInstant(*text) : std::nullopt;
}

std::optional<std::string> Optional(const json& object, std::string_view key) {
  std::string value = Text(object, key);
  return value.empty() ? std::nullopt : std::optional(std::move(value));
}

// The rules the event repeats by, sorted by the day they start; an event without them is one
// rule made of its own fields.
std::vector<EventRule> RulesOf(const json& fields) {
  std::vector<EventRule> rules = time::EffectiveRules(fields);
  if (!rules.empty()) return rules;
  EventRule own;
  own.from_day = time::EventStartDay(fields).value_or("");
  own.starts_at = Optional(fields, "starts_at");
  own.ends_at = Optional(fields, "ends_at");
  own.start_date = Optional(fields, "start_date");
  own.end_date = Optional(fields, "end_date");
  own.rrule = Text(fields, "rrule");
  return {own};
}

std::string StripRulePrefix(std::string rrule) {
  if (rrule.size() >= 6 &&
      std::equal(rrule.begin(), rrule.begin() + 6, "RRULE:", [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == b;
      })) {
    rrule.erase(0, 6);
  }
  return rrule;
}

std::vector<std::string> Parts(const std::string& rrule) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = rrule.find(';', start);
    if (end > start) parts.push_back(rrule.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

bool PartIs(const std::string& part, std::string_view name) {
  return part.size() > name.size() && part[name.size()] == '=' &&
         std::equal(name.begin(), name.end(), part.begin(), [](char a, char b) {
           return a == std::toupper(static_cast<unsigned char>(b));
         });
}

// Ends the rule at `cut_off` (an UNTIL value) unless it already ends before that day.
std::string CutOff(const std::string& rrule, const std::string& cut_off) {
  const std::vector<std::string> parts = Parts(rrule);
  for (const std::string& part : parts) {
    if (PartIs(part, "UNTIL") && part.substr(6, 8) < cut_off.substr(0, 8)) return rrule;
  }
  std::string out;
  for (const std::string& part : parts) {
    if (PartIs(part, "UNTIL") || PartIs(part, "COUNT")) continue;
    out += (out.empty() ? "" : ";") + part;
  }
  return out + ";UNTIL=" + cut_off;
}

class EventWriter {
 public:
  EventWriter(std::string& out, const json& event, const json& exceptions, Instant stamp,
              ZoneUse& zones)
      : out_(out),
        zones_(zones),
        event_(event),
        fields_(Fields(event)),
        exceptions_(exceptions),
        zone_name_(Text(fields_, "timezone")),
        zone_(time::Zone::Find(zone_name_)),
        all_day_(Flag(fields_, "is_all_day")),
        stamp_(UtcBasic(stamp.time_since_epoch().count())) {}

  void Write() {
    const std::vector<EventRule> rules = RulesOf(fields_);
    for (std::size_t b = 0; b < rules.size(); ++b) {
      const EventRule* next = b + 1 < rules.size() ? &rules[b + 1] : nullptr;
      const std::string uid =
          Text(event_, "id") + (b == 0 ? "" : "-r" + std::to_string(b)) + "@korvalen";
      std::vector<const json*> own;
      for (const json& exception : exceptions_) {
        const std::string day = time::ExceptionDay(exception, zone_name_);
        if (day >= rules[b].from_day && (next == nullptr || day < next->from_day)) {
          own.push_back(&exception);
        }
      }
      Master(rules[b], next, uid, own);
      for (const json* exception : own) {
        if (!Flag(*exception, "cancelled")) Override(rules[b], uid, *exception);
      }
    }
  }

 private:
  void Line(std::string line) { AppendFoldedLine(out_, line); }

  // DTSTART and DTEND of an all-day span (end inclusive) or of instants.
  void Times(const std::optional<std::string>& start_date,
             const std::optional<std::string>& end_date,
             const std::optional<std::string>& starts_at,
             const std::optional<std::string>& ends_at) {
    if (all_day_) {
      const auto start = ParseDay(start_date);
      if (!start) return;
      const Millis end = ParseDay(end_date).value_or(*start);
      Line("DTSTART;VALUE=DATE:" + DayDigits(*start));
      Line("DTEND;VALUE=DATE:" + DayDigits(end + time::kDay));
      return;
    }
    if (const auto start = ParseInstant(starts_at)) Line("DTSTART" + DateTime(*start));
    if (const auto end = ParseInstant(ends_at)) Line("DTEND" + DateTime(*end));
  }

  // ";TZID=Europe/Berlin:20261216T064117" for an event in a known zone, else ":20261216T054117Z".
  std::string DateTime(Millis instant) {
    if (!zone_.valid()) return ":" + UtcBasic(instant);
    const auto [used, added] = zones_.try_emplace(zone_name_, instant);
    if (!added) used->second = std::min(used->second, instant);
    return ";TZID=" + zone_name_ + ":" + FloatingBasic(zone_.WallClock(instant));
  }

  // UNTIL as readers take it: a date for all-day series; for timed series a UTC instant. The
  // events code compares UNTIL with the series' wall clock, so a stored value is that wall clock.
  std::string ReaderUntil(const std::string& rrule) const {
    const auto until = time::RulePart(rrule, "UNTIL");
    const auto value = until ? ParseRuleValue(*until) : std::nullopt;
    if (!value) return rrule;
    return time::WithRulePart(rrule, "UNTIL",
                              all_day_ ? DayDigits(*value) : UtcBasic(zone_.WallToInstant(*value)));
  }

  void Master(const EventRule& rule, const EventRule* next, const std::string& uid,
              const std::vector<const json*>& exceptions) {
    Line("BEGIN:VEVENT");
    Line("UID:" + uid);
    Line("DTSTAMP:" + stamp_);
    Line("SUMMARY:" + EscapeContentText(Text(event_, "title")));
    Times(rule.start_date, rule.end_date, rule.starts_at, rule.ends_at);
    if (std::string rrule = ReaderUntil(StripRulePrefix(rule.rrule)); !rrule.empty()) {
      if (const auto next_day = next ? time::ParseDay(next->from_day) : std::nullopt) {
        // The day before the next rule's first day, or the last second before it begins.
        const std::string cut_off = all_day_
                                        ? DayDigits(*next_day - time::kDay)
                                        : UtcBasic(zone_.WallToInstant(*next_day) - time::kSecond);
        rrule = CutOff(rrule, cut_off);
      }
      Line("RRULE:" + rrule);
    }
    for (const json* exception : exceptions) {
      if (!Flag(*exception, "cancelled")) continue;
      if (const auto id = RecurrenceId(rule, *exception)) Line("EXDATE" + *id);
    }
    std::string location = rule.location_text.value_or("");
    if (location.empty()) location = Text(fields_, "location_text");
    if (!location.empty()) Line("LOCATION:" + EscapeContentText(location));
    if (Text(fields_, "status") == "cancelled") Line("STATUS:CANCELLED");
    Line("END:VEVENT");
  }

  void Override(const EventRule& rule, const std::string& uid, const json& exception) {
    const auto id = RecurrenceId(rule, exception);
    Line("BEGIN:VEVENT");
    Line("UID:" + uid);
    Line("DTSTAMP:" + stamp_);
    if (id) Line("RECURRENCE-ID" + *id);
    std::string title = Text(exception, "title");
    if (title.empty()) title = Text(event_, "title");
    Line("SUMMARY:" + EscapeContentText(title));
    if (Optional(exception, all_day_ ? "start_date" : "starts_at")) {
      Times(Optional(exception, "start_date"), Optional(exception, "end_date"),
            Optional(exception, "starts_at"), Optional(exception, "ends_at"));
    } else {
      PlannedTimes(rule, exception);
    }
    if (std::string location = Text(exception, "location_text"); !location.empty()) {
      Line("LOCATION:" + EscapeContentText(location));
    }
    Line("END:VEVENT");
  }

  // An override that keeps the planned time: the occurrence's own start with the rule's length.
  void PlannedTimes(const EventRule& rule, const json& exception) {
    if (all_day_) {
      const auto day = time::ParseDay(time::ExceptionDay(exception, zone_name_));
      const auto start = ParseDay(rule.start_date);
      if (!day || !start) return;
      const Millis length = ParseDay(rule.end_date).value_or(*start) - *start;
      Times(time::FormatDay(*day), time::FormatDay(*day + length), std::nullopt, std::nullopt);
      return;
    }
    const auto start = PlannedStart(rule, exception);
    if (!start) return;
    Line("DTSTART" + DateTime(*start));
    const auto rule_start = ParseInstant(rule.starts_at);
    const auto rule_end = ParseInstant(rule.ends_at);
    if (rule_start && rule_end && *rule_end > *rule_start) {
      Line("DTEND" + DateTime(*start + (*rule_end - *rule_start)));
    }
  }

  // The planned start of a timed occurrence: its day at the rule's start time of day in the
  // event's zone, else the stored original start.
  std::optional<Millis> PlannedStart(const EventRule& rule, const json& exception) const {
    const auto rule_start = ParseInstant(rule.starts_at);
    const auto day = time::ParseDay(time::ExceptionDay(exception, zone_name_));
    if (rule_start && day) {
      const Millis wall = zone_.WallClock(*rule_start);
      return zone_.WallToInstant(*day + (wall - time::StartOfUtcDay(wall)));
    }
    return time::ParseInstant(Text(exception, "original_start"));
  }

  // ";VALUE=DATE:20261216" or a date-time as DTSTART has it, or nullopt when the occurrence has
  // no key.
  std::optional<std::string> RecurrenceId(const EventRule& rule, const json& exception) {
    if (all_day_ || !Text(exception, "original_date").empty()) {
      const auto day = time::ParseDay(time::ExceptionDay(exception, zone_name_));
      if (!day) return std::nullopt;
      return ";VALUE=DATE:" + DayDigits(*day);
    }
    const auto start = PlannedStart(rule, exception);
    if (!start) return std::nullopt;
    return DateTime(*start);
  }

  std::string& out_;
  ZoneUse& zones_;
  const json& event_;
  const json& fields_;
  const json& exceptions_;
  std::string zone_name_;
  time::Zone zone_;
  bool all_day_;
  std::string stamp_;
};

}  // namespace

std::string CalendarIcs(const ExportIndex& index, Instant exported_at) {
  std::string events;
  ZoneUse zones;
  for (const json& event : index.data().items) {
    if (Text(event, "type") != "event") continue;
    EventWriter(events, event, index.Exceptions(Text(event, "id")), exported_at, zones).Write();
  }
  std::string out;
  for (const char* line :
       {"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//korvalen//export//RU", "CALSCALE:GREGORIAN"}) {
    AppendFoldedLine(out, line);
  }
  for (const auto& [zone, first_use] : zones) internal::AppendVTimezone(out, zone, first_use);
  out += events;
  AppendFoldedLine(out, "END:VCALENDAR");
  return out;
}

}  // namespace korvalen::data_export
