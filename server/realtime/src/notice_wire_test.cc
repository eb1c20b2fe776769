/*
 * Checks that notices survive being cut into parts and reassembled, and that bad or late parts
 * yield nothing. The tests pass their own times to the assembler, so expiry needs no waiting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "relay.h"

namespace korvalen::server {
namespace {

// The base is arbitrary, since the assembler looks only at differences between times.
TimePoint At(int seconds) {
  return TimePoint(std::chrono::seconds(1'800'000'000 + seconds));
}

// The text ends in characters outside ASCII, which must come back intact from their escaped form.
Notice Sample(size_t text_length) {
  return {
      {"u1", "u2"},
      "item",
      {{"items", {{{"id", "i1"}, {"rev", 3}}}}, {"text", std::string(text_length, 'a') + " ✓ é"}},
      "window"};
}

void ExpectSame(const std::optional<Notice>& got, const Notice& want) {
  ASSERT_TRUE(got);
  EXPECT_EQ(got->user_ids, want.user_ids);
  EXPECT_EQ(got->event, want.event);
  EXPECT_EQ(got->payload, want.payload);
  EXPECT_EQ(got->origin, want.origin);
}

TEST(NoticeWireTest, PartsReassembleInAnyOrderAndInterleaved) {
  const Notice small = Sample(10), large = Sample(5000);
  const auto small_parts = EncodeNoticeParts(small, "s", 700);
  const auto large_parts = EncodeNoticeParts(large, "l", 700);
  ASSERT_EQ(small_parts.size(), 1u);
  // About 5,100 bytes of JSON at 700 a part make 8 parts, each with a header like "l:0:8:", well
  // within the 20 bytes allowed below.
  ASSERT_GT(large_parts.size(), 5u);
  for (const std::string& part : large_parts) {
    EXPECT_LE(part.size(), 700u + 20u);
    // Only ASCII travels, so no cut splits a character.
    EXPECT_TRUE(std::all_of(part.begin(), part.end(), [](char c) { return c > 0; }));
  }

  NoticeAssembler assembler;
  auto shuffled = large_parts;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  std::optional<Notice> done;
  for (size_t i = 0; i < shuffled.size(); ++i) {
    // A complete notice arriving between parts of another must come out at once and leave the
    // pending one untouched.
    if (i == 2) ExpectSame(assembler.Add(small_parts[0], At(0)), small);
    auto got = assembler.Add(shuffled[i], At(0));
    EXPECT_EQ(got.has_value(), i + 1 == shuffled.size());
    if (got) done = std::move(got);
  }
  ExpectSame(done, large);
}

TEST(NoticeWireTest, MalformedOrStalePartsAreDropped) {
  NoticeAssembler assembler;
  // In turn: no separators, no third colon, an index that is no number, an index equal to the
  // count, a count of zero, text that is not JSON, and users that are not an array.
  for (const char* bad : {"", "x", "id:0:1", "id:a:1:{}", "id:1:1:{}", "id:0:0:{}",
                          "id:0:1:not json", "id:0:1:{\"u\":\"x\",\"e\":\"item\"}"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(assembler.Add(bad, At(0)));
  }
  // A notice whose remaining parts come too late is forgotten, not completed from new parts.
  const auto parts = EncodeNoticeParts(Sample(3000), "late", 500);
  EXPECT_FALSE(assembler.Add(parts[0], At(0)));
  // At 120 seconds the first part is past its 60-second lifetime and dropped. The rest start a new
  // entry that still lacks part 0, so none of them completes it.
  for (size_t i = 1; i < parts.size(); ++i) EXPECT_FALSE(assembler.Add(parts[i], At(120)));
}

}  // namespace
}  // namespace korvalen::server
