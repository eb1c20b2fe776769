// Null-tolerant readers for the `details` objects: a field that is missing, null or of another
// type reads as empty, as the Backend's summaries leave out what is unset.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "korvalen/time/instant.h"

namespace korvalen::time::internal {

using nlohmann::json;

inline std::string_view Text(const json& object, std::string_view key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

// The field under either spelling (the client's camel case or the Backend's snake case).
inline std::string_view Text(const json& object, std::string_view camel, std::string_view snake) {
  const std::string_view value = Text(object, camel);
  return value.empty() ? Text(object, snake) : value;
}

inline const json* Array(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it != object.end() && it->is_array() ? &*it : nullptr;
}

inline bool Flag(const json& object, std::string_view key) {
  if (!object.is_object()) return false;
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

inline std::optional<Millis> InstantField(const json& object, std::string_view key) {
  const std::string_view text = Text(object, key);
  if (text.empty()) return std::nullopt;
  return ParseInstant(text);
}

// Sets `key` to `value` when one is given; leaves it as it is otherwise.
inline void SetIfGiven(json& object, const char* key, const std::optional<std::string>& value) {
  if (value) object[key] = *value;
}

// The day a text starts with ("2026-12-16" of "2026-12-16T..."), or nullopt.
inline std::optional<Millis> DayPrefix(std::string_view text) {
  if (!StartsWithDay(text)) return std::nullopt;
  return ParseDay(text.substr(0, 10));
}

}  // namespace korvalen::time::internal
