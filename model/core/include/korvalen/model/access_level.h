// Access levels of a user on an item, ordered by rank. Every comparison between levels goes
// through the ranks, never through the names.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace korvalen::model {

enum class AccessLevel { kNone = 0, kReader = 1, kCommenter = 2, kEditor = 3, kOwner = 4 };

// The level's rank: none 0, reader 1, commenter 2, editor 3, owner 4.
constexpr int Rank(AccessLevel level) {
  return static_cast<int>(level);
}

// A user can edit an item when the level is owner or editor.
constexpr bool CanEdit(AccessLevel level) {
  return Rank(level) >= Rank(AccessLevel::kEditor);
}

// The wire name: "none", "reader", "commenter", "editor", "owner".
std::string_view ToString(AccessLevel level);

// Parses a wire name; returns nullopt for anything else.
std::optional<AccessLevel> ParseAccessLevel(std::string_view name);

// JSON as the wire name; an unknown or missing name reads as kNone (no rights).
void to_json(nlohmann::json& j, AccessLevel level);
void from_json(const nlohmann::json& j, AccessLevel& level);

}  // namespace korvalen::model
