// The user's preferences: dotted keys with JSON values, kept by the Backend (table user_prefs,
// procedure set_pref) and cached on the device so the interface starts in the user's settings
// before any answer. Three device keys hold the state across runs: "prefs.cache" (what the
// interface uses), "prefs.pending" (set here, not yet confirmed) and "prefs.held" (changed on
// the Backend, e.g. by another device, and not applied yet: a running interface never changes
// by itself; held values wait for the next start or the refresh of their section).
#pragma once

#include <functional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "korvalen/client/backend.h"
#include "korvalen/prefs/pref_defaults.h"
#include "korvalen/storage/local_store.h"

namespace korvalen::prefs {

class PrefStore {
 public:
  // REQUIRES for every method: the loop thread; `local` and `backend` outlive the store.
  PrefStore(storage::LocalStore& local, client::Backend& backend);

  // Once per run, before anything reads: the cache with every held value that is not pending
  // merged in, written back, and the held set emptied.
  void Start();

  // Current preference data (an object), or null before any cache or load.
  const nlohmann::json& data() const { return data_; }
  // True once there is data to start from: a cache, or a finished first load.
  bool ready() const { return ready_; }
  // The value of `key`: the data's, else the default table's.
  nlohmann::json Get(const std::string& key) const;
  PrefEnvironment& environment() { return environment_; }

  // Refreshes from the Backend (loadPrefs): resends pending values the Backend does not hold,
  // takes a first cache from the Backend, and holds every other difference. `done` gets the
  // read's failure, or "CANCELLED" when a setter overtook it.
  void Load(std::function<void(Status)> done = nullptr);

  // Sets `key` at once on this device, then on the Backend. A network failure keeps the value
  // (sent again by a later load); a refusal restores the previous value. Then loads.
  // `done` gets the outcome of the Backend write.
  void Set(const std::string& key, nlohmann::json value,
           std::function<void(Status)> done = nullptr);

  // Applies the held values of one section's keys (the user refreshed that section).
  void ApplyHeld(const std::string& section);

  // The sections that have held keys.
  std::set<std::string> HeldSections() const;

  // Observers: the data changed; the set of sections with held keys changed.
  void OnData(std::function<void(const nlohmann::json&)> f) { on_data_ = std::move(f); }
  void OnHeldSections(std::function<void(const std::set<std::string>&)> f) {
    on_held_ = std::move(f);
  }

 private:
  nlohmann::json ReadObject(const char* key) const;
  void Write(const char* key, const nlohmann::json& value);
  void Publish();
  void HeldChanged();

  storage::LocalStore& local_;
  client::Backend& backend_;
  PrefEnvironment environment_;
  nlohmann::json data_;
  bool ready_ = false;
  uint64_t load_generation_ = 0;
  std::set<std::string> held_sections_;
  std::function<void(const nlohmann::json&)> on_data_;
  std::function<void(const std::set<std::string>&)> on_held_;
};

}  // namespace korvalen::prefs
