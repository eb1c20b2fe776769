/*
 * Turns a task's stored details into the JSON forms the screens edit, and turns what the screens
 * send back into procedure arguments, without calling any procedure. The result of TaskForm
 * returns as `base` in the request of PlanTaskSave, which finds the changes by comparing the
 * edited members with it. The caller then either shows the dialog named in `ask` and plans again
 * with the answer, or sends `args` to `fn`. For repeating tasks, TargetOfStatus picks the day a
 * status change is for, and OccurrenceArgs builds the call that stores it.
 */
#include "korvalen/tasks/task_edits.h"

#include <algorithm>

#include "korvalen/time/task_details.h"
#include "korvalen/time/task_occurrences.h"

namespace korvalen::tasks {
namespace {

using nlohmann::json;

// 365 of these are 31,536,000,000 ms, more than 32 bits can hold, so the list's window needs
// 64-bit arithmetic.
constexpr time::Millis kDayMs = 24LL * 60 * 60 * 1000;
constexpr int kListPastDays = 365;
constexpr int kListFutureDays = 90;
// One occurrence a day over the window's 456 days (365 past, today, 90 ahead) stays below this
// limit.
constexpr std::size_t kListCap = 1000;

// The task fields the date editor writes, in the order of the procedure's arguments.
constexpr const char* kDateFields[] = {"start_date", "due_date", "start_at", "due_at", "timezone"};

std::string Text(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The keys must match those WhenFromJson reads, because the screen sends this object back inside
// `base`.
json WhenToJson(const time::TaskWhenForm& f) {
  return {{"timed", f.timed},    {"startD", f.start_d}, {"dueD", f.due_d},
          {"startT", f.start_t}, {"dueT", f.due_t},     {"tz", f.tz}};
}

json RepeatToJson(const time::RecurrenceForm& f) {
  return {{"freq", f.freq}, {"interval", f.interval}, {"until", f.until}};
}

// Reads a form member of the request; a member of the wrong form fails the whole save.
struct FormReader {
  const json& object;
  // The key of the latest member with a wrong type, so of several wrong ones the last one read is
  // reported. Missing and null members take the fallback and are not failures.
  std::string failed;

  std::string Str(const char* key, std::string fallback = {}) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return fallback;
    if (!it->is_string()) failed = key;
    return it->is_string() ? it->get<std::string>() : fallback;
  }
  bool Bool(const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return false;
    if (!it->is_boolean()) failed = key;
    return it->is_boolean() && it->get<bool>();
  }
  int Int(const char* key, int fallback) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return fallback;
    if (!it->is_number_integer()) failed = key;
    return it->is_number_integer() ? it->get<int>() : fallback;
  }
};

Result<time::TaskWhenForm> WhenFromJson(const json& j, const char* name) {
  if (!j.is_object()) return Status("BAD_ARG", name);
  FormReader r{j, {}};
  time::TaskWhenForm f;
  f.timed = r.Bool("timed");
  f.start_d = r.Str("startD");
  f.due_d = r.Str("dueD");
  f.start_t = r.Str("startT", "09:00");
  f.due_t = r.Str("dueT", "18:00");
  f.tz = r.Str("tz");
  // The form's name goes before the key, so a number in `dueD` of the loaded form is reported as
  // `base.when.dueD`.
  if (!r.failed.empty()) return Status("BAD_ARG", std::string(name) + "." + r.failed);
  return f;
}

Result<time::RecurrenceForm> RepeatFromJson(const json& j, const char* name) {
  if (!j.is_object()) return Status("BAD_ARG", name);
  FormReader r{j, {}};
  time::RecurrenceForm f;
  f.freq = r.Str("freq", "none");
  f.interval = r.Int("interval", 1);
  f.until = r.Str("until");
  if (!r.failed.empty()) return Status("BAD_ARG", std::string(name) + "." + r.failed);
  return f;
}

// The title to store: an empty one takes the untitled text the screen sent (null would read as
// "unchanged" to the procedure).
json TitleToStore(const json& request) {
  const std::string title = Text(request, "title");
  return title.empty() ? Text(request, "untitled") : title;
}

json NullableInt(const json& v) {
  return v.is_number_integer() ? v : json();
}

// A null argument means "unchanged" to the procedure, so emptying a field takes its name in
// `p_clear`, without the prefix: a null due_at adds "due_at" there and leaves p_due_at null.
void SetOrClear(json& args, const std::string& field, const json& value) {
  if (value.is_null()) {
    args["p_clear"].push_back(field);
  } else {
    args["p_" + field] = value;
  }
}

}  // namespace

json UpdateTaskArgs(const json& id, const json& version) {
  json args = {{"p_id", id}, {"p_expected_version", version}, {"p_clear", json::array()}};
  for (const char* name : {"p_status", "p_priority", "p_start_at", "p_due_at", "p_start_date",
                           "p_due_date", "p_timezone", "p_rrule", "p_title"})
    args[name] = nullptr;
  return args;
}

