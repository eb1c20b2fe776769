/*
 * Checks that time text is written in one fixed UTC form and that parsing converts offsets to it
 * or refuses the text.
 */
#include "korvalen/server/base/clock.h"

#include <gtest/gtest.h>

namespace korvalen::server {
namespace {

TEST(TimeTextTest, FormatsFixedWidthUtcWithMillis) {
  const TimePoint t = *ParseTime("2026-12-16T05:41:17.123Z");
  EXPECT_EQ(FormatTime(t), "2026-12-16T05:41:17.123Z");
  EXPECT_EQ(FormatTime(TimePoint(std::chrono::milliseconds(0))), "1970-01-01T00:00:00.000Z");
}

TEST(TimeTextTest, ParsesOffsetsAndRefusesMalformedText) {
  // The wanted text is the parsed instant formatted again, so offsets show as shifts: 23:00 at
  // -06:30 is 05:30 UTC on the next day.
  const struct {
    const char* text;
    const char* want;  // nullptr: refused
  } kCases[] = {
      {"2026-12-16T05:41:17Z", "2026-12-16T05:41:17.000Z"},
      {"2026-12-16T08:41:17.5+03:00", "2026-12-16T05:41:17.500Z"},
      {"2026-12-15T23:00:00-06:30", "2026-12-16T05:30:00.000Z"},
      {"2026-12-16T05:41:17", nullptr},
      {"2026-02-30T00:00:00Z", nullptr},
      {"2026-12-16T24:00:00Z", nullptr},
      {"2026-12-16T05:41:17.Z", nullptr},
      {"2026-12-16T05:41:17Zjunk", nullptr},
      {"'; DROP TABLE users; --", nullptr},
      {"", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto t = ParseTime(c.text);
    if (c.want == nullptr) {
      EXPECT_FALSE(t.has_value());
    } else {
      // Stops the test here on failure, because the next line dereferences the optional.
      ASSERT_TRUE(t.has_value());
      EXPECT_EQ(FormatTime(*t), c.want);
    }
  }
}

}  // namespace
}  // namespace korvalen::server
