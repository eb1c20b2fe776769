/*
 * Compares device preferences with the server's at load, splitting them into values to resend,
 * values to hold and data to use; a separate merge puts held values into the cache.
 */
#include "korvalen/prefs/pref_sync.h"

#include <set>
#include <string>

namespace korvalen::prefs {

using nlohmann::json;

// Compares dumped text: nlohmann::json sorts object keys, so their order is ignored, but array
// order counts and 1 differs from 1.0.
bool SamePref(const json& a, const json& b) {
  return a.dump() == b.dump();
}

LoadOutcome ReconcileLoaded(const json& server, const json& data, const json& pending,
                            const json& held) {
  LoadOutcome out{json::object(), json::object(), held, data};
  for (const auto& [key, value] : pending.items()) {
    if (server.contains(key) && SamePref(server[key], value)) continue;
    out.pending[key] = value;
    out.resend[key] = value;
  }
  // With no cached object to differ from, the server's values become the data at once and `held`
  // passes through unchanged.
  if (!data.is_object()) {
    out.data = server;
    return out;
  }
  std::set<std::string> keys;
  for (const auto& [key, value] : server.items()) keys.insert(key);
  for (const auto& [key, value] : data.items()) keys.insert(key);
  for (const std::string& key : keys) {
    // A pending key keeps the device's value, and a key the server lacks leaves both its cached
    // and its held value alone.
    if (out.pending.contains(key) || !server.contains(key)) continue;
    if (data.contains(key) && SamePref(server[key], data[key])) {
      out.held.erase(key);
    } else {
      out.held[key] = server[key];
    }
  }
  return out;
}

json MergeHeldAtStart(const json& cache, const json& held, const json& pending) {
  json merged = cache;
  for (const auto& [key, value] : held.items()) {
    if (!pending.contains(key)) merged[key] = value;
  }
  return merged;
}

}  // namespace korvalen::prefs
