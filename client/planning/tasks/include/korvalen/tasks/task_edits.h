// The decisions behind the task screens' actions, apart from any I/O: the editor's forms of a
// task, what a save sends (only what changed, and whether a dialog must ask first), which
// occurrence a status change of a repeating task goes to, and the arguments that close
// occurrences. The engine's task operations read the task, call these and send the result.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvalen/model/status.h"
#include "korvalen/time/instant.h"
#include "korvalen/time/task_forms.h"
#include "korvalen/time/zone.h"

namespace korvalen::tasks {

// What the editor starts from: {id, version, title, status, priority, when, repeat, rrule, rule,
// recurring}. `details` is the task's stored details ({} for a new task, with id and version
// null).
nlohmann::json TaskForm(const nlohmann::json& id, const nlohmann::json& version,
                        const nlohmann::json& title, const nlohmann::json& details,
                        std::string_view viewer_zone, const time::Zone& device);

// The arguments of update_task_details that change nothing (every one null, `p_clear` empty);
// a caller sets what it changes.
nlohmann::json UpdateTaskArgs(const nlohmann::json& id, const nlohmann::json& version);

// What a save leads to.
struct SavePlan {
  enum class Ask { kNone, kSeries, kComplete };
  Ask ask = Ask::kNone;
  std::string fn;       // "create_task" or "update_task_details"; empty when nothing changed
  nlohmann::json args;  // the procedure's arguments
  std::string status;   // the status saved (for the complete dialog)
};

// Plans the save of the editor's `request` ({id, version, base, title, untitled, status,
// priority, when, repeat, confirm}; `base` is the TaskForm the screen loaded). A change of a
// repeating task's dates or rule asks the series dialog unless `confirm.series`; a change of the
// status to done or cancelled asks the complete dialog unless `confirm.complete`. A task without
// a due day keeps no rule. Fails with "BAD_ARG:<member>" for a malformed request.
Result<SavePlan> PlanTaskSave(const nlohmann::json& request, const time::Zone& device);

// Where a status change from a row or a calendar entry goes.
struct StatusTarget {
  enum class Kind {
    kTask,        // the task itself (it does not repeat, or no occurrence is left to change)
    kOccurrence,  // the occurrence of `day`
    kAskMissed,   // several occurrences are missed: the missed dialog chooses
  };
  Kind kind = Kind::kTask;
  std::string day;
};

// A repeating task's status goes to `occurrence` when given, else to the single missed
// occurrence, else to the next one; with several missed and none given the dialog asks.
StatusTarget TargetOfStatus(const nlohmann::json& details, const std::optional<std::string>& day,
                            time::Millis now, const time::Zone& device);

// The arguments of set_task_occurrences giving `days` the status `status`: with the settled day
// moved on and the series ended when that closes the last occurrence of a finite rule.
nlohmann::json OccurrenceArgs(const std::string& id, const nlohmann::json& version,
                              const nlohmann::json& details, const std::set<std::string>& days,
                              const std::string& status, time::Millis now,
                              const time::Zone& device);

// The occurrences of the card's list, newest first, over today - 365 ... today + 90 days:
// [{date, due, status, moved, missed, changed}]; `changed` when the occurrence has an override
// (what "Reset to schedule" undoes).
nlohmann::json OccurrenceRows(const nlohmann::json& details, time::Millis now,
                              const time::Zone& device);

// The missed occurrences, ascending by due: [{date, due, status}].
nlohmann::json MissedRows(const nlohmann::json& details, time::Millis now,
                          const time::Zone& device);

}  // namespace korvalen::tasks
