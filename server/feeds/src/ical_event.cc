#include "ical_event.h"

#include <algorithm>
#include <map>

#include "ical_zone.h"
#include "korvalen/model/text.h"
#include "korvalen/time/instant.h"
#include "korvalen/time/rrule.h"
#include "korvalen/time/zone.h"

namespace korvalen::server::feeds::internal {
namespace {

using nlohmann::json;
using time::Millis;

constexpr std::size_t kMaxLocation = 500;
constexpr std::size_t kMaxDescription = 10000;
constexpr std::size_t kMaxRule = 1000;
// Longer durations are nonsense, and would reach past the years an instant can be written in.
constexpr time::Millis kMaxDurationDays = 100 * 366;

// A DATE or DATE-TIME value as the feed wrote it.
struct When {
  bool is_date = false;
  Millis floating = 0;     // the written fields, read as UTC
  std::string zone = "UTC";  // the IANA zone the fields are in (timed values)

  Millis Instant() const { return is_date ? floating : time::ZoneWallToInstant(zone, floating); }
};

icaltimetype TimeOf(icalproperty* property) {
  switch (icalproperty_isa(property)) {
    case ICAL_DTSTART_PROPERTY: return icalproperty_get_dtstart(property);
    case ICAL_DTEND_PROPERTY: return icalproperty_get_dtend(property);
    case ICAL_EXDATE_PROPERTY: return icalproperty_get_exdate(property);
    case ICAL_RECURRENCEID_PROPERTY: return icalproperty_get_recurrenceid(property);
    default: return icaltime_null_time();
  }
}

// nullopt for a missing or impossible value. A time without TZID and without "Z" floats in
// `default_zone`; a TZID nobody knows reads as UTC.
std::optional<When> ReadWhen(icalproperty* property, std::string_view default_zone) {
  if (property == nullptr) return std::nullopt;
  const icaltimetype t = TimeOf(property);
  if (icaltime_is_null_time(t) || t.year < 1 || t.year > 9999 || t.month < 1 || t.month > 12 ||
      t.day < 1 || t.day > time::DaysInMonth(t.year, t.month) ||
      (!t.is_date && (t.hour > 23 || t.minute > 59 || t.second > 60))) {
    return std::nullopt;
  }
  When when;
  when.is_date = t.is_date;
  when.floating = time::FromCivil({t.year, t.month, t.day, t.is_date ? 0 : t.hour,
                                   t.is_date ? 0 : t.minute, t.is_date ? 0 : t.second, 0});
  if (!when.is_date) {
    if (const char* tzid = icalproperty_get_parameter_as_string(property, "TZID")) {
      when.zone = IanaZoneFor(tzid);
      if (when.zone.empty()) when.zone = "UTC";
    } else if (!icaltime_is_utc(t)) {
      when.zone = std::string(default_zone);
    }
  }
  return when;
}

icalproperty* First(icalcomponent* component, icalproperty_kind kind) {
  return icalcomponent_get_first_property(component, kind);
}

// A text property made fit to store; nullopt when absent or empty.
std::optional<std::string> TextOf(icalcomponent* component, icalproperty_kind kind,
                                  std::size_t max_units) {
  icalproperty* property = First(component, kind);
  const char* value = property ? icalvalue_get_text(icalproperty_get_value(property)) : nullptr;
  if (value == nullptr || *value == '\0') return std::nullopt;
  return model::CleanUtf8(value, max_units);
}

json Nullable(const std::optional<std::string>& value) {
  return value ? json(*value) : json(nullptr);
}

// The span of a VEVENT: its start and its end (all-day: the last day, inclusive; timed: the end
// instant), the end from DTEND, else from DTSTART + DURATION, else none.
struct Span {
  When start;
  std::optional<Millis> end;
};

std::optional<Millis> EndOf(icalcomponent* component, const When& start,
                            std::string_view default_zone) {
  if (icalproperty* dtend = First(component, ICAL_DTEND_PROPERTY)) {
    const auto end = ReadWhen(dtend, default_zone);
    if (!end) return std::nullopt;
    if (start.is_date) return std::max(time::StartOfUtcDay(end->floating) - time::kDay, start.floating);
    if (end->Instant() < start.Instant()) return std::nullopt;
    return end->Instant();
  }
  if (icalproperty* duration = First(component, ICAL_DURATION_PROPERTY)) {
    const icaldurationtype d = icalproperty_get_duration(duration);
    const Millis days = Millis(d.weeks) * 7 + d.days;
    const Millis exact = d.hours * time::kHour + d.minutes * time::kMinute + d.seconds * time::kSecond;
    if (d.is_neg || icaldurationtype_is_bad_duration(d) ||
        days * time::kDay + exact > kMaxDurationDays * time::kDay) {
      return std::nullopt;
    }
    if (start.is_date) {
      const Millis whole_days = days + (exact + time::kDay - 1) / time::kDay;
      return start.floating + std::max<Millis>(whole_days - 1, 0) * time::kDay;
    }
    // Days are calendar days on the zone's clock; hours and smaller are elapsed time.
    return time::ZoneWallToInstant(start.zone, start.floating + days * time::kDay) + exact;
  }
  return std::nullopt;
}

std::optional<Span> SpanOf(icalcomponent* component, std::string_view default_zone) {
  const auto start = ReadWhen(First(component, ICAL_DTSTART_PROPERTY), default_zone);
  if (!start) return std::nullopt;
  Span span{*start, EndOf(component, *start, default_zone)};
  // Without an end a day lasts the day and a moment is only a moment.
  if (start->is_date && !span.end) span.end = start->floating;
  if (!start->is_date && span.end == start->Instant()) span.end.reset();
  return span;
}

// The repeat rule as the events code evaluates it, or nullopt to keep the event once. Rules are
// evaluated on the wall clock of the event's zone, so UNTIL is written as that wall clock in the
// events code's form (with "Z"); an all-day series runs through the whole UNTIL day.
std::optional<std::string> RuleOf(icalcomponent* component, const When& start) {
  icalproperty* property = First(component, ICAL_RRULE_PROPERTY);
  if (property == nullptr) return std::nullopt;
  icalrecurrencetype recurrence = icalproperty_get_rrule(property);
  // Secondly, minutely and hourly series are kept as their first occurrence only: the events
  // code repeats by days at the finest.
  if (recurrence.freq < ICAL_DAILY_RECURRENCE || recurrence.freq > ICAL_YEARLY_RECURRENCE) {
    return std::nullopt;
  }
  const icaltimetype until = recurrence.until;
  recurrence.until = icaltime_null_time();
  char* written = icalrecurrencetype_as_string_r(&recurrence);
  if (written == nullptr) return std::nullopt;
  std::string rule = written;
  icalmemory_free_buffer(written);
  if (!icaltime_is_null_time(until)) {
    const Millis fields = time::FromCivil({until.year, until.month, until.day,
                                           until.is_date ? 23 : until.hour,
                                           until.is_date ? 59 : until.minute,
                                           until.is_date ? 59 : until.second, 0});
    Millis wall = fields;
    if (!until.is_date && icaltime_is_utc(until) && !start.is_date) {
      wall = time::ZoneWallClock(start.zone, fields);
    }
    if (start.is_date) wall = time::StartOfUtcDay(wall) + time::kDay - time::kSecond;
    rule = time::WithRulePart(rule, "UNTIL", time::FormatRuleDateTime(wall, /*utc=*/true));
  }
  if (rule.size() > kMaxRule || !time::IsParsableRule(rule)) return std::nullopt;
  return rule;
}

class EventBuilder {
 public:
  EventBuilder(icalcomponent* master, std::string_view default_zone)
      : master_(master), default_zone_(default_zone) {}

