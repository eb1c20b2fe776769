/*
 * Holds the non-template helpers that check objects and collect unknown members. Wrong shapes are
 * raised as nlohmann's own type_error, so callers can handle them together with the library's
 * failed conversions.
 */
#include "json_fields.h"

#include <algorithm>

namespace korvalen::model::internal {

void RequireObject(const json& j, std::string_view record) {
  if (!j.is_object()) {
    throw json::type_error::create(
        302, std::string(record) + " must be an object, but is " + j.type_name(), &j);
  }
}

json UnknownFields(const json& j, std::span<const std::string_view> known) {
  json extra = json::object();
  // Needs an object, since key() throws on array elements; the record readers call RequireObject
  // first.
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (std::find(known.begin(), known.end(), it.key()) == known.end()) extra[it.key()] = *it;
  }
  return extra;
}

void ReadObject(const json& j, const char* key, json& out) {
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) {
    out = json::object();
    return;
  }
  if (!it->is_object()) {
    throw json::type_error::create(
        302, std::string(key) + " must be an object, but is " + it->type_name(), &*it);
  }
  out = *it;
}

}  // namespace korvalen::model::internal