json TaskForm(const json& id, const json& version, const json& title, const json& details,
              std::string_view viewer_zone, const time::Zone& device) {
  const std::string rrule = Text(details, "rrule");
  // Stays null when DescribeRule gives nothing. `recurring` below looks only at the rule's text,
  // so it can be true while this is null.
  json rule = nullptr;
  if (const auto d = time::DescribeRule(rrule)) {
    rule = {{"key", d->key}, {"count", d->count}, {"until", d->until ? json(*d->until) : json()}};
  }
  return {{"id", id},
          {"version", version},
          {"title", title.is_string() ? title : json("")},
          {"status", details.contains("status") && details["status"].is_string() ? details["status"]
                                                                                 : json("todo")},
          {"priority", NullableInt(details.value("priority", json()))},
          {"when", WhenToJson(time::FormFromTask(details, viewer_zone, device))},
          {"repeat", RepeatToJson(time::FormFromRule(rrule))},
          {"rrule", rrule.empty() ? json() : json(rrule)},
          {"rule", rule},
          {"recurring", !rrule.empty()}};
}

Result<SavePlan> PlanTaskSave(const json& request, const time::Zone& device) {
  if (!request.is_object()) return Status("BAD_ARG", "request");
  const json id = request.value("id", json());
  const json base = request.value("base", json());
  // A missing or null id means a new task, which needs no `base` and returns before any dialog is
  // considered.
  const bool create = id.is_null();
  if (!create && (!id.is_string() || !base.is_object())) {
    return Status("BAD_ARG", id.is_string() ? "base" : "id");
  }
  auto when = WhenFromJson(request.value("when", json::object()), "when");
  auto repeat = RepeatFromJson(request.value("repeat", json::object()), "repeat");
  if (!when.ok()) return when.status();
  if (!repeat.ok()) return repeat.status();
  const json status = request.value("status", json("todo"));
  const json priority = NullableInt(request.value("priority", json()));
  if (!status.is_string()) return Status("BAD_ARG", "status");

  // Must hold every name in kDateFields, null where unused, because the const lookups below have
  // no fallback for a missing key.
  const json fields = time::FieldsFromForm(*when, device);
  const bool has_due = !when->due_d.empty();
  SavePlan plan;
  plan.status = status.get<std::string>();

  if (create) {
    const auto rule = has_due ? time::RuleFromForm(*repeat) : std::nullopt;
    plan.fn = "create_task";
    plan.args = {{"p_title", TitleToStore(request)},
                 {"p_status", status},
                 {"p_priority", priority},
                 {"p_rrule", rule ? json(*rule) : json()}};
    for (const char* field : kDateFields) plan.args[std::string("p_") + field] = fields[field];
    return plan;
  }

  auto base_when = WhenFromJson(base.value("when", json::object()), "base.when");
  auto base_repeat = RepeatFromJson(base.value("repeat", json::object()), "base.repeat");
  if (!base_when.ok()) return base_when.status();
  if (!base_repeat.ok()) return base_repeat.status();
  const std::string stored_rule = Text(base, "rrule");

  const bool when_changed = !time::SameWhen(*base_when, *when);
  // A task repeats only from a due day: losing it drops the rule.
  std::optional<std::string> rule = stored_rule.empty() ? std::nullopt : std::optional(stored_rule);
  if (!has_due) {
    rule.reset();
  } else if (*repeat != *base_repeat) {
    // Runs only when the repeat form was edited. Otherwise the stored text is kept as it is, so
    // parts the form does not carry survive: FREQ=WEEKLY;BYDAY=MO,WE keeps its BYDAY when only the
    // title changes.
    rule = time::RuleAfterEdit(stored_rule, *repeat);
  }
  const bool rule_changed = rule.value_or("") != stored_rule;
  const bool status_changed = status != base.value("status", json("todo"));
  const bool priority_changed = priority != NullableInt(base.value("priority", json()));
  const json title = TitleToStore(request);
  // An empty title is compared after the untitled text has replaced it, so a task loaded with no
  // title and left that way counts as changed when `untitled` has text.
  const bool title_changed = title != base.value("title", json());

  const json confirm = request.value("confirm", json::object());
  const bool series_confirmed = confirm.is_object() && confirm.value("series", false) == true;
  const bool complete_confirmed =
      confirm.is_object() && confirm.contains("complete") && confirm["complete"].is_object();
  // Looks at the stored rule, so giving a rule to a task that had none asks nothing. This question
  // comes before the complete dialog: a save that moves the dates and also sets done is asked
  // twice, and the last request must carry both confirmations.
  if (!stored_rule.empty() && (when_changed || rule_changed) && !series_confirmed) {
    plan.ask = SavePlan::Ask::kSeries;
    return plan;
  }
  if (status_changed && time::IsClosedStatus(plan.status) && !complete_confirmed) {
    plan.ask = SavePlan::Ask::kComplete;
    return plan;
  }

  json args = UpdateTaskArgs(id, request.value("version", json()));
  const bool details_changed = status_changed || priority_changed || when_changed || rule_changed;
  if (!title_changed && !details_changed) return plan;  // nothing to send
  plan.fn = "update_task_details";
  if (title_changed) args["p_title"] = title;
  // Status and priority go along with any change of details, even when they are the same: moving
  // only the due day of a task of priority 2 sends p_priority 2 and its present status, but leaves
  // p_title null.
  if (details_changed) {
    args["p_status"] = status;
    if (!priority.is_null()) {
      args["p_priority"] = priority;
    } else if (priority_changed) {
      args["p_clear"].push_back("priority");
    }
  }
  if (when_changed) {
    // The date fields are written as a set: one that the new form leaves null is cleared, so no
    // old value remains beside the new ones.
    for (const char* field : kDateFields) SetOrClear(args, field, fields[field]);
  }
  if (rule_changed) SetOrClear(args, "rrule", rule ? json(*rule) : json());
  plan.args = std::move(args);
  return plan;
}