  std::optional<ParsedEvent> Build(std::string uid, const std::vector<icalcomponent*>& instances) {
    const auto span = SpanOf(master_, default_zone_);
    if (!span) return std::nullopt;
    span_ = *span;
    title_ = TextOf(master_, ICAL_SUMMARY_PROPERTY, model::kMaxTitleLength).value_or("");
    location_ = TextOf(master_, ICAL_LOCATION_PROPERTY, kMaxLocation);
    const auto rule = RuleOf(master_, span_.start);
    if (rule) {
      for (icalproperty* p = First(master_, ICAL_EXDATE_PROPERTY); p != nullptr;
           p = icalcomponent_get_next_property(master_, ICAL_EXDATE_PROPERTY)) {
        if (const auto key = KeyOf(ReadWhen(p, Zone()))) Cancelled(*key);
      }
      for (icalcomponent* instance : instances) Instance(instance);
    }
    const bool all_day = span_.start.is_date;
    const auto day = [](std::optional<Millis> value) {
      return value ? json(time::FormatDay(*value)) : json(nullptr);
    };
    const auto instant = [](std::optional<Millis> value) {
      return value ? json(time::FormatInstant(*value)) : json(nullptr);
    };
    json exceptions = json::array();
    for (json& exception : exceptions_) exceptions.push_back(std::move(exception));
    ParsedEvent event;
    event.uid = std::move(uid);
    event.title = title_;
    event.details = {
        {"is_all_day", all_day},
        {"start_date", all_day ? day(span_.start.floating) : json(nullptr)},
        {"end_date", all_day ? day(span_.end) : json(nullptr)},
        {"starts_at", all_day ? json(nullptr) : instant(span_.start.Instant())},
        {"ends_at", all_day ? json(nullptr) : instant(span_.end)},
        {"timezone", all_day ? json(nullptr) : json(span_.start.zone)},
        {"rrule", Nullable(rule)},
        {"exceptions", std::move(exceptions)},
        {"location_text", Nullable(location_)},
        {"description", Nullable(TextOf(master_, ICAL_DESCRIPTION_PROPERTY, kMaxDescription))},
        {"status", IsCancelled(master_) ? "cancelled" : "confirmed"},
        {"ext", true},
    };
    return event;
  }

