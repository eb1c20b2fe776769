/*
 * Keeps the user's preferences in memory and in three device keys, and brings them into line with
 * the Backend. Start seeds the data from the device; Load reads the Backend, resends unconfirmed
 * values and parks differences as held; Set applies a value at once and settles it when the
 * Backend answers. Held values enter the data through Start or ApplyHeld. A generation counter,
 * raised by both Load and Set, makes answers to older reads count for nothing.
 */
#include "korvalen/prefs/pref_store.h"

#include "korvalen/prefs/pref_sync.h"

namespace korvalen::prefs {

using nlohmann::json;

namespace {
constexpr char kCache[] = "prefs.cache";
constexpr char kPending[] = "prefs.pending";
constexpr char kHeld[] = "prefs.held";

}  // namespace

PrefStore::PrefStore(storage::LocalStore& local, client::Backend& backend)
    : local_(local), backend_(backend) {}

// A missing or non-object value reads as an empty object, so callers can iterate, look up and
// assign without checking the type.
json PrefStore::ReadObject(const char* key) const {
  json value = local_.GetJson(key);
  return value.is_object() ? value : json::object();
}

void PrefStore::Write(const char* key, const json& value) {
  local_.SetJson(key, value);
}

void PrefStore::Publish() {
  if (on_data_) on_data_(data_);
}

// Recomputes the sections from the stored held set, so it must run after that set is written.
// Observers hear only of a change in sections: a second held key in "task" stays silent.
void PrefStore::HeldChanged() {
  std::set<std::string> sections = HeldSections();
  if (sections == held_sections_) return;
  held_sections_ = std::move(sections);
  if (on_held_) on_held_(held_sections_);
}

std::set<std::string> PrefStore::HeldSections() const {
  std::set<std::string> sections;
  const json held = ReadObject(kHeld);
  for (const auto& [key, value] : held.items()) {
    // A held key outside any section, such as "ui.mode", is not reported and ApplyHeld cannot
    // reach it; it waits for the next Start.
    if (auto section = SectionOfKey(key)) sections.insert(*section);
  }
  return sections;
}

void PrefStore::Start() {
  const json cache = local_.GetJson(kCache);
  if (!cache.is_object()) {
    // Without a cache the data stays null and ready_ stays false, which lets the first Load adopt
    // the Backend's values.
    data_ = nullptr;
    return;
  }
  data_ = MergeHeldAtStart(cache, ReadObject(kHeld), ReadObject(kPending));
  // The merged cache is written before the held set is emptied. If the run stops in between, the
  // held values are still there and get merged again.
  Write(kCache, data_);
  Write(kHeld, json::object());
  ready_ = true;
  held_sections_.clear();
}

json PrefStore::Get(const std::string& key) const {
  // The contains() test is required, as operator[] on a const json must not be given an absent
  // key. A stored null counts as present and hides the default.
  if (data_.is_object() && data_.contains(key)) return data_[key];
  return PrefDefault(key, environment_);
}

void PrefStore::Load(std::function<void(Status)> done) {
  // This read's ticket. If it is 1 and a Set or another Load raises the counter to 2, the answer
  // to 1 is dropped as CANCELLED.
  const uint64_t generation = ++load_generation_;
  backend_.Select("user_prefs", "select=key,value", [this, generation, done](Result<json> rows) {
    if (generation != load_generation_) {
      if (done) done(Status("CANCELLED"));
      return;
    }
    if (!rows.ok() || !rows->is_array()) {
      if (!data_.is_object()) ready_ = true;  // nothing to wait for: defaults apply
      Publish();
      if (done) done(rows.ok() ? Status("BAD_RESPONSE", "user_prefs") : rows.status());
      return;
    }
    json server = json::object();
    for (const json& row : *rows) {
      // Rows without a string key are skipped; a row without a value counts as null.
      if (row.is_object() && row.contains("key") && row["key"].is_string()) {
        server[row["key"].get<std::string>()] = row.value("value", json());
      }
    }

    // Pending and held are read when the answer arrives, not when the request was sent, so changes
    // made in between are taken into account.
    const LoadOutcome outcome =
        ReconcileLoaded(server, data_, ReadObject(kPending), ReadObject(kHeld));
    Write(kPending, outcome.pending);
    for (const auto& [key, value] : outcome.resend.items()) {
      // The callback captures copies because `outcome` is gone by the time it runs.
      backend_.Rpc("set_pref", {{"p_key", key}, {"p_value", value}},
                   [this, key = key, value = value](Result<json> result) {
                     // On any failure the value stays pending, so the next Load can send it again.
                     if (!result.ok()) return;
                     json now = ReadObject(kPending);
                     // A Set made meanwhile may have put a newer value under this key; that one is
                     // not confirmed by this answer and must stay pending.
                     if (now.contains(key) && SamePref(now[key], value)) {
                       now.erase(key);
                       Write(kPending, now);
                     }
                   });
    }

    // With no data yet there is nothing on screen to protect, so the Backend's values are used at
    // once and not held.
    if (!data_.is_object()) {
      data_ = outcome.data;
      Write(kCache, data_);
      ready_ = true;
      Publish();
      if (done) done(Status::Ok());
      return;
    }
    const json& held = outcome.held;
    // The data is left untouched and not published; differences only become visible as held
    // sections.
    Write(kHeld, held);
    ready_ = true;
    HeldChanged();
    if (done) done(Status::Ok());
  });
}

void PrefStore::Set(const std::string& key, json value, std::function<void(Status)> done) {
  ++load_generation_;  // a load still running must not undo this choice
  // Tells an absent key from one stored as null, so that undoing can remove the key and let the
  // default show again.
  const bool had_value = data_.is_object() && data_.contains(key);
  const json previous = had_value ? data_[key] : json();
  if (!data_.is_object()) data_ = json::object();
  data_[key] = value;
  Write(kCache, data_);
  json pending = ReadObject(kPending);
  pending[key] = value;
  // Recorded before the request goes out, so the choice survives if the app ends before an answer.
  Write(kPending, pending);
  json held = ReadObject(kHeld);
  // The user's new choice overrides a change waiting from the Backend; left in place, it would
  // replace this choice later.
  if (held.contains(key)) {
    held.erase(key);
    Write(kHeld, held);
    HeldChanged();
  }
  ready_ = true;
  Publish();

  backend_.Rpc("set_pref", {{"p_key", key}, {"p_value", value}},
               [this, key, value, had_value, previous, done](Result<json> result) {
                 json pending = ReadObject(kPending);
                 // Only the latest choice may be settled. After Set "light" and then "dark", the
                 // answer for "light" finds "dark" pending and neither confirms nor undoes
                 // anything.
                 const bool still_ours = pending.contains(key) && SamePref(pending[key], value);
                 if (result.ok()) {
                   if (still_ours) {
                     pending.erase(key);
                     Write(kPending, pending);
                   }
                 } else if (!client::IsNetworkFailure(result.status())) {
                   // Refused: undo this value only, unless a later choice replaced it.
                   if (still_ours) {
                     pending.erase(key);
                     Write(kPending, pending);
                     if (had_value) {
                       data_[key] = previous;
                     } else {
                       data_.erase(key);
                     }
                     Write(kCache, data_);
                     Publish();
                   }
                 }
                 // Called after any undo, so the callback already sees the final data, and before
                 // the follow-up read starts.
                 if (done) done(result.status());
                 // Runs after every outcome, including a network failure, where the value is still
                 // pending and can be resent.
                 Load();
               });
}

void PrefStore::ApplyHeld(const std::string& section) {
  json held = ReadObject(kHeld);
  bool changed = false;
  if (!data_.is_object()) data_ = json::object();
  for (auto it = held.begin(); it != held.end();) {
    if (SectionOfKey(it.key()) == section) {
      data_[it.key()] = it.value();
      // erase() returns the next element; stepping on from the erased iterator would be invalid.
      it = held.erase(it);
      changed = true;
    } else {
      ++it;
    }
  }
  // Nothing was held for this section, so no writes are made and no observer is called.
  if (!changed) return;
  Write(kHeld, held);
  Write(kCache, data_);
  HeldChanged();
  Publish();
}

}  // namespace korvalen::prefs
