// The task date editor's forms and the stored fields they stand for: the "when" form (days, times
// and zone) and the repeat form (frequency, interval, last day), with the rule's description.
// Typed times are read in the device's zone; the chosen zone is stored beside them and anchors
// the repeats.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "korvalen/time/zone.h"

namespace korvalen::time {

struct TaskWhenForm {
  bool timed = false;
  std::string start_d;  // "YYYY-MM-DD" or empty
  std::string due_d;
  std::string start_t = "09:00";  // "HH:MM"
  std::string due_t = "18:00";
  std::string tz;  // zone name
};

// The form of a new task: not timed, no days, in the viewer's zone.
TaskWhenForm NewTaskWhenForm(std::string_view viewer_zone);
// The form showing a task's stored fields.
TaskWhenForm FormFromTask(const nlohmann::json& task, std::string_view viewer_zone,
                          const Zone& device);
// The fields to store: {start_date, due_date, start_at, due_at, timezone}, never a mixture of
// days and moments. A form that is timed but has no day stores days.
nlohmann::json FieldsFromForm(const TaskWhenForm& form, const Zone& device);
// Equal when timedness and both days agree and, for timed forms, the zone and the time of each
// present day.
bool SameWhen(const TaskWhenForm& a, const TaskWhenForm& b);

struct RecurrenceForm {
  std::string freq = "none";  // none, daily, weekly, monthly, yearly
  int interval = 1;
  std::string until;  // "YYYY-MM-DD" or empty

  friend bool operator==(const RecurrenceForm&, const RecurrenceForm&) = default;
};

// "FREQ=WEEKLY;INTERVAL=2;UNTIL=20250131T235959Z"; nullopt for "none".
std::optional<std::string> RuleFromForm(const RecurrenceForm& form);
// The form of a stored rule: its frequency (others read as "none"), interval and last UTC day;
// the default form for a rule that cannot be parsed.
RecurrenceForm FormFromRule(std::string_view rrule);
// The rule to store after editing: the stored rule, with every part it has, while the form still
// shows it; else the rule written from the form alone.
std::optional<std::string> RuleAfterEdit(std::string_view stored_rule, const RecurrenceForm& form);

// The parts of a rule's description for the text function: the key
// ("misc.recurrence.everyDay", ...Week, ...Month, ...Year) with count = the interval, and the
// last day as "DD.MM.YYYY" for "misc.recurrence.until". nullopt for a rule that does not repeat.
struct RuleDescription {
  std::string key;
  int count = 1;
  std::optional<std::string> until;

  friend bool operator==(const RuleDescription&, const RuleDescription&) = default;
};
std::optional<RuleDescription> DescribeRule(std::string_view rrule);

}  // namespace korvalen::time
