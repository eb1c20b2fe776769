// How the device's preference sets meet the Backend's: the pure part of the preference store,
// kept apart so every rule can be checked on its own.
#pragma once

#include <nlohmann/json.hpp>

namespace korvalen::prefs {

// Values compare by their JSON text.
bool SamePref(const nlohmann::json& a, const nlohmann::json& b);

struct LoadOutcome {
  nlohmann::json pending;  // what stays pending
  nlohmann::json resend;   // pending values the Backend does not hold: send again
  nlohmann::json held;     // Backend values that differ from the data
  nlohmann::json data;     // the new data when there was none (the Backend's), else unchanged
};

// After reading the Backend's preferences `server` (key -> value): confirmed pending values
// are dropped, the others are to be sent again; with no `data` yet (null) the Backend's values
// become the data; otherwise every key the Backend holds that is not pending goes into held
// when it differs from the data and leaves held when it agrees. Keys absent on the Backend
// keep their value.
LoadOutcome ReconcileLoaded(const nlohmann::json& server, const nlohmann::json& data,
                            const nlohmann::json& pending, const nlohmann::json& held);

// The data to start a run with: the cache with every held value not pending laid over it.
nlohmann::json MergeHeldAtStart(const nlohmann::json& cache, const nlohmann::json& held,
                                const nlohmann::json& pending);

}  // namespace korvalen::prefs
