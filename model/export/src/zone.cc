/*
 * Converts between instants and wall clocks by asking ICU for the offset in force and adding or
 * subtracting it. The constructor sets zone_ once; when it is null, or ICU reports an error, both
 * conversions treat the time as UTC.
 */
#include "zone.h"

#include <unicode/basictz.h>
#include <unicode/timezone.h>

#include <string>

namespace korvalen::data_export::internal {

Zone::Zone(std::string_view name) {
  if (name.empty()) return;
  const icu::UnicodeString id = icu::UnicodeString::fromUTF8(
      icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
  // For a name it does not know, ICU returns its "unknown" zone rather than null.
  if (zone == nullptr || *zone == icu::TimeZone::getUnknown()) return;
  if (auto* basic = dynamic_cast<icu::BasicTimeZone*>(zone.get())) {
    // Ownership moves only after the cast has succeeded; otherwise `zone` still frees the object.
    zone.release();
    zone_.reset(basic);
  }
}

// Defined here because the header only forward-declares BasicTimeZone, and deleting it needs the
// full type.
Zone::~Zone() = default;
Zone::Zone(Zone&&) noexcept = default;

WallClock Zone::ToWall(Instant instant) const {
  const auto millis = instant.time_since_epoch();
  if (!zone_) return WallClock(millis);
  int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  zone_->getOffset(static_cast<UDate>(millis.count()), false, raw, dst, status);
  if (U_FAILURE(status)) return WallClock(millis);
  return WallClock(millis + std::chrono::milliseconds(raw + dst));
}

Instant Zone::ToInstant(WallClock wall) const {
  const auto millis = wall.time_since_epoch();
  if (!zone_) return Instant(millis);
  int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  // When clocks jump from 02:00 (+1) to 03:00 (+2), 02:30 takes the earlier +1 and gives 01:30
  // UTC, which ToWall shows as 03:30.
  zone_->getOffsetFromLocal(static_cast<UDate>(millis.count()), UCAL_TZ_LOCAL_FORMER,
                            UCAL_TZ_LOCAL_FORMER, raw, dst, status);
  if (U_FAILURE(status)) return Instant(millis);
  return Instant(millis - std::chrono::milliseconds(raw + dst));
}

}  // namespace korvalen::data_export::internal