 private:
  struct Key {
    std::string day;
    json original_start, original_date;
    Millis planned = 0;  // the planned start: a day (all-day) or an instant
  };

  std::string_view Zone() const {
    return span_.start.is_date ? default_zone_ : std::string_view(span_.start.zone);
  }

  static bool IsCancelled(icalcomponent* component) {
    return icalcomponent_get_status(component) == ICAL_STATUS_CANCELLED;
  }

  // The occurrence a RECURRENCE-ID or EXDATE names, keyed as the events code keys occurrences.
  std::optional<Key> KeyOf(const std::optional<When>& when) const {
    if (!when) return std::nullopt;
    Key key;
    if (span_.start.is_date) {
      key.planned = time::StartOfUtcDay(when->floating);
      key.day = time::FormatDay(key.planned);
      key.original_date = key.day;
      return key;
    }
    if (when->is_date) {  // a day of a timed series: the occurrence at the series' time of day
      const Millis time_of_day = span_.start.floating - time::StartOfUtcDay(span_.start.floating);
      key.planned = time::ZoneWallToInstant(span_.start.zone, when->floating + time_of_day);
    } else {
      key.planned = when->Instant();
    }
    key.original_start = time::FormatInstant(key.planned);
    key.day = time::FormatDay(time::ZoneWallClock(span_.start.zone, key.planned));
    return key;
  }

  json& Exception(const Key& key) {
    const auto [it, added] = by_day_.try_emplace(key.day, exceptions_.size());
    if (added) {
      exceptions_.push_back({{"day", key.day}, {"original_start", key.original_start},
                             {"original_date", key.original_date}, {"cancelled", false},
                             {"starts_at", nullptr}, {"ends_at", nullptr},
                             {"start_date", nullptr}, {"end_date", nullptr},
                             {"title", nullptr}, {"location_text", nullptr}});
    }
    return exceptions_[it->second];
  }

  bool Full(const Key& key) const {
    return exceptions_.size() >= kMaxExceptions && !by_day_.contains(key.day);
  }

  void Cancelled(const Key& key) {
    if (!Full(key)) Exception(key)["cancelled"] = true;
  }

  // A changed occurrence: only what differs from the series is stored.
  void Instance(icalcomponent* instance) {
    const auto key = KeyOf(ReadWhen(First(instance, ICAL_RECURRENCEID_PROPERTY), Zone()));
    const auto span = SpanOf(instance, Zone());
    if (!key || Full(*key)) return;
    const bool cancelled = IsCancelled(instance);
    const auto title = TextOf(instance, ICAL_SUMMARY_PROPERTY, model::kMaxTitleLength);
    const auto location = TextOf(instance, ICAL_LOCATION_PROPERTY, kMaxLocation);
    const bool new_title = title && *title != title_;
    const bool new_location = location && location != location_;
    std::optional<Millis> planned_end;
    if (span_.end) planned_end = key->planned + (*span_.end - StartValue(span_.start));
    const bool moved = span && span->start.is_date == span_.start.is_date &&
                       (StartValue(span->start) != key->planned || span->end != planned_end);
    if (!cancelled && !new_title && !new_location && !moved) return;
    json& exception = Exception(*key);
    exception["cancelled"] = cancelled;
    if (new_title) exception["title"] = *title;
    if (new_location) exception["location_text"] = *location;
    if (!moved) return;
    if (span_.start.is_date) {
      exception["start_date"] = time::FormatDay(span->start.floating);
      exception["end_date"] = span->end ? json(time::FormatDay(*span->end)) : json(nullptr);
    } else {
      exception["starts_at"] = time::FormatInstant(span->start.Instant());
      exception["ends_at"] = span->end ? json(time::FormatInstant(*span->end)) : json(nullptr);
    }
  }

  // A start as keys compare it: the day of an all-day span, else the instant.
  static Millis StartValue(const When& start) {
    return start.is_date ? start.floating : start.Instant();
  }

  icalcomponent* master_;
  std::string_view default_zone_;
  Span span_;
  std::string title_;
  std::optional<std::string> location_;
  std::vector<json> exceptions_;
  std::map<std::string, std::size_t> by_day_;
};

}  // namespace

std::optional<ParsedEvent> BuildEvent(std::string uid, icalcomponent* master,
                                      const std::vector<icalcomponent*>& instances,
                                      std::string_view default_zone) {
  if (master == nullptr) {
    if (instances.empty()) return std::nullopt;
    return EventBuilder(instances.front(), default_zone).Build(std::move(uid), {});
  }
  return EventBuilder(master, default_zone).Build(std::move(uid), instances);
}

}  // namespace korvalen::server::feeds::internal
