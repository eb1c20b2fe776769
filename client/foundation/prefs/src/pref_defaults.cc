/*
 * Answers two questions about dotted preference keys: which default applies and which section a
 * key belongs to. Two defaults are computed from the environment; the others come from a table
 * built on first use, partly written out and partly generated for each item type's sort order. The
 * section is found by comparing the key's first segment with a fixed list.
 */
#include "korvalen/prefs/pref_defaults.h"

#include <array>
#include <map>

namespace korvalen::prefs {
namespace {

using nlohmann::json;

// Built once, on the first call, and deliberately never destroyed, so the reference stays valid
// even during static destruction. std::less<> allows lookups by string_view without building a
// std::string.
const std::map<std::string, json, std::less<>>& FixedDefaults() {
  static const auto* table = [] {
    auto* t = new std::map<std::string, json, std::less<>>{
        {"ui.accent", "#4f46e5"},
        {"time.zone", "auto"},
        {"time.format", "auto"},
        {"date.order", "auto"},
        {"cal.weekStart", 1},
        {"admin.sortField", "created"},
        {"admin.sortDir", "desc"},
        {"admin.ackUsers", json::array()},
        {"nav.showChanged", true},
        {"nav.countInSection", true},
        {"nav.countInMenu", true},
        {"leftMenu.open", true},
        {"sections.off", json::array()},
        {"sections.order", json::array()},
        {"layout.folded", json::object()},
        {"layout.foldDefault", false},
        {"layout.foldRemember", true},
        {"trash.view", "date"},
        {"hidden.view", "date"},
        {"event.display", "list"},
        {"event.display.host", "list"},
        {"event.calendarsOff", json::array()},
        {"contact.viaNested", false},
        {"chat.enter", "send"},
        {"photo.maxSide", 2560},
        {"photo.compressOnUpload", false},
        {"photo.instantSide", 0},
        {"hide.onlyItem", false},
        {"share.onlyItem", false},
        {"hint.refreshArrows.off", false},
    };
    // List order per item type.
    const std::array<std::pair<const char*, std::pair<const char*, const char*>>, 9> sorts = {{
        {"task", {"urgency", "desc"}},
        {"note", {"created", "desc"}},
        {"list", {"created", "desc"}},
        {"mail", {"created", "desc"}},
        {"place", {"created", "desc"}},
        {"contact", {"name", "asc"}},
        {"file", {"name", "asc"}},
        {"project", {"name", "asc"}},
        {"space", {"name", "asc"}},
    }};
    // Each row yields two keys: "task" gives task.sortField = "urgency" and task.sortDir = "desc".
    // emplace would keep an entry already written out above, so a duplicate there would win.
    for (const auto& [type, order] : sorts) {
      t->emplace(std::string(type) + ".sortField", order.first);
      t->emplace(std::string(type) + ".sortDir", order.second);
    }
    return t;
  }();
  return *table;
}

// Compared with the whole first segment, so "tasks.x" does not belong to "task".
constexpr std::array<std::string_view, 14> kSectionTypes = {
    "inbox",   "task",  "event", "list",    "note", "folder", "file",
    "project", "space", "place", "contact", "mail", "tag",    "message"};

}  // namespace

// The environment-dependent keys are answered before the table is consulted. A key found nowhere
// gives JSON null, which is how callers see that there is no default.
json PrefDefault(std::string_view key, const PrefEnvironment& environment) {
  if (key == "ui.mode") return environment.system_prefers_light ? "light" : "dark";
  if (key == "i18n.lang") {
    const std::string& lang = environment.interface_lang;
    // An interface language outside these three falls back to English: "de" gives "en".
    return lang == "ru" || lang == "en" || lang == "es" ? lang : "en";
  }
  const auto& table = FixedDefaults();
  const auto it = table.find(key);
  return it == table.end() ? json() : it->second;
}

std::optional<std::string> SectionOfKey(std::string_view key) {
  // Without a dot find() returns npos and substr takes the whole key, so "inbox" is its own
  // section. "event.display.host" gives "event", and an empty key matches nothing.
  const std::string_view first = key.substr(0, key.find('.'));
  for (std::string_view type : kSectionTypes) {
    if (first == type) return std::string(type);
  }
  return std::nullopt;
}

}  // namespace korvalen::prefs
