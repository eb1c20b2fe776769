/*
 * Turns a flat list of rows into a forest. The builder indexes rows by id, places each row under
 * every listed parent that may hold children, and then emits nodes recursively from the rows that
 * were placed nowhere. A row with several parents appears under each of them. Placement must
 * finish before nodes are made, since a later row can still add children to an earlier one. The
 * maps hold views into the rows, which must outlive the builder.
 */
#include "korvalen/model/family_tree.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "json_fields.h"
#include "korvalen/model/collation.h"

namespace korvalen::model {
namespace {

using Placements = std::unordered_map<std::string_view, std::vector<std::string_view>>;

// A row whose parent is of another type, such as a task, is not nested under it.
bool CanHoldChildren(std::string_view type) {
  return IsCollectionType(type) || type == item_type::kContact;
}

// True when `row_id` can go under `parent_id` without closing a cycle: walks up the parents placed
// so far, visiting at most kTreeCycleGuardSteps items. A walk that does not finish refuses too, so
// the forest stays finite whatever the data.
bool SafeToPlace(std::string_view row_id, std::string_view parent_id,
                 const Placements& placed_parents) {
  std::vector<std::string_view> pending = {parent_id};
  std::unordered_set<std::string_view> visited;
  while (!pending.empty()) {
    const auto current = pending.back();
    pending.pop_back();
    if (current == row_id) return false;
    // An ancestor reached by two paths is expanded once and counts once towards the guard.
    if (!visited.insert(current).second) continue;
    if (static_cast<int>(visited.size()) > kTreeCycleGuardSteps) return false;
    const auto it = placed_parents.find(current);
    if (it != placed_parents.end())
      pending.insert(pending.end(), it->second.begin(), it->second.end());
  }
  return true;
}

std::optional<TreeProgress> ProgressOf(const nlohmann::json& details) {
  // On details that are not an object, find() returns end(), so they simply give no progress. Both
  // numbers are required: {"total": 5} alone gives nullopt.
  const auto total = details.find("total");
  const auto done = details.find("done");
  if (total == details.end() || done == details.end() || !total->is_number() || !done->is_number())
    return std::nullopt;
  return TreeProgress{total->get<std::int64_t>(), done->get<std::int64_t>()};
}

class TreeBuilder {
 public:
  explicit TreeBuilder(std::span<const ItemRow> rows) : rows_(rows) {
    // emplace keeps the first row of a repeated id, so children naming that id go under the first
    // one.
    for (std::size_t i = 0; i < rows.size(); ++i) index_.emplace(rows[i].id, i);
  }

  std::vector<TreeNode> Build() {
    Placements placed_parents;
    std::vector<bool> placed(rows_.size(), false);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const auto& row = rows_[i];
      for (const auto& parent : row.parents) {
        const auto it = index_.find(parent.id);
        // A parent outside the list, or the row itself, is no place to nest; with no other parent
        // the row becomes a root.
        if (it == index_.end() || it->second == i) continue;
        if (!CanHoldChildren(rows_[it->second].type)) continue;
        auto& under = children_[it->second];
        // A parent named twice must not show the row twice.
        if (std::find(under.begin(), under.end(), i) != under.end()) continue;
        if (!SafeToPlace(row.id, parent.id, placed_parents)) continue;
        // Recorded at once, because the next cycle check walks these links. With a under b and b
        // under a, a is placed first; the walk for b then goes from a to b and refuses, leaving b
        // as the root.
        placed_parents[row.id].push_back(rows_[it->second].id);
        under.push_back(i);
        placed[i] = true;
      }
    }
    std::vector<std::size_t> roots;
    for (std::size_t i = 0; i < rows_.size(); ++i)
      if (!placed[i]) roots.push_back(i);
    return Nodes(roots);
  }

 private:
  // The placements are acyclic, so the recursion ends.
  std::vector<TreeNode> Nodes(std::vector<std::size_t> indices) {
    // `indices` is a copy, so sorting leaves `children_` as it was.
    SortLevel(indices);
    std::vector<TreeNode> nodes;
    nodes.reserve(indices.size());
    for (const auto i : indices) {
      const auto& row = rows_[i];
      TreeNode node{.id = row.id,
                    .title = row.title,
                    .type = row.type,
                    .created_at = row.created_at,
                    .my_level = row.my_level,
                    .is_orphan = row.is_orphan,
                    .rel_kind = row.rel_kind,
                    .rel_dir = row.rel_dir,
                    .progress = ProgressOf(row.details)};
      if (const auto it = children_.find(i); it != children_.end())
        node.children = Nodes(it->second);
      nodes.push_back(std::move(node));
    }
    return nodes;
  }

  void SortLevel(std::vector<std::size_t>& indices) {
    // Stable, so rows with equal titles keep their input order.
    std::stable_sort(indices.begin(), indices.end(), [&](std::size_t a, std::size_t b) {
      const bool a_collection = IsCollectionType(rows_[a].type);
      const bool b_collection = IsCollectionType(rows_[b].type);
      if (a_collection != b_collection) return a_collection;
      // Both sides are references into `title_keys_`, and the second call may insert. An
      // unordered_map keeps references to its elements valid through a rehash; a container that
      // moves its elements would break this.
      return TitleKey(a) < TitleKey(b);
    });
  }

  const std::string& TitleKey(std::size_t i) {
    auto it = title_keys_.find(i);
    // Computed on first use and kept, since a sort asks for the same title many times.
    if (it == title_keys_.end())
      it = title_keys_.emplace(i, CollationKey(rows_[i].title.value_or(""))).first;
    return it->second;
  }

  std::span<const ItemRow> rows_;
  std::unordered_map<std::string_view, std::size_t> index_;
  std::unordered_map<std::size_t, std::vector<std::size_t>> children_;
  std::unordered_map<std::size_t, std::string> title_keys_;
};

}  // namespace

std::vector<TreeNode> BuildFamilyTree(std::span<const ItemRow> rows) {
  return TreeBuilder(rows).Build();
}

void to_json(nlohmann::json& j, const TreeNode& node) {
  j = nlohmann::json::object();
  j["id"] = node.id;
  internal::WriteNullable(j, "title", node.title);
  j["type"] = node.type;
  j["created_at"] = node.created_at;
  j["my_level"] = node.my_level;
  internal::WriteNullable(j, "is_orphan", node.is_orphan);
  internal::WriteNullable(j, "rel_kind", node.rel_kind);
  internal::WriteNullable(j, "rel_dir", node.rel_dir);
  if (node.progress) {
    j["progress"] = {{"total", node.progress->total}, {"done", node.progress->done}};
  } else {
    // Written as null so that the member is present on every node.
    j["progress"] = nullptr;
  }
  j["children"] = node.children;
}

}  // namespace korvalen::model
