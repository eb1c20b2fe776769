// What the task section adds to a listing's rows: each task's due summary, the filters of the
// section ("Due soon", "High priority"), its alert mark, and subtasks nested under their parent
// task. The rows stay `model::ItemRow`s; what is added travels in `extra` (`due`, `nest`,
// `parentCounts`), so the answer carries it to the page and the sorts can read the due.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvalen/model/item_row.h"
#include "korvalen/time/due_summary.h"

namespace korvalen::tasks {

// The section filters; kNone keeps every row.
enum class TaskFilter { kNone, kBurning, kImportant };

// "burning", "important", or empty for none; nullopt for any other name.
std::optional<TaskFilter> ParseTaskFilter(std::string_view name);

// Sets `extra.due` ({due_at, timed, recurring, missed}) on every task row, from `cache`.
void AddDueSummaries(std::span<model::ItemRow> rows, time::DueSummaryCache& cache,
                     time::Millis now, const time::Zone& device);

// The due a sort compares for each row, in wire form ("" for none and for rows that are not
// tasks or carry no summary).
std::vector<std::string> UrgencyDues(std::span<const model::ItemRow> rows);

// Leaves out the task rows the filter does not keep: "burning" keeps open tasks due within three
// days of `now` (overdue ones included), "important" open tasks of priority 3 or more. Rows of
// other types stay. REQUIRES: AddDueSummaries ran.
void FilterTasks(std::vector<model::ItemRow>& rows, TaskFilter filter, time::Millis now);

// The section's alert mark: a listed open task has missed occurrences or, not repeating, is
// overdue. REQUIRES: AddDueSummaries ran.
bool TaskAlert(std::span<const model::ItemRow> rows, time::Millis now, const time::Zone& device);

// Rearranges the task rows of `rows` (already in their section's order) into a tree in
// pre-order: a task follows the listed task it belongs to, one level deeper; siblings keep their
// order. A nesting that would close a loop, or whose parent chain is longer than 64 steps, is
// ignored. Sets `extra.nest` ({parent, depth, children}) and `extra.parentCounts` ({task,
// project, space}) on every task row. Rows of other types keep their places.
void NestTasks(std::vector<model::ItemRow>& rows);

}  // namespace korvalen::tasks
