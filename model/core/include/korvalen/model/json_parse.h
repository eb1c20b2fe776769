// Reading records from untrusted JSON without exceptions: a value, or "BAD_RECORD:<reason>".
#pragma once

#include <string>

#include <nlohmann/json.hpp>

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

// Parses text, then converts it as ParseJson does; malformed text gives "BAD_JSON".
template <typename T>
Result<T> ParseJsonText(const std::string& text) {
  nlohmann::json j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return Status("BAD_JSON");
  return ParseJson<T>(j);
}

}  // namespace korvalen::model
