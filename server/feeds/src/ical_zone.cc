/*
 * Finds the IANA zone for a calendar's zone text by trying cheap lookups first, with ICU's Windows
 * table last.
 */
#include "ical_zone.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "korvalen/time/zone.h"

namespace korvalen::server::feeds::internal {
namespace {

std::string WindowsZone(std::string_view name) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString iana;
  icu::TimeZone::getIDForWindowsID(
      icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size()))),
      nullptr, iana, status);
  std::string out;
  // ICU reports an unknown name by leaving the id empty, not by an error, so both are checked.
  if (U_SUCCESS(status) && !iana.isEmpty()) iana.toUTF8String(out);
  return out;
}

}  // namespace

std::string IanaZoneFor(std::string_view tzid) {
  if (time::IsValidZone(tzid)) return std::string(tzid);
  // Tries ever shorter tails: for "/example.org/20250101/Europe/Berlin" the third slash leaves
  // "Europe/Berlin".
  for (std::size_t slash = tzid.find('/'); slash != std::string_view::npos;
       slash = tzid.find('/', slash + 1)) {
    if (time::IsValidZone(tzid.substr(slash + 1))) return std::string(tzid.substr(slash + 1));
  }
  std::string windows = WindowsZone(tzid);
  return time::IsValidZone(windows) ? windows : "";
}

}  // namespace korvalen::server::feeds::internal
