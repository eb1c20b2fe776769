// What the task section adds to a listing's rows: each task's due summary, the filters of the
// section ("Due soon", "High priority"), its alert mark, and subtasks nested under their parent
// task. The facts are kept beside the rows, by task id, and written into the answer's rows at the
// end, so a list of thousands of tasks builds no JSON twice.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "korvalen/model/item_row.h"
#include "korvalen/time/due_summary.h"

namespace korvalen::tasks {

// The section filters; kNone keeps every row.
enum class TaskFilter { kNone, kBurning, kImportant };

// "burning", "important", or empty for none; nullopt for any other name.
std::optional<TaskFilter> ParseTaskFilter(std::string_view name);

// What the section knows of one listed task.
struct TaskFacts {
  time::DueSummary due;
  std::optional<std::string> parent;  // the listed task it nests under
  int depth = 0;
  int children = 0;  // tasks nested directly under it
  int parent_tasks = 0;
  int parent_projects = 0;
  int parent_spaces = 0;
};
using TaskFactsById = std::unordered_map<std::string, TaskFacts>;

// The due summary of every task row, from `cache`.
TaskFactsById SummarizeTasks(std::span<const model::ItemRow> rows, time::DueSummaryCache& cache,
                             time::Millis now, const time::Zone& device);

// The due the urgency order compares for each row (nullopt for none and for other rows).
std::vector<std::optional<time::Millis>> UrgencyDues(std::span<const model::ItemRow> rows,
                                                     const TaskFactsById& facts);

// Leaves out the task rows the filter does not keep: "burning" keeps open tasks due within three
// days of `now` (overdue ones included), "important" open tasks of priority 3 or more. Rows of
// other types stay.
void FilterTasks(std::vector<model::ItemRow>& rows, const TaskFactsById& facts, TaskFilter filter,
                 time::Millis now);

// The section's alert mark: a listed open task has missed occurrences or, not repeating, is
// overdue.
bool TaskAlert(std::span<const model::ItemRow> rows, const TaskFactsById& facts, time::Millis now,
               const time::Zone& device);

// Rearranges the task rows of `rows` (already in their section's order) into a tree in
// pre-order: a task follows the listed task it belongs to, one level deeper; siblings keep their
// order. A nesting that would close a loop, or whose parent chain is longer than 64 steps, is
// ignored. Records parent, depth, children and the counts of parents by type in `facts`. Rows
// of other types keep their places.
void NestTasks(std::vector<model::ItemRow>& rows, TaskFactsById& facts);

// Adds to each task row of a listing's JSON rows what `facts` holds of it: `due` ({due_at,
// timed, recurring, missed}), `nest` ({parent, depth, children}) and `parentCounts` ({task,
// project, space}).
void WriteTaskFacts(nlohmann::json& rows, const TaskFactsById& facts);

}  // namespace korvalen::tasks
