/*
 * Checks parsing against known epoch milliseconds, and formatting by a round trip through both
 * functions.
 */
#include "korvalen/model/timestamp.h"

#include <gtest/gtest.h>

namespace korvalen::model {
namespace {

TEST(TimestampTest, ParsesTheWireFormAndCommonVariants) {
  // Different spellings must meet in one instant: 08:41:17 at +03:00 is 05:41:17 UTC. At the
  // widest offsets, 04:00 on December 17 at +18:00 and 16:00 on December 15 at -18:00 are both
  // 10:00 UTC on December 16.
  const struct {
    const char* text;
    std::optional<std::int64_t> epoch_ms;
  } kCases[] = {
      {"1970-01-01T00:00:00.000Z", 0},
      {"2026-12-16T05:41:17.123Z", 1'797'399'677'123},
      {"2026-12-16T05:41:17Z", 1'797'399'677'000},
      {"2026-12-16T05:41:17.1234567Z", 1'797'399'677'123},  // truncated to millis
      {"2026-12-16T08:41:17.123+03:00", 1'797'399'677'123},
      {"2026-12-16 05:41:17.123+0000", 1'797'399'677'123},
      {"2024-02-29T00:00:00.000Z", 1'709'164'800'000},
      {"1969-12-31T23:59:59.999Z", -1},
      {"2026-02-30T00:00:00.000Z", std::nullopt},
      {"2026-12-16T05:41:17.123", std::nullopt},  // no zone
      {"2026-12-16T25:00:00.000Z", std::nullopt},
      {"2026-12-16T05:41:17.Z", std::nullopt},
      {"2026-12-16", std::nullopt},
      {"2026-12-16T05:41:17.123Zjunk", std::nullopt},
      {"2026-12-17T04:00:00.000+18:00", 1'797'415'200'000},  // the widest offsets allowed
      {"2026-12-15T16:00:00.000-18:00", 1'797'415'200'000},
      {"2026-12-17T10:00:00+18:01", std::nullopt},
      {"2026-12-17T10:00:00+24:00", std::nullopt},
      {"2026-12-17T10:00:00+99:99", std::nullopt},
      {"2026-12-17T10:00:00+05:60", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto instant = ParseInstant(c.text);
    // Comparing presence first makes the dereference of epoch_ms below valid; a mismatch ends the
    // whole test, not just this case.
    ASSERT_EQ(instant.has_value(), c.epoch_ms.has_value());
    if (instant) {
      EXPECT_EQ(instant->time_since_epoch().count(), *c.epoch_ms);
    }
  }
}

TEST(TimestampTest, FormatsFixedWidthUtc) {
  for (const char* text : {"2026-12-16T05:41:17.123Z", "1970-01-01T00:00:00.000Z",
                           "1969-12-31T23:59:59.999Z", "2024-02-29T23:05:09.007Z"}) {
    SCOPED_TRACE(text);
    // The texts are already in the output form, so they must come back unchanged, including the
    // zero padding in "09.007".
    EXPECT_EQ(FormatInstant(*ParseInstant(text)), text);
  }
}

}  // namespace
}  // namespace korvalen::model
