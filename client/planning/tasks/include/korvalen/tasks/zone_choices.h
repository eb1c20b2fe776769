// The time zones the editors offer: every location zone the platform's database knows, each with
// its offset label at a given moment, so that no screen offers a name the engines would not read.
#pragma once

#include <nlohmann/json.hpp>

#include "korvalen/time/instant.h"

namespace korvalen::tasks {

// [{name, gmtLabel}] sorted by name, "UTC" included; labels at `at`.
nlohmann::json ZoneChoices(time::Millis at);

}  // namespace korvalen::tasks
