// What the event planning tests share: instants written as text.
#pragma once

#include <nlohmann/json.hpp>

#include "korvalen/time/instant.h"

namespace korvalen::events::testing {

using nlohmann::json;
using time::Millis;

// REQUIRES: `text` is a valid instant (a test's own constant).
inline Millis At(const char* text) {
  return *time::ParseInstant(text);
}

}  // namespace korvalen::events::testing
