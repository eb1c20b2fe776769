// One user's standing on one item, as the snapshot carries it for every item the user sees.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "korvalen/model/access_level.h"

namespace korvalen::model {

struct AccessRow {
  std::string item_id;
  std::string user_id;
  std::optional<std::string> name;  // display name; nullopt when unknown
  AccessLevel level = AccessLevel::kNone;
  // "owner", "pending" (offered, not yet accepted), "declined", or the Backend's value for access
  // granted and accepted; only the first three are tested.
  std::string state;
  std::optional<std::string> by_id;
  std::optional<std::string> by_name;
  nlohmann::json extra = nlohmann::json::object();

  bool IsOwner() const { return state == "owner"; }
  bool IsPending() const { return state == "pending"; }
  bool IsDeclined() const { return state == "declined"; }
};

void to_json(nlohmann::json& j, const AccessRow& row);
void from_json(const nlohmann::json& j, AccessRow& row);

}  // namespace korvalen::model
