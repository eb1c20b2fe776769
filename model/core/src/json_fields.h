// Helpers for reading and writing records in the Backend's JSON field names. Records keep the
// fields they do not know in an `extra` object so that a read-modify-write never drops what a
// newer Backend sent. Internal to the model library.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvalen::model::internal {

using nlohmann::json;

// Throws json::type_error when `j` is not an object, naming the record.
void RequireObject(const json& j, std::string_view record);

// The members of `j` whose names are not in `known`, as an object (empty when none).
json UnknownFields(const json& j, std::span<const std::string_view> known);
inline json UnknownFields(const json& j, std::initializer_list<std::string_view> known) {
  return UnknownFields(j, std::span<const std::string_view>(known.begin(), known.size()));
}

// Sets `out` from `j[key]` when present and not null; leaves it unchanged otherwise. Throws
// json::type_error when the value has the wrong type.
template <typename T>
void Read(const json& j, const char* key, T& out) {
  const auto it = j.find(key);
  if (it != j.end() && !it->is_null()) it->get_to(out);
}

// Sets `out` from `j[key]`; absent and null both read as nullopt.
template <typename T>
void Read(const json& j, const char* key, std::optional<T>& out) {
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) {
    out.reset();
  } else {
    out = it->get<T>();
  }
}

// Reads an object member (absent or null read as an empty object); throws when it is not one.
void ReadObject(const json& j, const char* key, json& out);

// Writes `value` as `j[key]`, or null when it is nullopt.
template <typename T>
void WriteNullable(json& j, const char* key, const std::optional<T>& value) {
  if (value) {
    j[key] = *value;
  } else {
    j[key] = nullptr;
  }
}

// Writes `value` as `j[key]` only when it holds one (for members some calls leave out).
template <typename T>
void WriteIfSet(json& j, const char* key, const std::optional<T>& value) {
  if (value) j[key] = *value;
}

// Starts a record's JSON from its unknown fields, so known fields written after them win.
inline json StartWith(const json& extra) {
  return extra.is_object() ? extra : json::object();
}

}  // namespace korvalen::model::internal
