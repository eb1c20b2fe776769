/*
 * Works out facts about the tasks in a listing and uses them to filter, arrange and annotate its
 * rows. The facts sit in a map keyed by row id, beside the rows, so rows can move or drop out
 * without losing them. SummarizeTasks has to come first, since the urgency dues, the burning
 * filter and the alert read the due part it fills. NestTasks adds the place in the subtask tree,
 * and WriteTaskFacts copies both parts into JSON rows.
 */
#include "korvalen/tasks/task_listing.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "korvalen/model/item_type.h"
#include "korvalen/time/instant.h"
#include "korvalen/time/task_occurrences.h"

namespace korvalen::tasks {
namespace {

using model::ItemRow;
using nlohmann::json;

constexpr time::Millis kBurningWithin = 3LL * 24 * 60 * 60 * 1000;
constexpr int kNestGuardSteps = 64;

bool IsTask(const ItemRow& row) {
  return row.type == model::item_type::kTask;
}

// The view points into `object` and must not outlive it; a missing or non-string member gives an
// empty view.
std::string_view Text(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>())
                                               : std::string_view();
}

bool IsOpen(const ItemRow& row) {
  return time::IsOpenStatus(Text(row.details, "status"));
}

// A task without a numeric priority counts as 2, just under the 3 that the important filter asks
// for.
double PriorityOf(const ItemRow& row) {
  const auto it = row.details.find("priority");
  return it != row.details.end() && it->is_number() ? it->get<double>() : 2;
}

const TaskFacts* Find(const TaskFactsById& facts, const std::string& id) {
  const auto it = facts.find(id);
  return it == facts.end() ? nullptr : &it->second;
}

}  // namespace

std::optional<TaskFilter> ParseTaskFilter(std::string_view name) {
  if (name.empty()) return TaskFilter::kNone;
  if (name == "burning") return TaskFilter::kBurning;
  if (name == "important") return TaskFilter::kImportant;
  return std::nullopt;
}

TaskFactsById SummarizeTasks(std::span<const ItemRow> rows, time::DueSummaryCache& cache,
                             time::Millis now, const time::Zone& device) {
  TaskFactsById facts;
  facts.reserve(rows.size());
  for (const ItemRow& row : rows) {
    if (IsTask(row)) facts[row.id].due = cache.Summarize(row.details, now, device);
  }
  return facts;
}

// Entry i belongs to rows[i], so the dues have to be taken again after rows are filtered or
// reordered.
std::vector<std::optional<time::Millis>> UrgencyDues(std::span<const ItemRow> rows,
                                                     const TaskFactsById& facts) {
  std::vector<std::optional<time::Millis>> dues(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!IsTask(rows[i])) continue;
    if (const TaskFacts* f = Find(facts, rows[i].id)) dues[i] = f->due.due_at;
  }
  return dues;
}

void FilterTasks(std::vector<ItemRow>& rows, const TaskFactsById& facts, TaskFilter filter,
                 time::Millis now) {
  if (filter == TaskFilter::kNone) return;
  std::erase_if(rows, [&](const ItemRow& row) {
    if (!IsTask(row)) return false;
    if (!IsOpen(row)) return true;
    if (filter == TaskFilter::kImportant) return PriorityOf(row) < 3;
    const TaskFacts* f = Find(facts, row.id);
    // There is no lower bound, so overdue tasks burn too. With now at 15 June 12:00 the limit is
    // 18 June 12:00: a task due 17 June stays, one due 22 June goes.
    return f == nullptr || !f->due.due_at || *f->due.due_at > now + kBurningWithin;
  });
}

bool TaskAlert(std::span<const ItemRow> rows, const TaskFactsById& facts, time::Millis now,
               const time::Zone& device) {
  return std::any_of(rows.begin(), rows.end(), [&](const ItemRow& row) {
    if (!IsTask(row)) return false;
    const TaskFacts* f = Find(facts, row.id);
    return f != nullptr && time::CountsAsOverdue(row.details, f->due, now, device);
  });
}

