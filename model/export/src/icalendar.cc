// calendar.ics: events as RFC 5545 VEVENTs. A series that changed its rhythm from some day on
// (several dated rules) becomes one master VEVENT per rule, each earlier rule cut off with UNTIL
// before the next one starts; single changed occurrences become RECURRENCE-ID overrides and
// cancelled ones EXDATEs.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <vector>

#include "korvalen/export/formats.h"
#include "text_util.h"
#include "zone.h"

namespace korvalen::data_export {
namespace {

using namespace std::chrono;
using internal::AppendFoldedLine;
using internal::EscapeContentText;
using internal::ParseIso;
using internal::Zone;

// A rule's field by its camel-case name, else the snake-case one.
std::string RuleText(const json& rule, std::string_view camel, std::string_view snake) {
  std::string value = Text(rule, camel);
  return value.empty() ? Text(rule, snake) : value;
}

struct Rule {
  std::string from_day;  // YYYY-MM-DD
  std::string starts_at, ends_at, start_date, end_date;
  std::string rrule;
  std::string location;
};

std::optional<sys_days> ParseDay(std::string_view text) {
  if (text.size() < 10) return std::nullopt;
  const auto instant = ParseIso(text.substr(0, 10));
  if (!instant) return std::nullopt;
  return floor<days>(*instant);
}

std::string DayDigits(sys_days day) {
  const year_month_day ymd(day);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d%02u%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buffer;
}

std::string IsoDay(sys_days day) {
  const std::string digits = DayDigits(day);
  return digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2);
}

// 20261216T054117Z
std::string UtcBasic(Instant instant) {
  const auto day = floor<days>(instant);
  const hh_mm_ss time(floor<seconds>(instant - day));
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "T%02d%02d%02dZ", static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
  return DayDigits(day) + buffer;
}

sys_days LocalDay(const Zone& zone, Instant instant) {
  return sys_days(floor<days>(zone.ToWall(instant)).time_since_epoch());
}

// The rules the event repeats by, sorted by the day they start; an event without usable rules
// is one rule made of its own fields.
std::vector<Rule> RulesOf(const json& fields, bool all_day, const Zone& zone) {
  std::vector<Rule> rules;
  const json& stored = fields.value("rules", json::array());
  for (const json& r : stored.is_array() ? stored : json::array()) {
    Rule rule{RuleText(r, "fromDay", "from_day"),
              RuleText(r, "startsAt", "starts_at"),
              RuleText(r, "endsAt", "ends_at"),
              RuleText(r, "startDate", "start_date"),
              RuleText(r, "endDate", "end_date"),
              RuleText(r, "rrule", "rrule"),
              RuleText(r, "locationText", "location_text")};
    if (rule.starts_at.empty() && rule.start_date.empty()) continue;  // never placed in time
    rules.push_back(std::move(rule));
  }
  std::stable_sort(rules.begin(), rules.end(),
                   [](const Rule& a, const Rule& b) { return a.from_day < b.from_day; });
  if (!rules.empty()) return rules;
  Rule own{"",
           Text(fields, "starts_at"),
           Text(fields, "ends_at"),
           Text(fields, "start_date"),
           Text(fields, "end_date"),
           Text(fields, "rrule"),
           ""};
  if (all_day) {
    own.from_day = own.start_date.substr(0, 10);
  } else if (const auto start = ParseIso(own.starts_at)) {
    own.from_day = IsoDay(LocalDay(zone, *start));
  }
  return {own};
}

std::string StripRulePrefix(std::string rrule) {
  if (rrule.size() >= 6 && std::equal(rrule.begin(), rrule.begin() + 6, "RRULE:",
                                      [](char a, char b) { return std::toupper(a) == b; })) {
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
  EventWriter(std::string& out, const json& event, const json& exceptions, Instant stamp)
      : out_(out),
        event_(event),
        fields_(Fields(event)),
        exceptions_(exceptions),
        zone_(Text(fields_, "timezone")),
        all_day_(Flag(fields_, "is_all_day")),
        stamp_(UtcBasic(stamp)) {}

  void Write() {
    const std::vector<Rule> rules = RulesOf(fields_, all_day_, zone_);
    for (std::size_t b = 0; b < rules.size(); ++b) {
      const Rule* next = b + 1 < rules.size() ? &rules[b + 1] : nullptr;
      const std::string uid =
          Text(event_, "id") + (b == 0 ? "" : "-r" + std::to_string(b)) + "@korvalen";
      std::vector<const json*> own;
      for (const json& exception : exceptions_) {
        const std::string day = ExceptionDay(exception);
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

  std::string ExceptionDay(const json& exception) const {
    for (const char* key : {"day", "original_date"}) {
      if (std::string day = Text(exception, key); !day.empty()) return day.substr(0, 10);
    }
    const auto start = ParseIso(Text(exception, "original_start"));
    return start ? IsoDay(LocalDay(zone_, *start)) : std::string();
  }

  // DTSTART and DTEND of an all-day span (end inclusive) or of instants.
  void Times(const std::string& start_date, const std::string& end_date,
             const std::string& starts_at, const std::string& ends_at) {
    if (all_day_) {
      const auto start = ParseDay(start_date);
      if (!start) return;
      const auto end = ParseDay(end_date).value_or(*start);
      Line("DTSTART;VALUE=DATE:" + DayDigits(*start));
      Line("DTEND;VALUE=DATE:" + DayDigits(end + days(1)));
      return;
    }
    if (const auto start = ParseIso(starts_at)) Line("DTSTART:" + UtcBasic(*start));
    if (const auto end = ParseIso(ends_at)) Line("DTEND:" + UtcBasic(*end));
  }

  void Master(const Rule& rule, const Rule* next, const std::string& uid,
              const std::vector<const json*>& exceptions) {
    Line("BEGIN:VEVENT");
    Line("UID:" + uid);
    Line("DTSTAMP:" + stamp_);
    Line("SUMMARY:" + EscapeContentText(Text(event_, "title")));
    Times(rule.start_date, rule.end_date, rule.starts_at, rule.ends_at);
    if (std::string rrule = StripRulePrefix(rule.rrule); !rrule.empty()) {
      const auto next_day = next ? ParseDay(next->from_day) : std::nullopt;
      if (next_day) {
        const std::string cut_off =
            all_day_ ? DayDigits(*next_day - days(1))
                     : UtcBasic(zone_.ToInstant(internal::WallClock(next_day->time_since_epoch())) -
                                seconds(1));
        rrule = CutOff(rrule, cut_off);
      }
      Line("RRULE:" + rrule);
    }
    for (const json* exception : exceptions) {
      if (!Flag(*exception, "cancelled")) continue;
      if (const auto id = RecurrenceId(rule, *exception)) Line("EXDATE" + *id);
    }
    std::string location = rule.location;
    if (location.empty()) location = Text(fields_, "location_text");
    if (!location.empty()) Line("LOCATION:" + EscapeContentText(location));
    if (Text(fields_, "status") == "cancelled") Line("STATUS:CANCELLED");
    Line("END:VEVENT");
  }

  void Override(const Rule& rule, const std::string& uid, const json& exception) {
    const auto id = RecurrenceId(rule, exception);
    Line("BEGIN:VEVENT");
    Line("UID:" + uid);
    Line("DTSTAMP:" + stamp_);
    if (id) Line("RECURRENCE-ID" + *id);
    std::string title = Text(exception, "title");
    if (title.empty()) title = Text(event_, "title");
    Line("SUMMARY:" + EscapeContentText(title));
    const bool own_start = !Text(exception, all_day_ ? "start_date" : "starts_at").empty();
    if (own_start) {
      Times(Text(exception, "start_date"), Text(exception, "end_date"),
            Text(exception, "starts_at"), Text(exception, "ends_at"));
    } else {
      PlannedTimes(rule, exception);
    }
    if (std::string location = Text(exception, "location_text"); !location.empty()) {
      Line("LOCATION:" + EscapeContentText(location));
    }
    Line("END:VEVENT");
  }

  // An override that keeps the planned time: the occurrence's own start with the rule's length.
  void PlannedTimes(const Rule& rule, const json& exception) {
    const auto day = ParseDay(ExceptionDay(exception));
    if (all_day_) {
      const auto start = ParseDay(rule.start_date);
      if (!day || !start) return;
      const auto length = ParseDay(rule.end_date).value_or(*start) - *start;
      Times(IsoDay(*day), IsoDay(*day + length), "", "");
      return;
    }
    const auto start = PlannedStart(rule, exception);
    if (!start) return;
    Line("DTSTART:" + UtcBasic(*start));
    const auto rule_start = ParseIso(rule.starts_at);
    const auto rule_end = ParseIso(rule.ends_at);
    if (rule_start && rule_end && *rule_end > *rule_start) {
      Line("DTEND:" + UtcBasic(*start + (*rule_end - *rule_start)));
    }
  }

  // The planned start of a timed occurrence: its day at the rule's start time in the event's
  // zone, else the stored original start.
  std::optional<Instant> PlannedStart(const Rule& rule, const json& exception) const {
    const auto rule_start = ParseIso(rule.starts_at);
    const auto day = ParseDay(ExceptionDay(exception));
    if (rule_start && day) {
      const internal::WallClock wall = zone_.ToWall(*rule_start);
      const auto time_of_day = wall - floor<days>(wall);
      return zone_.ToInstant(internal::WallClock(day->time_since_epoch()) + time_of_day);
    }
    return ParseIso(Text(exception, "original_start"));
  }

  // ";VALUE=DATE:20261216" or ":20261216T090000Z", or nullopt when the occurrence has no key.
  std::optional<std::string> RecurrenceId(const Rule& rule, const json& exception) const {
    if (all_day_ || !Text(exception, "original_date").empty()) {
      const auto day = ParseDay(ExceptionDay(exception));
      if (!day) return std::nullopt;
      return ";VALUE=DATE:" + DayDigits(*day);
    }
    const auto start = PlannedStart(rule, exception);
    if (!start) return std::nullopt;
    return ":" + UtcBasic(*start);
  }

  std::string& out_;
  const json& event_;
  const json& fields_;
  const json& exceptions_;
  Zone zone_;
  bool all_day_;
  std::string stamp_;
};

}  // namespace

std::string CalendarIcs(const ExportIndex& index, Instant exported_at) {
  std::string out;
  for (const char* line :
       {"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//korvalen//export//RU", "CALSCALE:GREGORIAN"}) {
    AppendFoldedLine(out, line);
  }
  for (const json& event : index.data().items) {
    if (Text(event, "type") != "event") continue;
    EventWriter(out, event, index.Exceptions(Text(event, "id")), exported_at).Write();
  }
  AppendFoldedLine(out, "END:VCALENDAR");
  return out;
}

}  // namespace korvalen::data_export
