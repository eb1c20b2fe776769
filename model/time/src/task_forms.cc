/*
 * Translates between a task's stored JSON fields and the plain strings of an edit form, and
 * between RRULE text and a simple repeat form. Days and times in the form are on the device's
 * clock, while the task's own zone is only carried along as a name. Reading a rule into a form
 * loses the parts the form cannot show, so RuleAfterEdit compares form views before it writes a
 * new rule. DescribeRule builds on the same reading.
 */
#include "korvalen/time/task_forms.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "json_fields.h"
#include "korvalen/time/rrule.h"

namespace korvalen::time {
namespace {

using internal::Text;
using nlohmann::json;

struct Frequency {
  std::string_view form;
  std::string_view rule;
  std::string_view description_key;
};

// ByRule upper-cases only the name it is given, so the rule column must stay in upper case.
constexpr Frequency kFrequencies[] = {
    {"daily", "DAILY", "misc.recurrence.everyDay"},
    {"weekly", "WEEKLY", "misc.recurrence.everyWeek"},
    {"monthly", "MONTHLY", "misc.recurrence.everyMonth"},
    {"yearly", "YEARLY", "misc.recurrence.everyYear"},
};

const Frequency* ByForm(std::string_view name) {
  for (const Frequency& f : kFrequencies) {
    if (f.form == name) return &f;
  }
  return nullptr;
}

const Frequency* ByRule(std::string_view name) {
  for (const Frequency& f : kFrequencies) {
    // The sizes must match before std::equal runs, because it reads as many characters from the
    // table entry as the name has.
    if (f.rule.size() == name.size() &&
        std::equal(name.begin(), name.end(), f.rule.begin(), [](char a, char b) {
          return std::toupper(static_cast<unsigned char>(a)) == b;
        })) {
      return &f;
    }
  }
  return nullptr;
}

// "HH:MM" as milliseconds into the day.
std::optional<Millis> TimeOfDay(std::string_view text) {
  if (text.size() != 5) return std::nullopt;
  // On the first day of the epoch an instant equals the time of day in milliseconds, so "01:30"
  // gives 5400000.
  return ParseInstant(std::string("1970-01-01T") + std::string(text) + "Z");
}

std::string HourMinute(Millis floating) {
  const CivilTime c = ToCivil(floating);
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d", c.hour, c.minute);
  return buffer;
}

// The form's day and time in the device's zone as a wire instant, or null without a valid day.
json DeviceInstant(std::string_view day, std::string_view time, std::string_view fallback,
                   const Zone& device) {
  const auto midnight = ParseDay(day);
  if (!midnight) return nullptr;
  // The fallback is parsed even when `time` is valid and is dereferenced unchecked, so callers
  // must pass a valid "HH:MM".
  const Millis in_day = TimeOfDay(time).value_or(*TimeOfDay(fallback));
  return FormatInstant(device.WallToInstant(*midnight + in_day));
}

json DayOrNull(std::string_view day) {
  return ParseDay(day) ? json(day) : json(nullptr);
}

// The UTC day of an UNTIL value (a date, or a date-time read as UTC or floating alike).
std::string UntilDay(std::string_view until) {
  if (until.size() < 8) return {};
  // Only the first eight characters count: "20250131T235959Z" becomes "2025-01-31". Text that does
  // not form a real day gives an empty string, which means no end.
  const std::string day = std::string(until.substr(0, 4)) + "-" + std::string(until.substr(4, 2)) +
                          "-" + std::string(until.substr(6, 2));
  return ParseDay(day) ? day : std::string();
}

int IntervalOf(std::string_view rrule) {
  const auto text = RulePart(rrule, "INTERVAL");
  int value = 1;
  if (!text) return value;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The number must fill the whole value and be at least 1; "2x", "0" or an overflowing number all
  // fall back to 1.
  return error == std::errc() && end == text->data() + text->size() && value >= 1 ? value : 1;
}

}  // namespace

TaskWhenForm NewTaskWhenForm(std::string_view viewer_zone) {
  TaskWhenForm form;
  form.tz = std::string(viewer_zone);
  return form;
}

TaskWhenForm FormFromTask(const json& task, std::string_view viewer_zone, const Zone& device) {
  TaskWhenForm form = NewTaskWhenForm(viewer_zone);
  form.timed = !Text(task, "timezone").empty();
  const auto fill = [&](const char* day_field, const char* moment_field, std::string& day,
                        std::string& time) {
    // A stored day wins over the instant and leaves the form's default time in place.
    if (const std::string_view stored = Text(task, day_field); !stored.empty()) {
      day = std::string(stored);
    } else if (const auto moment = ParseInstant(Text(task, moment_field))) {
      day = LocalDay(*moment, device);
      time = HourMinute(device.WallClock(*moment));
    }
  };
  fill("start_date", "start_at", form.start_d, form.start_t);
  fill("due_date", "due_at", form.due_d, form.due_t);
  if (const std::string_view zone = Text(task, "timezone"); !zone.empty())
    form.tz = std::string(zone);
  return form;
}

json FieldsFromForm(const TaskWhenForm& form, const Zone& device) {
  // A timed form without days is stored as untimed. The zone has to be null as well, since
  // FormFromTask takes a stored zone to mean a timed task.
  if (!form.timed || (form.start_d.empty() && form.due_d.empty())) {
    return {{"start_date", DayOrNull(form.start_d)},
            {"due_date", DayOrNull(form.due_d)},
            {"start_at", nullptr},
            {"due_at", nullptr},
            {"timezone", nullptr}};
  }
  // Both branches write all five fields, so switching between timed and untimed clears the values
  // of the other kind.
  return {{"start_date", nullptr},
          {"due_date", nullptr},
          {"start_at", DeviceInstant(form.start_d, form.start_t, "09:00", device)},
          {"due_at", DeviceInstant(form.due_d, form.due_t, "18:00", device)},
          {"timezone", form.tz.empty() ? json(nullptr) : json(form.tz)}};
}

bool SameWhen(const TaskWhenForm& a, const TaskWhenForm& b) {
  // Only differences that would be stored count: times and zone are ignored for untimed forms, and
  // a time is ignored when its day is empty.
  if (a.timed != b.timed || a.start_d != b.start_d || a.due_d != b.due_d) return false;
  if (!a.timed) return true;
  return a.tz == b.tz && (a.start_d.empty() || a.start_t == b.start_t) &&
         (a.due_d.empty() || a.due_t == b.due_t);
}

std::optional<std::string> RuleFromForm(const RecurrenceForm& form) {
  const Frequency* frequency = ByForm(form.freq);
  if (frequency == nullptr) return std::nullopt;
  std::string rule = "FREQ=" + std::string(frequency->rule) +
                     ";INTERVAL=" + std::to_string(std::max(1, form.interval));
  if (const auto until = ParseDay(form.until)) {
    // The last day is included up to its final second in UTC, so 2025-01-31 is written as
    // 20250131T235959Z.
    rule += ";UNTIL=" + FormatRuleDateTime(*until + kDay - kSecond, /*utc=*/true);
  }
  return rule;
}

RecurrenceForm FormFromRule(std::string_view rrule) {
  RecurrenceForm form;
  if (!IsParsableRule(rrule)) return form;
  const Frequency* frequency = ByRule(RulePart(rrule, "FREQ").value_or(""));
  if (frequency == nullptr) return form;
  form.freq = std::string(frequency->form);
  form.interval = IntervalOf(rrule);
  form.until = UntilDay(RulePart(rrule, "UNTIL").value_or(""));
  return form;
}

std::optional<std::string> RuleAfterEdit(std::string_view stored_rule, const RecurrenceForm& form) {
  // Opening "FREQ=WEEKLY;BYDAY=MO,WE" shows weekly with interval 1; saving that unchanged keeps
  // BYDAY. A rule the form cannot show at all, such as an hourly one, likewise survives while the
  // form stays at its default.
  if (!stored_rule.empty() && FormFromRule(stored_rule) == form) return std::string(stored_rule);
  return RuleFromForm(form);
}

std::optional<RuleDescription> DescribeRule(std::string_view rrule) {
  const RecurrenceForm form = FormFromRule(rrule);
  const Frequency* frequency = ByForm(form.freq);
  if (frequency == nullptr) return std::nullopt;
  RuleDescription description{std::string(frequency->description_key), form.interval, std::nullopt};
  if (!form.until.empty()) {
    // Cuts the ISO day by position, so "2027-01-05" becomes "05.01.2027".
    description.until =
        form.until.substr(8, 2) + "." + form.until.substr(5, 2) + "." + form.until.substr(0, 4);
  }
  return description;
}

}  // namespace korvalen::time