// The lookup maps hold views of the ids inside `rows`, so no row may move until the tree walk is
// over. Parent counts are added to what `facts` already holds, so pass a given map through here
// once.
void NestTasks(std::vector<ItemRow>& rows, TaskFactsById& facts) {
  std::unordered_map<std::string_view, std::size_t> task_at;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (IsTask(rows[i])) task_at.emplace(rows[i].id, i);
  }
  if (task_at.empty()) return;

  // The listed parent task of each task: its first parent that is a listed task and whose own
  // chain of parents placed so far neither leads back to it nor runs past the guard.
  std::unordered_map<std::string_view, std::string_view> parent_of;
  // With x already placed under y, trying y under x climbs from x to y, meets the child and
  // refuses, so y stays a root. A task naming itself is caught at step 0.
  const auto closes_loop = [&](std::string_view child, std::string_view parent) {
    std::string_view at = parent;
    for (int step = 0; step < kNestGuardSteps; ++step) {
      if (at == child) return true;
      const auto up = parent_of.find(at);
      if (up == parent_of.end()) return false;
      at = up->second;
    }
    return true;
  };
  for (const ItemRow& row : rows) {
    if (!IsTask(row)) continue;
    for (const model::ParentRef& parent : row.parents) {
      if (parent.type != model::item_type::kTask || !task_at.contains(parent.id)) continue;
      if (closes_loop(row.id, parent.id)) continue;
      parent_of.emplace(row.id, parent.id);
      break;
    }
  }

  std::unordered_map<std::string_view, std::vector<std::size_t>> children;
  std::vector<std::size_t> roots;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!IsTask(rows[i])) continue;
    const auto parent = parent_of.find(rows[i].id);
    if (parent == parent_of.end()) {
      roots.push_back(i);
    } else {
      children[parent->second].push_back(i);
    }
  }

  // Pre-order walk without recursion, recording each task's place in the tree.
  std::vector<std::size_t> order;
  order.reserve(task_at.size());
  std::vector<std::pair<std::size_t, int>> stack;
  // The stack pops last in first, so pushing roots and children backwards visits them in listed
  // order.
  for (auto root = roots.rbegin(); root != roots.rend(); ++root) stack.emplace_back(*root, 0);
  while (!stack.empty()) {
    const auto [index, depth] = stack.back();
    stack.pop_back();
    order.push_back(index);
    const ItemRow& row = rows[index];
    TaskFacts& f = facts[row.id];
    f.depth = depth;
    if (const auto parent = parent_of.find(row.id); parent != parent_of.end())
      f.parent = std::string(parent->second);
    // Unlisted parents count as well: a task whose only parent task isn't listed is a root with
    // parent_tasks 1.
    for (const model::ParentRef& p : row.parents) {
      f.parent_tasks += p.type == model::item_type::kTask;
      f.parent_projects += p.type == model::item_type::kProject;
      f.parent_spaces += p.type == model::item_type::kSpace;
    }
    const auto kids = children.find(row.id);
    if (kids == children.end()) continue;
    f.children = static_cast<int>(kids->second.size());
    for (auto kid = kids->second.rbegin(); kid != kids->second.rend(); ++kid)
      stack.emplace_back(*kid, depth + 1);
  }

  // The task rows fill the places tasks held, in tree order.
  std::vector<std::size_t> slots;
  // With a project at place 2 of eight rows, the tasks hold places 0, 1 and 3 to 7. A walk order
  // of 0, 1, 4, 7, 3, 6, 5 then puts row 4 in place 3 and row 7 in place 4.
  slots.reserve(order.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (IsTask(rows[i])) slots.push_back(i);
  }
  std::vector<ItemRow> tasks;
  tasks.reserve(order.size());
  // Rows go through a separate vector because writing straight into a slot could overwrite a task
  // not yet moved.
  for (std::size_t index : order) tasks.push_back(std::move(rows[index]));
  for (std::size_t i = 0; i < slots.size(); ++i) rows[slots[i]] = std::move(tasks[i]);
}

// Matches by id, not position, so the JSON rows may be in any order; rows without facts gain no
// members.
void WriteTaskFacts(json& rows, const TaskFactsById& facts) {
  if (!rows.is_array()) return;
  for (json& row : rows) {
    const auto id = row.find("id");
    if (id == row.end() || !id->is_string()) continue;
    const TaskFacts* f = Find(facts, id->get_ref<const std::string&>());
    if (f == nullptr) continue;
    row["due"] = time::DueSummaryToJson(f->due);
    row["nest"] = {{"parent", f->parent ? json(*f->parent) : json()},
                   {"depth", f->depth},
                   {"children", f->children}};
    row["parentCounts"] = {
        {"task", f->parent_tasks}, {"project", f->parent_projects}, {"space", f->parent_spaces}};
  }
}

}  // namespace korvalen::tasks
