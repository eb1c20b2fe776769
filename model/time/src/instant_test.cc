/*
 * Checks parsing, formatting and calendar arithmetic through tables of texts. Most results are
 * compared as formatted text, so a failure shows a readable date, and the cases sit at edges such
 * as leap days, year ends and the last millisecond before 1970.
 */
#include "korvalen/time/instant.h"

#include <gtest/gtest.h>

namespace korvalen::time {
namespace {

TEST(InstantTest, ParsesWireAndBackendForms) {
  // Accepted texts make a round trip through ParseInstant and FormatInstant, so different
  // spellings must end in one wire form. The +0545 row also crosses midnight: 00:15 less 5:45 is
  // 18:30 the day before.
  const struct {
    const char* text;
    const char* wire;  // nullptr: rejected
  } kCases[] = {
      {"2026-12-16T05:41:17.123Z", "2026-12-16T05:41:17.123Z"},
      {"2026-12-16T05:41:17Z", "2026-12-16T05:41:17.000Z"},
      {"2026-12-16T05:41Z", "2026-12-16T05:41:00.000Z"},
      {"2026-12-16T05:41:17.123456+00:00", "2026-12-16T05:41:17.123Z"},
      {"2026-12-16 08:41:17+03", "2026-12-16T05:41:17.000Z"},
      {"2026-12-16T00:15:00+0545", "2026-12-15T18:30:00.000Z"},
      {"2026-12-15T23:00:00-05:00", "2026-12-16T04:00:00.000Z"},
      {"2026-12-16T05:41:17", "2026-12-16T05:41:17.000Z"},
      {"2026-12-16", "2026-12-16T00:00:00.000Z"},
      {"1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59.999Z"},
      {"2024-02-29T12:00:00Z", "2024-02-29T12:00:00.000Z"},
      {"2026-02-29T12:00:00Z", nullptr},
      {"2026-13-01T00:00:00Z", nullptr},
      {"2026-12-16T24:00:00Z", nullptr},
      {"2026-12-16T05:41:17.Z", nullptr},
      {"2026-12-16T05:41:17Zjunk", nullptr},
      {"16.12.2026", nullptr},
      {"", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto parsed = ParseInstant(c.text);
    if (c.wire == nullptr) {
      EXPECT_FALSE(parsed.has_value());
    } else {
      // ASSERT leaves the test on failure, because the next check dereferences `parsed`.
      ASSERT_TRUE(parsed.has_value());
      EXPECT_EQ(FormatInstant(*parsed), c.wire);
    }
  }
}

TEST(InstantTest, DaysAndMonthArithmetic) {
  EXPECT_EQ(ParseDay("1970-01-02"), kDay);
  EXPECT_FALSE(ParseDay("2026-12-16T00:00:00Z").has_value());
  EXPECT_TRUE(StartsWithDay("2026-12-16T00:00:00Z"));
  EXPECT_FALSE(StartsWithDay("2026-12-"));
  // One millisecond before the epoch belongs to the previous day; truncating division would give
  // 1970-01-01.
  EXPECT_EQ(FormatDay(-1), "1969-12-31");
  EXPECT_EQ(DayNumber(-1), -1);
  EXPECT_EQ(NextDay("2024-02-28"), "2024-02-29");
  EXPECT_EQ(NextDay("2026-12-31"), "2027-01-01");

  // Covers clamping to a shorter month and carrying over years both ways: November 2026 plus 14
  // months is January 2028.
  const struct {
    const char* from;
    int months;
    const char* to;
  } kMonths[] = {
      {"2026-01-31", 1, "2026-02-28"},   {"2024-01-31", 1, "2024-02-29"},
      {"2026-03-31", -1, "2026-02-28"},  {"2026-11-15", 14, "2028-01-15"},
      {"2026-01-15", -13, "2024-12-15"},
  };
  for (const auto& c : kMonths) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(FormatDay(AddMonthsClamped(*ParseDay(c.from), c.months)), c.to);
  }
}

}  // namespace
}  // namespace korvalen::time
