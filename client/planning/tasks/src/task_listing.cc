#include "korvalen/tasks/task_listing.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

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

std::string_view Text(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>())
                                                : std::string_view();
}

bool IsOpen(const ItemRow& row) {
  return time::IsOpenStatus(Text(row.details, "status"));
}

// The summary AddDueSummaries left on the row.
time::DueSummary DueOf(const ItemRow& row) {
  time::DueSummary summary;
  const auto it = row.extra.find("due");
  if (it == row.extra.end() || !it->is_object()) return summary;
  summary.due_at = time::ParseInstant(Text(*it, "due_at"));
  summary.timed = it->value("timed", false);
  summary.recurring = it->value("recurring", false);
  summary.missed = it->value("missed", 0);
  return summary;
}

double PriorityOf(const ItemRow& row) {
  const auto it = row.details.find("priority");
  return it != row.details.end() && it->is_number() ? it->get<double>() : 2;
}

}  // namespace

std::optional<TaskFilter> ParseTaskFilter(std::string_view name) {
  if (name.empty()) return TaskFilter::kNone;
  if (name == "burning") return TaskFilter::kBurning;
  if (name == "important") return TaskFilter::kImportant;
  return std::nullopt;
}

void AddDueSummaries(std::span<ItemRow> rows, time::DueSummaryCache& cache, time::Millis now,
                     const time::Zone& device) {
  for (ItemRow& row : rows) {
    if (!IsTask(row)) continue;
    row.extra["due"] = time::DueSummaryToJson(cache.Summarize(row.details, now, device));
  }
}

std::vector<std::string> UrgencyDues(std::span<const ItemRow> rows) {
  std::vector<std::string> dues(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto due = rows[i].extra.find("due");
    if (due != rows[i].extra.end() && due->is_object()) dues[i] = Text(*due, "due_at");
  }
  return dues;
}

void FilterTasks(std::vector<ItemRow>& rows, TaskFilter filter, time::Millis now) {
  if (filter == TaskFilter::kNone) return;
  std::erase_if(rows, [&](const ItemRow& row) {
    if (!IsTask(row)) return false;
    if (!IsOpen(row)) return true;
    if (filter == TaskFilter::kImportant) return PriorityOf(row) < 3;
    const time::DueSummary due = DueOf(row);
    return !due.due_at || *due.due_at > now + kBurningWithin;
  });
}

bool TaskAlert(std::span<const ItemRow> rows, time::Millis now, const time::Zone& device) {
  return std::any_of(rows.begin(), rows.end(), [&](const ItemRow& row) {
    return IsTask(row) && time::CountsAsOverdue(row.details, DueOf(row), now, device);
  });
}

void NestTasks(std::vector<ItemRow>& rows) {
  std::unordered_map<std::string_view, std::size_t> task_at;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (IsTask(rows[i])) task_at.emplace(rows[i].id, i);
  }
  if (task_at.empty()) return;

  // The listed parent task of each task: its first parent that is a listed task and whose own
  // chain of parents placed so far neither leads back to it nor runs past the guard.
  std::unordered_map<std::string_view, std::string_view> parent_of;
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

  // Pre-order walk without recursion; the task rows fill the places tasks held, in tree order.
  std::vector<std::size_t> order;
  order.reserve(task_at.size());
  std::vector<std::pair<std::size_t, int>> stack;
  for (auto root = roots.rbegin(); root != roots.rend(); ++root) stack.emplace_back(*root, 0);
  std::vector<int> depth(rows.size(), 0);
  while (!stack.empty()) {
    const auto [index, level] = stack.back();
    stack.pop_back();
    order.push_back(index);
    depth[index] = level;
    const auto kids = children.find(rows[index].id);
    if (kids == children.end()) continue;
    for (auto kid = kids->second.rbegin(); kid != kids->second.rend(); ++kid)
      stack.emplace_back(*kid, level + 1);
  }

  for (std::size_t index : order) {
    ItemRow& row = rows[index];
    const auto parent = parent_of.find(row.id);
    const auto kids = children.find(row.id);
    json counts = {{"task", 0}, {"project", 0}, {"space", 0}};
    for (const model::ParentRef& p : row.parents) {
      if (counts.contains(p.type)) counts[p.type] = counts[p.type].get<int>() + 1;
    }
    row.extra["nest"] = {
        {"parent", parent == parent_of.end() ? json() : json(std::string(parent->second))},
        {"depth", depth[index]},
        {"children", kids == children.end() ? 0 : kids->second.size()}};
    row.extra["parentCounts"] = std::move(counts);
  }

  std::vector<std::size_t> slots;  // where task rows stand, ascending
  slots.reserve(order.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (IsTask(rows[i])) slots.push_back(i);
  }
  std::vector<ItemRow> tasks;
  tasks.reserve(order.size());
  for (std::size_t index : order) tasks.push_back(std::move(rows[index]));
  for (std::size_t i = 0; i < slots.size(); ++i) rows[slots[i]] = std::move(tasks[i]);
}

}  // namespace korvalen::tasks
