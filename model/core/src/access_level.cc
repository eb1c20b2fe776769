/*
 * Converts access levels to and from names through one table that both directions share, so a
 * level missing there would neither print nor parse. Parsing reports an unknown name as nullopt,
 * while JSON reading turns it into no access.
 */
#include "korvalen/model/access_level.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

namespace korvalen::model {
namespace {

constexpr std::array<std::pair<AccessLevel, std::string_view>, 5> kNames{{
    {AccessLevel::kNone, "none"},
    {AccessLevel::kReader, "reader"},
    {AccessLevel::kCommenter, "commenter"},
    {AccessLevel::kEditor, "editor"},
    {AccessLevel::kOwner, "owner"},
}};

}  // namespace

std::string_view ToString(AccessLevel level) {
  for (const auto& [value, name] : kNames)
    if (value == level) return name;
  // A value outside the table reads as the weakest level.
  return "none";
}

std::optional<AccessLevel> ParseAccessLevel(std::string_view name) {
  for (const auto& [value, known] : kNames)
    if (known == name) return value;
  return std::nullopt;
}

void to_json(nlohmann::json& j, AccessLevel level) {
  j = std::string(ToString(level));
}

void from_json(const nlohmann::json& j, AccessLevel& level) {
  // Does not fail on bad input: an unknown string, a number or null gives kNone.
  level = j.is_string()
              ? ParseAccessLevel(j.get_ref<const std::string&>()).value_or(AccessLevel::kNone)
              : AccessLevel::kNone;
}

}  // namespace korvalen::model
