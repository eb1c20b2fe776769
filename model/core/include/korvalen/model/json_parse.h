// Reading records from untrusted JSON without exceptions: a value, or "BAD_RECORD:<reason>".
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "korvalen/model/bounded_json.h"
#include "korvalen/model/status.h"

namespace korvalen::model {

// Converts `j` to T with T's from_json. On a missing object or a field of the wrong type returns
// Status "BAD_RECORD" whose detail names the type mismatch (never the values).
template <typename T>
Result<T> ParseJson(const nlohmann::json& j) {
  try {
    return j.get<T>();
  } catch (const nlohmann::json::exception& e) {
    return Status("BAD_RECORD", e.what());
  }
}

// Parses text within kDepthBounds, then converts it as ParseJson does; malformed or too deep
// text gives "BAD_JSON:<why>".
template <typename T>
Result<T> ParseJsonText(const std::string& text) {
  auto j = ParseBoundedJson(text, kDepthBounds);
  if (!j.ok()) return j.status();
  return ParseJson<T>(*j);
}

}  // namespace korvalen::model
