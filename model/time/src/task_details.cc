/*
 * Applies changes to the JSON that holds a task's details and keeps two rules over it: a schedule
 * is either in days or in moments, and completed_at follows moves between open and closed status.
 * NewTaskDetails fills in blank fields and then takes the same path as an update through
 * ApplyTaskDetailsChange, which calls WithStatus once the schedule has passed its checks. The time
 * of a change comes from the caller as `at`; no clock is read here.
 */
#include "korvalen/time/task_details.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "json_fields.h"
#include "korvalen/time/rrule.h"

namespace korvalen::time {
namespace {

using internal::SetIfGiven;
using internal::Text;
using nlohmann::json;

}  // namespace

bool IsAcceptedTaskRule(std::string_view rrule) {
  return IsAcceptedRepeatRule(rrule, kMaxTaskRuleBytes);
}

bool IsClosedStatus(std::string_view status) {
  return status == "done" || status == "cancelled";
}

json WithStatus(json details, std::string_view status, std::string_view at) {
  const bool was_closed = IsClosedStatus(Text(details, "status"));
  if (!was_closed && IsClosedStatus(status)) details["completed_at"] = at;
  if (was_closed && !IsClosedStatus(status)) details["completed_at"] = nullptr;
  details["status"] = status;
  return details;
}

Result<json> ApplyTaskDetailsChange(json details, const TaskDetailsChange& change,
                                    std::string_view at) {
  if (!details.is_object()) details = json::object();
  const bool sets_day = change.start_date || change.due_date;
  // A zone counts as a time, so a zone on its own also clears start_date and due_date.
  const bool sets_time = change.start_at || change.due_at || change.timezone;
  if (sets_day && sets_time) return Status("BAD_ARG", "dates");
  // The other kind of schedule goes, so no task is left half date-only and half timed.
  for (const char* key : {"start_at", "due_at", "timezone"}) {
    if (sets_day) details[key] = nullptr;
  }
  for (const char* key : {"start_date", "due_date"}) {
    if (sets_time) details[key] = nullptr;
  }
  SetIfGiven(details, "start_date", change.start_date);
  SetIfGiven(details, "due_date", change.due_date);
  SetIfGiven(details, "start_at", change.start_at);
  SetIfGiven(details, "due_at", change.due_at);
  SetIfGiven(details, "timezone", change.timezone);
  SetIfGiven(details, "rrule", change.rrule);
  if (change.priority) details["priority"] = *change.priority;
  // Runs after the sets, so a name both set and cleared ends null, and before the zone check, so
  // clearing timezone is refused while a moment remains.
  for (const std::string& name : change.clear) details[name] = nullptr;
  // A moment is read in the task's zone and a timed series repeats there: it cannot go without.
  const bool has_moment = !Text(details, "start_at").empty() || !Text(details, "due_at").empty();
  if (has_moment && Text(details, "timezone").empty()) return Status("BAD_ARG", "p_timezone");
  if (change.status) details = WithStatus(std::move(details), *change.status, at);
  return details;
}

Result<json> NewTaskDetails(const TaskDetailsChange& change, std::string_view at) {
  json details = json::object();
  for (const char* key : {"status", "priority", "start_date", "due_date", "start_at", "due_at",
                          "timezone", "rrule", "settled_until", "completed_at"}) {
    details[key] = nullptr;
  }
  details["assignees"] = json::array();
  details["occurrences"] = json::array();
  TaskDetailsChange with_status = change;
  // The default goes in as a change so that WithStatus sees it like any other: a task created as
  // done gets completed_at at once.
  if (!with_status.status) with_status.status = "todo";
  return ApplyTaskDetailsChange(std::move(details), with_status, at);
}

}  // namespace korvalen::time
