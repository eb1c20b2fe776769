/*
 * Checks default lookup and section detection with tables of keys and expected answers. Two
 * environments, differing in theme and language, exercise the computed defaults.
 */
#include "korvalen/prefs/pref_defaults.h"

#include <gtest/gtest.h>

namespace korvalen::prefs {
namespace {

using nlohmann::json;

TEST(PrefDefaultsTest, DefaultsFollowTheTableAndTheEnvironment) {
  const PrefEnvironment dark_ru{false, "ru"};
  // "de" is not a supported interface language, so this environment reaches the fallback to "en".
  const PrefEnvironment light_de{true, "de"};
  const struct {
    const char* key;
    const PrefEnvironment& environment;
    // Held as json so that strings, numbers, arrays and objects fit in one table; nullptr becomes
    // JSON null, the answer for an unknown key.
    json expected;
  } kCases[] = {
      {"ui.mode", dark_ru, "dark"},
      {"ui.mode", light_de, "light"},
      {"i18n.lang", dark_ru, "ru"},
      {"i18n.lang", light_de, "en"},
      {"task.sortField", dark_ru, "urgency"},
      {"task.sortDir", dark_ru, "desc"},
      {"note.sortField", dark_ru, "created"},
      {"contact.sortDir", dark_ru, "asc"},
      {"space.sortField", dark_ru, "name"},
      {"cal.weekStart", dark_ru, 1},
      {"trash.view", dark_ru, "date"},
      {"photo.maxSide", dark_ru, 2560},
      {"sections.off", dark_ru, json::array()},
      {"layout.folded", dark_ru, json::object()},
      {"no.such.key", dark_ru, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(PrefDefault(c.key, c.environment), c.expected);
  }
}

// Includes near misses: "tasks" and "sections" resemble section names but must not match, while a
// bare "inbox" without a dot must.
TEST(PrefDefaultsTest, SectionKeysAreThoseWhoseFirstSegmentIsASectionType) {
  const struct {
    const char* key;
    std::optional<std::string> section;
  } kCases[] = {
      {"task.sortField", "task"},      {"message.x", "message"},
      {"event.display.host", "event"}, {"inbox", "inbox"},
      {"ui.mode", std::nullopt},       {"tasks.sortField", std::nullopt},
      {"sections.off", std::nullopt},  {"", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(SectionOfKey(c.key), c.section);
  }
}

}  // namespace
}  // namespace korvalen::prefs
