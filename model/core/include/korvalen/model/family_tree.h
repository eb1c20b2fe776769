// The forest of one family's listing (notes with note collections, contacts with contacts and
// contact collections, ...): each row under every listed collection or contact it belongs to,
// without ever closing a cycle.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "korvalen/model/item_row.h"

namespace korvalen::model {

// A checklist's done and total row counts.
struct TreeProgress {
  std::int64_t total = 0;
  std::int64_t done = 0;
};

struct TreeNode {
  std::string id;
  std::optional<std::string> title;
  ItemType type;
  std::string created_at;
  AccessLevel my_level = AccessLevel::kNone;
  std::optional<bool> is_orphan;
  std::optional<RelationKind> rel_kind;
  std::optional<EdgeDir> rel_dir;
  std::optional<TreeProgress> progress;  // when `details` has numeric `total` and `done`
  std::vector<TreeNode> children;
};

// How far the cycle guard walks up through already placed parents before it gives up.
inline constexpr int kTreeCycleGuardSteps = 64;

// Builds the forest. A row goes under each of its `parents` that is in `rows` and is a collection
// or a contact, unless the guard, walking up the parents placed so far, reaches the row itself or
// cannot finish within kTreeCycleGuardSteps; a row placed under no parent is a root. A row under
// two parents appears under both. Every level is sorted collections first, then by title ("ru"
// collation, ascending); equal titles keep the listing's order.
std::vector<TreeNode> BuildFamilyTree(std::span<const ItemRow> rows);

void to_json(nlohmann::json& j, const TreeNode& node);

}  // namespace korvalen::model
