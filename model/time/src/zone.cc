/*
 * Computes zone offsets, wall clocks and local days from ICU's zone data. Names resolve through
 * one process-wide registry, and a `Zone` points at its entry there. An unknown name still gets an
 * entry, one without an ICU zone, and computes with offset 0. The conversions build on `Offset`:
 * wall clocks add it, the way back subtracts it. Instants and wall clocks are both passed as
 * Millis, so callers must keep track of which one they hold.
 */
#include "korvalen/time/zone.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include <unicode/basictz.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace korvalen::time {

struct ZoneData {
  std::string name;
  std::unique_ptr<icu::TimeZone> zone;  // null for invalid names: computes as UTC
};

namespace {

std::unique_ptr<icu::TimeZone> CreateKnownZone(std::string_view name) {
  if (name.empty()) return nullptr;
  const icu::UnicodeString id = icu::UnicodeString::fromUTF8(
      icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  icu::UnicodeString canonical;
  UBool system_id = false;
  UErrorCode status = U_ZERO_ERROR;
  icu::TimeZone::getCanonicalID(id, canonical, system_id, status);
  // Custom IDs such as GMT+05:00 are not system IDs and end here, though createTimeZone would
  // accept them.
  if (U_FAILURE(status) || !system_id) return nullptr;
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(id));
  // For an ID it does not know, ICU hands back its unknown zone, not null.
  if (!zone || *zone == icu::TimeZone::getUnknown()) return nullptr;
  return zone;
}

// Zones by name, built on first use and never released, so `Zone` can hold plain pointers.
class ZoneRegistry {
 public:
  static ZoneRegistry& Instance() {
    static ZoneRegistry* registry = new ZoneRegistry();  // lives as long as the process
    return *registry;
  }

  const ZoneData* Find(std::string_view name) {
    std::lock_guard lock(mutex_);
    auto it = zones_.find(name);
    if (it == zones_.end()) {
      auto data = std::make_unique<ZoneData>(ZoneData{std::string(name), CreateKnownZone(name)});
      it = zones_.emplace(std::string(name), std::move(data)).first;
    }
    // Stays valid after the lock is released: entries are never erased, and the map holds them by
    // pointer.
    return it->second.get();
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<ZoneData>, std::less<>> zones_;
};

// Rounds down also below zero, where `/` rounds toward zero: -1500 by 1000 gives -2, not -1.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Offset of the viewer zone, falling back to the device zone when the viewer's is unknown.
Millis ViewerOffset(const Zone& viewer, const Zone& device, Millis instant) {
  return (viewer.valid() ? viewer : device).Offset(instant);
}

}  // namespace

Zone Zone::Find(std::string_view name) {
  return Zone(ZoneRegistry::Instance().Find(name));
}

Zone Zone::FindOrUtc(std::string_view name) {
  const Zone zone = Find(name);
  return zone.valid() ? zone : Utc();
}

Zone Zone::Utc() {
  static const ZoneData* utc = ZoneRegistry::Instance().Find("UTC");
  return Zone(utc);
}

bool Zone::valid() const {
  return data_->zone != nullptr;
}

const std::string& Zone::name() const {
  return data_->name;
}

Millis Zone::Offset(Millis instant) const {
  if (!data_->zone) return 0;
  int32_t raw = 0;
  int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  data_->zone->getOffset(static_cast<UDate>(instant), false, raw, dst, status);
  return U_SUCCESS(status) ? Millis{raw} + dst : 0;
}

// Drops the fraction of a second, downwards also before 1970.
Millis Zone::WallClock(Millis instant) const {
  return FloorDiv(instant + Offset(instant), kSecond) * kSecond;
}

// `floating` is first read as if it were an instant, and the offset found at the resulting guess
// decides. Berlin, 2026-03-29 02:30 (skipped): +2 at 02:30Z, guess 00:30Z, +1 there, result
// 01:30Z, which shows as 03:30.
Millis Zone::WallToInstant(Millis floating) const {
  const Millis guess = floating - Offset(floating);
  return floating - Offset(guess);
}

std::string DeviceZone() {
  std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
  if (!host || *host == icu::TimeZone::getUnknown()) return "UTC";
  icu::UnicodeString id;
  host->getID(id);
  std::string name;
  id.toUTF8String(name);
  return IsValidZone(name) ? name : "UTC";
}

bool IsValidZone(std::string_view name) {
  return Zone::Find(name).valid();
}

// An unknown preference comes back as an invalid zone; the device zone replaces it only in
// `ViewerOffset`.
Zone ViewerZone(std::string_view preference, const Zone& device) {
  if (preference.empty() || preference == "auto") return device;
  return Zone::Find(preference);
}

Millis ZoneWallClock(std::string_view zone, Millis instant) {
  return Zone::Find(zone).WallClock(instant);
}

Millis ZoneOffset(std::string_view zone, Millis instant) {
  return Zone::Find(zone).Offset(instant);
}

Millis ZoneWallToInstant(std::string_view zone, Millis floating) {
  return Zone::Find(zone).WallToInstant(floating);
}

std::string GmtLabel(const Zone& zone, Millis instant) {
  const long long minutes = std::llround(static_cast<double>(zone.Offset(instant)) / kMinute);
  // The sign is printed apart, so the parts come from the magnitude: -210 minutes gives 3 and 30,
  // GMT-3:30.
  const long long magnitude = std::llabs(minutes);
  char buffer[32];
  if (magnitude % 60 == 0) {
    std::snprintf(buffer, sizeof buffer, "GMT%c%lld", minutes < 0 ? '-' : '+', magnitude / 60);
  } else {
    std::snprintf(buffer, sizeof buffer, "GMT%c%lld:%02lld", minutes < 0 ? '-' : '+',
                  magnitude / 60, magnitude % 60);
  }
  return buffer;
}

// Compares offsets at that instant, not names. An unknown `zone` never differs, although it
// computes as UTC elsewhere.
bool ZoneDiffers(const Zone& zone, const Zone& viewer, const Zone& device, Millis instant) {
  if (!zone.valid()) return false;
  return zone.Offset(instant) != ViewerOffset(viewer, device, instant);
}

// How far zone minus viewer moves from `at` to `now`: 5 hours now and 6 at `at` give -60.
int OffsetShiftMinutes(const Zone& zone, const Zone& viewer, const Zone& device, Millis at,
                       Millis now) {
  if (!zone.valid()) return 0;
  const auto difference = [&](Millis x) {
    return zone.Offset(x) - ViewerOffset(viewer, device, x);
  };
  return static_cast<int>(
      std::llround(static_cast<double>(difference(now) - difference(at)) / kMinute));
}

std::string DateOnlyToInstant(std::string_view text, const Zone& device) {
  if (!StartsWithDay(text)) return std::string(text);
  // Only the first ten characters count, so a time after the day is dropped. The dereference
  // relies on the check above.
  return FormatInstant(LocalMidnight(*ParseDay(text.substr(0, 10)), device));
}

Millis LocalMidnight(Millis day, const Zone& device) {
  return device.WallToInstant(day);
}

std::string LocalDay(Millis instant, const Zone& device) {
  return FormatDay(device.WallClock(instant));
}

}  // namespace korvalen::time