StatusTarget TargetOfStatus(const json& details, const std::optional<std::string>& day,
                            time::Millis now, const time::Zone& device) {
  if (Text(details, "rrule").empty()) return {};
  if (day) return {StatusTarget::Kind::kOccurrence, *day};
  const auto missed = time::MissedOccurrences(details, now, device);
  if (missed.size() > 1) return {StatusTarget::Kind::kAskMissed, {}};
  if (missed.size() == 1) return {StatusTarget::Kind::kOccurrence, missed.front().date};
  // Nothing is missed, so the change goes to the coming occurrence; when none is left, the task
  // itself is the target.
  if (const auto next = time::NextOccurrence(details, now, device))
    return {StatusTarget::Kind::kOccurrence, next->date};
  return {};
}

json OccurrenceArgs(const std::string& id, const json& version, const json& details,
                    const std::set<std::string>& days, const std::string& status, time::Millis now,
                    const time::Zone& device) {
  const auto settled = time::SettledUntilAfter(details, days, status, now, device);
  // The series is closed as "done" whichever status the days themselves get.
  const bool ends = time::SeriesCompletedBy(details, days, status, device);
  return {{"p_item", id},
          {"p_expected_version", version},
          {"p_status", status},
          {"p_dates", days},
          {"p_settled_until", settled ? json(*settled) : json()},
          {"p_series_status", ends ? json("done") : json()}};
}

json OccurrenceRows(const json& details, time::Millis now, const time::Zone& device) {
  const auto from = time::LocalDay(now - kListPastDays * kDayMs, device);
  const auto to = time::LocalDay(now + kListFutureDays * kDayMs, device);
  // Days that have a stored override, under either spelling of the key. They are original days, so
  // a moved occurrence is matched by its `date` and not by its new due.
  std::set<std::string> changed;
  if (const auto it = details.find("occurrences"); it != details.end() && it->is_array()) {
    for (const json& o : *it) {
      if (!o.is_object()) continue;
      std::string day = Text(o, "original_date");
      if (day.empty()) day = Text(o, "originalDate");
      if (!day.empty()) changed.insert(day);
    }
  }
  const bool timed = time::IsTimedTask(details);
  auto occurrences = time::ExpandOccurrences(details, from, to, device, kListCap);
  json rows = json::array();
  // Walks backwards to put the newest first, which relies on ExpandOccurrences returning them in
  // ascending order.
  for (auto o = occurrences.rbegin(); o != occurrences.rend(); ++o) {
    // An overdue occurrence counts as missed only while its status is open, so a done or cancelled
    // one does not.
    rows.push_back(
        {{"date", o->date},
         {"due", time::FormatInstant(o->due)},
         {"status", o->status},
         {"moved", o->moved},
         {"missed", time::IsOpenStatus(o->status) && time::IsOverdue(o->due, timed, now, device)},
         {"changed", changed.contains(o->date)}});
  }
  return rows;
}

// Reads the same MissedOccurrences as TargetOfStatus, so with equal details and `now` the dialog
// lists exactly the days that made it necessary.
json MissedRows(const json& details, time::Millis now, const time::Zone& device) {
  json rows = json::array();
  for (const auto& o : time::MissedOccurrences(details, now, device)) {
    rows.push_back({{"date", o.date}, {"due", time::FormatInstant(o.due)}, {"status", o.status}});
  }
  return rows;
}

}  // namespace korvalen::tasks
