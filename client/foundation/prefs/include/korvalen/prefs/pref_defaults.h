// The preference keys every screen may read, their defaults, and which keys belong to a
// section of the navigation.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvalen::prefs {

// What some defaults depend on.
struct PrefEnvironment {
  bool system_prefers_light = false;
  std::string interface_lang = "en";  // "ru", "en" or "es"
};

// The default of `key`, or null for a key without one.
nlohmann::json PrefDefault(std::string_view key, const PrefEnvironment& environment);

// The section type a key belongs to: its first dotted segment when that names a section
// (inbox, task, event, list, note, folder, file, project, space, place, contact, mail, tag,
// message); otherwise nullopt.
std::optional<std::string> SectionOfKey(std::string_view key);

}  // namespace korvalen::prefs
