/*
 * Checks zone lookup, offsets, labels and conversions against real ICU zone data, so the expected
 * values depend on its rules for 2026. The cases cluster around clock changes, where instants and
 * wall clocks stop matching one to one, and include zones whose offsets are not whole hours. Later
 * tests compare a zone with the viewer's and derive the device's days.
 */
#include "korvalen/time/zone.h"

#include <gtest/gtest.h>

namespace korvalen::time {
namespace {

// Text without an offset is read as UTC, which lets the same helper build wall clocks as floating
// values. It must parse: the result is not checked.
Millis At(const char* text) {
  return *ParseInstant(text);
}

TEST(ZoneTest, OffsetsFollowTheIanaDatabaseAcrossClockChanges) {
  // Several neighbouring rows straddle a change by one second: Berlin turns at 01:00Z in both
  // directions, New York in March at 07:00Z, which is 02:00 winter time.
  const struct {
    const char* zone;
    const char* instant;
    Millis offset;
    const char* label;
  } kCases[] = {
      {"Europe/Berlin", "2026-03-29T00:59:59Z", 1 * kHour, "GMT+1"},
      {"Europe/Berlin", "2026-03-29T01:00:00Z", 2 * kHour, "GMT+2"},
      {"Europe/Berlin", "2026-10-25T00:59:59Z", 2 * kHour, "GMT+2"},
      {"Europe/Berlin", "2026-10-25T01:00:00Z", 1 * kHour, "GMT+1"},
      {"America/New_York", "2026-03-08T06:59:59Z", -5 * kHour, "GMT-5"},
      {"America/New_York", "2026-03-08T07:00:00Z", -4 * kHour, "GMT-4"},
      {"America/New_York", "2026-11-01T06:00:00Z", -5 * kHour, "GMT-5"},
      {"Australia/Lord_Howe", "2026-01-10T00:00:00Z", 11 * kHour, "GMT+11"},
      {"Australia/Lord_Howe", "2026-04-04T14:59:59Z", 11 * kHour, "GMT+11"},
      {"Australia/Lord_Howe", "2026-04-04T15:00:00Z", 10 * kHour + 30 * kMinute, "GMT+10:30"},
      {"Australia/Lord_Howe", "2026-10-03T15:30:00Z", 11 * kHour, "GMT+11"},
      {"Asia/Kathmandu", "2026-07-01T00:00:00Z", 5 * kHour + 45 * kMinute, "GMT+5:45"},
      {"America/St_Johns", "2026-01-10T00:00:00Z", -(3 * kHour + 30 * kMinute), "GMT-3:30"},
      {"UTC", "2026-07-01T00:00:00Z", 0, "GMT+0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.instant);
    const Zone zone = Zone::Find(c.zone);
    ASSERT_TRUE(zone.valid());
    EXPECT_EQ(ZoneOffset(c.zone, At(c.instant)), c.offset);
    EXPECT_EQ(GmtLabel(zone, At(c.instant)), c.label);
    // Wall clocks are in whole seconds, so the instant is cut to seconds before the offset is
    // added. Plain division is enough because the table's instants lie after 1970.
    EXPECT_EQ(ZoneWallClock(c.zone, At(c.instant)), At(c.instant) / 1000 * 1000 + c.offset);
  }
}

TEST(ZoneTest, WallClocksResolveToInstantsIncludingGapsAndOverlaps) {
  // Lord Howe shifts by half an hour. 01:45 on 5 April occurs twice and resolves to the second
  // reading, at +10:30. 02:15 on 4 October is skipped: 02:15Z has +11:00, the guess 15:15Z still
  // has +10:30, and the result 15:45Z shows as 02:45.
  const struct {
    const char* zone;
    const char* wall;
    const char* instant;
  } kCases[] = {
      {"Europe/Berlin", "2026-03-28T09:00:00", "2026-03-28T08:00:00.000Z"},
      {"Europe/Berlin", "2026-03-29T09:00:00", "2026-03-29T07:00:00.000Z"},
      // 02:30 does not exist that night: it lands an hour later, at 03:30 summer time.
      {"Europe/Berlin", "2026-03-29T02:30:00", "2026-03-29T01:30:00.000Z"},
      // 02:30 happens twice: the second (winter time) reading.
      {"Europe/Berlin", "2026-10-25T02:30:00", "2026-10-25T01:30:00.000Z"},
      // West of UTC the same rule lands a gap's wall clock an hour earlier, at 01:30 winter time.
      {"America/New_York", "2026-03-08T02:30:00", "2026-03-08T06:30:00.000Z"},
      // 01:30 happens twice: the first (summer time) reading.
      {"America/New_York", "2026-11-01T01:30:00", "2026-11-01T05:30:00.000Z"},
      {"Australia/Lord_Howe", "2026-04-05T01:45:00", "2026-04-04T15:15:00.000Z"},
      {"Australia/Lord_Howe", "2026-10-04T02:15:00", "2026-10-03T15:45:00.000Z"},
      {"Asia/Kathmandu", "2026-12-16T00:00:00", "2026-12-15T18:15:00.000Z"},
      {"Mars/Olympus_Mons", "2026-12-16T00:00:00", "2026-12-16T00:00:00.000Z"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.wall);
    EXPECT_EQ(FormatInstant(ZoneWallToInstant(c.zone, At(c.wall))), c.instant);
  }
  // Every wall clock that exists comes back unchanged.
  for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe"}) {
    // `wall` is a floating value, so steps of a day keep it at 09:00, an hour that the night-time
    // clock changes neither skip nor repeat.
    for (Millis wall = At("2026-01-01T09:00:00"); wall < At("2027-01-01"); wall += kDay) {
      SCOPED_TRACE(std::string(zone) + " " + FormatInstant(wall));
      ASSERT_EQ(ZoneWallClock(zone, ZoneWallToInstant(zone, wall)), wall);
    }
  }
}

TEST(ZoneTest, UnknownNamesAreInvalidAndComputeAsUtc) {
  EXPECT_TRUE(IsValidZone("Europe/Berlin"));
  EXPECT_TRUE(IsValidZone("UTC"));
  // ICU itself understands GMT+05:00 as a custom zone; here it counts as unknown and gets offset
  // 0, not five hours.
  for (const char* name : {"", "Mars/Olympus_Mons", "Etc/Unknown", "GMT+05:00", "Berlin"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsValidZone(name));
    EXPECT_EQ(Zone::FindOrUtc(name).name(), "UTC");
    EXPECT_EQ(ZoneOffset(name, At("2026-07-01T00:00:00Z")), 0);
  }
  // The result depends on the machine, so only its validity is checked.
  EXPECT_TRUE(IsValidZone(DeviceZone()));
}

TEST(ZoneTest, ComparesZonesWithTheViewer) {
  const Zone berlin = Zone::Find("Europe/Berlin");
  const Zone paris = Zone::Find("Europe/Paris");
  const Zone new_york = Zone::Find("America/New_York");
  const Zone unknown = Zone::Find("Nowhere/Special");
  const Millis now = At("2026-03-20T12:00:00Z");
  const Millis after_berlin_change = At("2026-04-01T12:00:00Z");

  EXPECT_FALSE(ZoneDiffers(berlin, paris, new_york, now));
  EXPECT_TRUE(ZoneDiffers(berlin, new_york, paris, now));
  EXPECT_FALSE(ZoneDiffers(unknown, new_york, paris, now));
  EXPECT_FALSE(ZoneDiffers(berlin, unknown, paris, now)) << "an unknown viewer uses the device";

  // New York has moved its clocks already, Berlin only on 29 March: from now to then the
  // difference grows from 5 to 6 hours.
  EXPECT_EQ(OffsetShiftMinutes(berlin, new_york, paris, after_berlin_change, now), -60);
  EXPECT_EQ(OffsetShiftMinutes(new_york, berlin, paris, after_berlin_change, now), 60);
  EXPECT_EQ(OffsetShiftMinutes(berlin, paris, new_york, after_berlin_change, now), 0);
  EXPECT_EQ(OffsetShiftMinutes(unknown, paris, new_york, after_berlin_change, now), 0);

  EXPECT_EQ(ViewerZone("auto", paris).name(), "Europe/Paris");
  EXPECT_EQ(ViewerZone("", paris).name(), "Europe/Paris");
  EXPECT_EQ(ViewerZone("Asia/Kathmandu", paris).name(), "Asia/Kathmandu");
}

TEST(ZoneTest, DaysOfTheDevice) {
  const Zone kathmandu = Zone::Find("Asia/Kathmandu");
  const Zone new_york = Zone::Find("America/New_York");
  EXPECT_EQ(DateOnlyToInstant("2026-12-16", kathmandu), "2026-12-15T18:15:00.000Z");
  // The time is ignored: the answer is New York's midnight of that day, 05:00Z at -05:00.
  EXPECT_EQ(DateOnlyToInstant("2026-12-16T10:00:00Z", new_york), "2026-12-16T05:00:00.000Z");
  EXPECT_EQ(DateOnlyToInstant("soon", new_york), "soon");
  EXPECT_EQ(DateOnlyToInstant("", new_york), "");
  EXPECT_EQ(LocalDay(At("2026-12-16T03:00:00Z"), new_york), "2026-12-15");
  EXPECT_EQ(LocalDay(At("2026-12-15T18:15:00Z"), kathmandu), "2026-12-16");
  // One millisecond before midnight is still the 15th, as cutting to seconds rounds down.
  EXPECT_EQ(LocalDay(At("2026-12-15T18:14:59.999Z"), kathmandu), "2026-12-15");
}

}  // namespace
}  // namespace korvalen::time
