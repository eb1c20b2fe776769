/*
 * Lists the time zones to choose from, each with its GMT label at a given instant. The names are
 * read from ICU on first use and kept for the life of the process. Labels are worked out on each
 * call, because a zone's offset can change with the date.
 */
#include "korvalen/tasks/zone_choices.h"

#include <unicode/strenum.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "korvalen/time/zone.h"

namespace korvalen::tasks {
namespace {

// The canonical location zones ("Europe/Berlin", not aliases or "EST"), read once.
const std::vector<std::string>& ZoneNames() {
  static const std::vector<std::string> names = [] {
    // Added by hand, so the list still offers UTC when ICU's enumeration fails.
    std::vector<std::string> out{"UTC"};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::StringEnumeration> ids(icu::TimeZone::createTimeZoneIDEnumeration(
        UCAL_ZONE_TYPE_CANONICAL_LOCATION, nullptr, nullptr, status));
    if (U_FAILURE(status) || !ids) return out;
    while (const char* id = ids->next(nullptr, status)) {
      if (U_FAILURE(status)) break;
      if (time::IsValidZone(id)) out.emplace_back(id);
    }
    std::sort(out.begin(), out.end());
    // std::unique drops only neighbouring duplicates, so the sort has to come first.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }();
  return names;
}

}  // namespace

nlohmann::json ZoneChoices(time::Millis at) {
  nlohmann::json zones = nlohmann::json::array();
  for (const std::string& name : ZoneNames()) {
    zones.push_back({{"name", name}, {"gmtLabel", time::GmtLabel(time::Zone::Find(name), at)}});
  }
  return zones;
}

}  // namespace korvalen::tasks
