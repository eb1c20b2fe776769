/*
 * Applies a procedure, chosen by name, to a JSON details object and returns the new details or a
 * BAD_ARG status. ApplyPlanningEffect finds the handler in kProcedures and gives it a fresh
 * ProcedureArgs. A handler first reads all the arguments it knows, then calls Finish(), and only
 * then checks the details and calls the effect function. That order matters: Finish() refuses
 * names not read by then, and required values may be dereferenced only after it succeeds, since a
 * failed read returns nullopt and goes on.
 */
#include "korvalen/time/planning_effects.h"

#include <nlohmann/json.hpp>

#include "json_fields.h"
#include "korvalen/model/text.h"
#include "korvalen/time/event_details.h"
#include "korvalen/time/event_effects.h"
#include "korvalen/time/task_details.h"
#include "korvalen/time/task_effects.h"
#include "korvalen/time/zone.h"
#include "procedure_args.h"

namespace korvalen::time {
namespace {

using internal::ProcedureArgs;
using nlohmann::json;

const std::vector<std::string_view> kTaskStatuses = {"todo", "in_progress", "done", "cancelled"};

// The item and its expected version are the caller's to check; the effect accepts them.
void IgnoreIdAndVersion(ProcedureArgs& args) {
  // Ignoring a name still marks it as read; otherwise Finish() would refuse a call that carries
  // it.
  args.Ignore("p_item");
  args.Ignore("p_expected_version");
}

bool IsTitle(std::string_view title) {
  // When no length can be given, the limit plus one stands in for it, so the title is refused and
  // not let through.
  return model::Utf16Length(title).value_or(model::kMaxTitleLength + 1) <= model::kMaxTitleLength;
}

// Must know each name that ReadTaskDetailsChange allows in `p_clear`. A name missing here reads as
// not set, and a call that both sets and clears it would pass.
bool IsSet(const TaskDetailsChange& change, std::string_view field) {
  if (field == "priority") return change.priority.has_value();
  if (field == "start_at") return change.start_at.has_value();
  if (field == "due_at") return change.due_at.has_value();
  if (field == "start_date") return change.start_date.has_value();
  if (field == "due_date") return change.due_date.has_value();
  if (field == "timezone") return change.timezone.has_value();
  return field == "rrule" && change.rrule.has_value();
}

// The fields of create_task and update_task_details; the title is checked and left to the item.
TaskDetailsChange ReadTaskDetailsChange(ProcedureArgs& args, bool with_clear) {
  args.Ignore("p_id");
  args.Ignore("p_expected_version");
  TaskDetailsChange change;
  change.status = args.OneOf("p_status", kTaskStatuses);
  change.priority = args.Integer("p_priority", 1, 3);
  change.start_date = args.Day("p_start_date");
  change.due_date = args.Day("p_due_date");
  change.start_at = args.Instant("p_start_at");
  change.due_at = args.Instant("p_due_at");
  change.timezone = args.Checked("p_timezone", IsValidZone);
  change.rrule = args.Checked("p_rrule", IsAcceptedTaskRule);
  // Called for its side effects: a bad title is recorded as an error, and a good one counts as
  // read.
  args.Checked("p_title", IsTitle);
  // For create_task `p_clear` stays unread, so Finish() refuses a call that has it.
  if (with_clear) {
    change.clear = args.Names("p_clear", {"priority", "start_at", "due_at", "start_date",
                                          "due_date", "timezone", "rrule"});
    for (const std::string& name : change.clear) {
      // For example `p_priority` 2 together with "priority" in `p_clear`. A malformed value reads
      // as not set here, but its own error is already recorded.
      if (IsSet(change, name)) args.Fail("p_clear");  // set and cleared at once
    }
  }
  return change;
}

// The details go unnamed because a new task is built from the arguments alone.
Result<json> CreateTask(ProcedureArgs& args, const json&, std::string_view at) {
  const TaskDetailsChange change = ReadTaskDetailsChange(args, /*with_clear=*/false);
  if (Status failure = args.Finish(); !failure.ok()) return failure;
  return NewTaskDetails(change, at);
}

Result<json> UpdateTaskDetails(ProcedureArgs& args, const json& details, std::string_view at) {
  const TaskDetailsChange change = ReadTaskDetailsChange(args, /*with_clear=*/true);
  if (Status failure = args.Finish(); !failure.ok()) return failure;
  return ApplyTaskDetailsChange(details, change, at);
}

// Occurrences exist only under a rule; a call about them on a task without one is refused.
Status CheckRecurring(const json& details) {
  // A missing, null or non-string rule reads as empty too, so those details are also refused.
  if (internal::Text(details, "rrule").empty()) return Status("BAD_ARG", "not_recurring");
  return Status::Ok();
}

Result<json> SetTaskOccurrences(ProcedureArgs& args, const json& details, std::string_view at) {
  IgnoreIdAndVersion(args);
  const auto status = args.OneOf("p_status", kTaskStatuses, /*required=*/true);
  const auto days = args.Days("p_dates", kMaxOccurrenceDays);
  const auto settled_until = args.Day("p_settled_until");
  const auto series_status = args.OneOf("p_series_status", kTaskStatuses);
  // Arguments are judged before the details, so a malformed call on a task without a rule reports
  // the argument and not "not_recurring".
  if (Status failure = args.Finish(); !failure.ok()) return failure;
  if (Status failure = CheckRecurring(details); !failure.ok()) return failure;
  // `status` can be dereferenced because it is required: a missing or unknown one has already
  // ended the call in Finish().
  json after = ApplySetTaskOccurrences(details, days, *status, settled_until, std::nullopt);
  // Laid over the details that already hold the occurrence changes, so both end up in the one
  // result. This is the only step here that uses `at`.
  if (series_status) after = WithStatus(std::move(after), *series_status, at);
  return after;
}

Result<json> MoveTaskOccurrence(ProcedureArgs& args, const json& details, std::string_view) {
  IgnoreIdAndVersion(args);
  const auto original = args.Day("p_original_date", /*required=*/true);
  // Both due values are optional and are passed on as read; only the original day is required.
  const auto due_date = args.Day("p_due_date");
  const auto due_at = args.Instant("p_due_at");
  if (Status failure = args.Finish(); !failure.ok()) return failure;
  if (Status failure = CheckRecurring(details); !failure.ok()) return failure;
  return ApplyMoveTaskOccurrence(details, *original, due_date, due_at);
}

Result<json> RestoreTaskOccurrence(ProcedureArgs& args, const json& details, std::string_view) {
  IgnoreIdAndVersion(args);
  const auto original = args.Day("p_original_date", /*required=*/true);
  if (Status failure = args.Finish(); !failure.ok()) return failure;
  if (Status failure = CheckRecurring(details); !failure.ok()) return failure;
  return ApplyRestoreTaskOccurrence(details, *original);
}

// Exactly one of the planned start (timed series) and the day (all-day series).
std::optional<OccurrenceKey> ReadKey(ProcedureArgs& args) {
  OccurrenceKey key;
  key.original_start = args.Instant("p_original_start");
  key.original_date = args.Day("p_original_date");
  // Equal means that both were given or neither, and the error then names `p_original_start` in
  // either case. If one was malformed its own error came first and stays, as Fail() keeps the
  // first.
  if (key.original_start.has_value() == key.original_date.has_value()) {
    args.Fail("p_original_start");
    return std::nullopt;
  }
  return key;
}

// Each of the four is read by itself. Whether they fit together, or fit an all-day event, is not
// judged here.
EventTimes ReadTimes(ProcedureArgs& args) {
  EventTimes times;
  times.starts_at = args.Instant("p_starts_at");
  times.ends_at = args.Instant("p_ends_at");
  times.start_date = args.Day("p_start_date");
  times.end_date = args.Day("p_end_date");
  return times;
}

// An empty rule is let through as a value of its own, so `change.rrule` is then set but empty,
// which differs from leaving `p_rrule` out.
bool IsEventRuleOrOff(std::string_view rrule) {
  return rrule.empty() || IsAcceptedEventRule(rrule);
}

// Covers the names that ReadEventDetailsChange allows in `p_clear`, and the two lists must stay in
// step. The type of `change` selects this overload over the one for tasks.
bool IsSet(const EventDetailsChange& change, std::string_view field) {
  if (field == "ends_at") return change.times.ends_at.has_value();
  if (field == "end_date") return change.times.end_date.has_value();
  if (field == "location_text") return change.location_text.has_value();
  return field == "rrule" && change.rrule.has_value();
}

// The fields of create_event and update_event; the title is checked and left to the item.
EventDetailsChange ReadEventDetailsChange(ProcedureArgs& args, bool with_clear) {
  args.Ignore("p_id");
  args.Ignore("p_expected_version");
  EventDetailsChange change;
  change.is_all_day = args.Flag("p_is_all_day");
  change.times = ReadTimes(args);
  change.timezone = args.Checked("p_timezone", IsValidZone);
  change.rrule = args.Checked("p_rrule", IsEventRuleOrOff);
  change.location_text = args.Checked("p_location_text", IsLocationText);
  change.status = args.OneOf("p_status", {"confirmed", "cancelled"});
  args.Checked("p_title", IsTitle);
  if (with_clear) {
    // The starts are not in this list, so a call that tries to clear "starts_at" or "start_date"
    // is refused.
    change.clear = args.Names("p_clear", {"ends_at", "end_date", "location_text", "rrule"});
    for (const std::string& name : change.clear) {
      if (IsSet(change, name)) args.Fail("p_clear");  // set and cleared at once
    }
  }
  return change;
}

Result<json> CreateEvent(ProcedureArgs& args, const json&, std::string_view) {
  const EventDetailsChange change = ReadEventDetailsChange(args, /*with_clear=*/false);
  if (Status failure = args.Finish(); !failure.ok()) return failure;
  return NewEventDetails(change);
}

Result<json> UpdateEvent(ProcedureArgs& args, const json& details, std::string_view) {
  const EventDetailsChange change = ReadEventDetailsChange(args, /*with_clear=*/true);
  if (Status failure = args.Finish(); !failure.ok()) return failure;
  return ApplyEventDetailsChange(details, change);
}

// The set removes repeated days and sorts the rest; for YYYY-MM-DD text that is also date order.
std::set<std::string> ReadDropDays(ProcedureArgs& args) {
  const std::vector<std::string> days = args.Days("p_drop_days");
  return {days.begin(), days.end()};
}

Result<json> SetEventInstance(ProcedureArgs& args, const json& details, std::string_view) {
  IgnoreIdAndVersion(args);
  // Empty only when an error has been recorded, so Finish() returns before `key` is dereferenced
  // below.
  const auto key = ReadKey(args);
  InstanceChange change;
  change.times = ReadTimes(args);
  change.title = args.Checked("p_title", IsTitle);
  change.location_text = args.Checked("p_location_text", IsLocationText);
  // Unlike in update_event, the title and the starts may be cleared here as well.
  change.clear = args.Names(
      "p_clear", {"starts_at", "ends_at", "start_date", "end_date", "title", "location_text"});
  if (Status failure = args.Finish(); !failure.ok()) return failure;
  // Tests the key against the event's own details, so it has to wait until the arguments are known
  // to be well formed.
  if (Status failure = CheckOccurrenceKey(details, *key); !failure.ok()) return failure;
  return ApplySetEventInstance(details, *key, change);
}

Result<json> CancelEventInstance(ProcedureArgs& args, const json& details, std::string_view) {
  IgnoreIdAndVersion(args);
  const auto key = ReadKey(args);
  if (Status failure = args.Finish(); !failure.ok()) return failure;
  if (Status failure = CheckOccurrenceKey(details, *key); !failure.ok()) return failure;
  return ApplyCancelEventInstance(details, *key);
}

// Takes nothing but the key, so times or a title sent along are refused by Finish() as unread.
Result<json> RestoreEventInstance(ProcedureArgs& args, const json& details, std::string_view) {
  IgnoreIdAndVersion(args);
  const auto key = ReadKey(args);
  if (Status failure = args.Finish(); !failure.ok()) return failure;
  if (Status failure = CheckOccurrenceKey(details, *key); !failure.ok()) return failure;
  return ApplyRestoreEventInstance(details, *key);
}

Result<json> EventRuleSetProcedure(ProcedureArgs& args, const json& details, std::string_view) {
  IgnoreIdAndVersion(args);
  EventRuleSet change;
  // The empty fallback only lets the remaining reads go on. A missing or unknown mode has already
  // recorded its error, which stays the one reported.
  change.mode = args.OneOf("p_mode", {"edit", "following", "all"}, /*required=*/true).value_or("");
  // Decides what is required: "edit" needs `p_rule`, while "following" and "all" need `p_rule_id`,
  // `p_from_day` and `p_rrule`. The others are still read in each mode, so sending them is not an
  // error.
  const bool edit = change.mode == "edit";
  change.rule = args.Text("p_rule", /*required=*/edit);
  change.rule_id = args.Text("p_rule_id", /*required=*/!edit);
  change.from_day = args.Day("p_from_day", /*required=*/!edit);
  change.times = ReadTimes(args);
  // Uses the strict check, so an empty rule is not taken as "off" here as it is in update_event.
  change.rrule = args.Checked("p_rrule", IsAcceptedEventRule);
  if (!edit && !change.rrule) args.Fail("p_rrule");  // a new rule repeats by something
  change.location_text = args.Checked("p_location_text", IsLocationText);
  change.clear = args.Names("p_clear", {"location_text", "ends_at", "end_date"});
  change.drop_days = ReadDropDays(args);
  if (Status failure = args.Finish(); !failure.ok()) return failure;
  return ApplyEventRuleSet(details, change);
}

Result<json> EventRuleDeleteProcedure(ProcedureArgs& args, const json& details, std::string_view) {
  IgnoreIdAndVersion(args);
  // Required, so it can be dereferenced once Finish() has passed.
  const auto rule = args.Text("p_rule", /*required=*/true);
  const std::set<std::string> drop_days = ReadDropDays(args);
  if (Status failure = args.Finish(); !failure.ok()) return failure;
  return ApplyEventRuleDelete(details, *rule, drop_days);
}

using Handler = Result<json> (*)(ProcedureArgs&, const json&, std::string_view at);

// One row of the dispatch table. The handlers share one signature, and those that do not need the
// details or `at` leave the parameter unnamed.
struct Procedure {
  std::string_view name;
  Handler handler;
};

// A new procedure needs a handler and a row here; HasPlanningEffect and ApplyPlanningEffect both
// search this table, so they agree on which names exist.
constexpr Procedure kProcedures[] = {
    {"create_task", CreateTask},
    {"update_task_details", UpdateTaskDetails},
    {"set_task_occurrences", SetTaskOccurrences},
    {"move_task_occurrence", MoveTaskOccurrence},
    {"restore_task_occurrence", RestoreTaskOccurrence},
    {"create_event", CreateEvent},
    {"update_event", UpdateEvent},
    {"set_event_instance", SetEventInstance},
    {"cancel_event_instance", CancelEventInstance},
    {"restore_event_instance", RestoreEventInstance},
    {"event_rule_set", EventRuleSetProcedure},
    {"event_rule_delete", EventRuleDeleteProcedure},
};

// The match is exact and case-sensitive. The pointer leads into a static table and stays valid for
// the whole run.
const Procedure* FindProcedure(std::string_view name) {
  for (const Procedure& procedure : kProcedures) {
    if (procedure.name == name) return &procedure;
  }
  return nullptr;
}

}  // namespace

bool HasPlanningEffect(std::string_view procedure) {
  return FindProcedure(procedure) != nullptr;
}

Result<json> ApplyPlanningEffect(std::string_view procedure, const json& args, const json& details,
                                 std::string_view at) {
  const Procedure* found = FindProcedure(procedure);
  if (found == nullptr) return Status("BAD_ARG", "procedure");
  // Made anew for each call, because it gathers the names read and the first error of that one
  // call.
  ProcedureArgs reader(args);
  // Both branches lvalues, so the details are passed on, not copied (a long task's are large).
  static const json kNoDetails = json::object();
  // Details that are not an object, such as null, are replaced by an empty one, so
  // set_task_occurrences on them ends in "not_recurring".
  return found->handler(reader, details.is_object() ? details : kNoDetails, at);
}

}  // namespace korvalen::time
