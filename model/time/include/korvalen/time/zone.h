// Zone arithmetic on the IANA time-zone database (through ICU). Every dated item uses these
// helpers: a timed series repeats on the wall clock of its own zone, date-only items live in the
// device's zone, and hints compare a zone with the viewer's.
//
// A "floating" value is a wall clock written as the UTC millisecond value of its fields (see
// instant.h). The device zone is never read inside the logic: callers pass it in (`DeviceZone()`
// is what the running platform reports), so tests run in any zone.
#pragma once

#include <string>
#include <string_view>

#include "korvalen/time/instant.h"

namespace korvalen::time {

struct ZoneData;

// A resolved zone; cheap to copy. Zones are resolved once per name and kept for the life of the
// process. Thread-safe.
class Zone {
 public:
  // The zone of that IANA name, or an invalid zone when the database does not know the name
  // (invalid zones compute like UTC).
  static Zone Find(std::string_view name);
  // `name` when it is a known zone, else UTC: how the engines treat unknown zone names.
  static Zone FindOrUtc(std::string_view name);
  static Zone Utc();

  bool valid() const;
  // The name it was found under ("UTC" for the fallback of FindOrUtc).
  const std::string& name() const;

  // Offset of the zone's wall clock from UTC at `instant`, in milliseconds.
  Millis Offset(Millis instant) const;
  // The floating wall clock at `instant`, to the second (milliseconds are dropped).
  Millis WallClock(Millis instant) const;
  // The instant of a floating wall clock, in two passes (guess with the offset at the floating
  // value read as UTC, then correct with the offset at the guess). The Backend resolves the same
  // way. A wall clock in a gap moves by the gap's length and one that occurs twice takes one of
  // its readings; which way depends on the zone's side of UTC.
  Millis WallToInstant(Millis floating) const;

 private:
  explicit Zone(const ZoneData* data) : data_(data) {}
  const ZoneData* data_;
};

// The zone the platform reports, or "UTC" when it reports none.
std::string DeviceZone();
// True when `name` is non-empty and a known IANA zone.
bool IsValidZone(std::string_view name);
// The viewer's zone: the `time.zone` preference unless it is empty or "auto", else the device's.
Zone ViewerZone(std::string_view preference, const Zone& device);

// Named helpers over zone names; an unknown name computes as UTC.
Millis ZoneWallClock(std::string_view zone, Millis instant);
Millis ZoneOffset(std::string_view zone, Millis instant);
Millis ZoneWallToInstant(std::string_view zone, Millis floating);

// "GMT+3", "GMT-3:30", "GMT+5:45", "GMT+0": the zone's offset at `instant` in hours and, when not
// whole, minutes.
std::string GmtLabel(const Zone& zone, Millis instant);
// False for an unknown zone; else true when its offset at `instant` differs from the viewer's
// (the device's when the viewer zone is unknown).
bool ZoneDiffers(const Zone& zone, const Zone& viewer, const Zone& device, Millis instant);
// Minutes by which the difference "zone offset - viewer offset" changes between `at` and `now`:
// round((d(now) - d(at)) / 1 min). 0 for an unknown zone. An unknown viewer zone falls back to
// the device's.
int OffsetShiftMinutes(const Zone& zone, const Zone& viewer, const Zone& device, Millis at,
                       Millis now);

// When `text` starts with a day "YYYY-MM-DD": the instant of that day's midnight in the device
// zone, in wire form; else `text` unchanged.
std::string DateOnlyToInstant(std::string_view text, const Zone& device);
// Midnight of a day (UTC midnight of its fields, as ParseDay gives) in the device zone.
Millis LocalMidnight(Millis day, const Zone& device);
// The device-local day "YYYY-MM-DD" of `instant`.
std::string LocalDay(Millis instant, const Zone& device);

}  // namespace korvalen::time
