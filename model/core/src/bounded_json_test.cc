/*
 * Checks that the bounded parser accepts input exactly at each bound, refuses one step more, and
 * names the reason: depth, size or syntax. A table with tiny bounds covers the edges; a second
 * test runs huge texts against the bounds used in production code.
 */
#include "korvalen/model/bounded_json.h"

#include <gtest/gtest.h>

#include <string>

namespace korvalen::model {
namespace {

std::string Nested(std::size_t depth) {
  // The scalar in the middle adds a value but no depth: Nested(3) is "[[[1]]]", three containers
  // open at once.
  return std::string(depth, '[') + "1" + std::string(depth, ']');
}

std::string ArrayOf(std::size_t n) {
  std::string text = "[";
  // The comma goes before each element but the first, so n = 0 gives "[]" and n = 3 gives
  // "[0,0,0]".
  for (std::size_t i = 0; i < n; ++i) text += i ? ",0" : "0";
  return text + "]";
}

TEST(BoundedJsonTest, RefusesWhatPassesABoundAndAnythingButOneValue) {
  // The total of 13 is what three arrays of three need: 1 outer array + 3 inner ones + 9 zeros.
  // Adding a tenth zero makes 14, while its array holds only 4 entries, so that case can fail on
  // the total alone.
  constexpr JsonBounds kSmall{.max_depth = 3, .max_entries = 4, .max_values = 13};
  const struct {
    const char* what;
    std::string text;
    const char* failure;  // nullptr: parses
  } kCases[] = {
      {"at the depth bound", Nested(3), nullptr},
      {"one deeper", Nested(4), "BAD_JSON:depth"},
      {"objects count as depth too", R"({"a":{"b":{"c":{}}}})", "BAD_JSON:depth"},
      {"scalars at the bound add no depth", R"({"a":{"b":["c"]}})", nullptr},
      {"an array at the entry bound", ArrayOf(4), nullptr},
      {"an array past it", ArrayOf(5), "BAD_JSON:size"},
      {"an object past it", R"({"a":1,"b":2,"c":3,"d":4,"e":5})", "BAD_JSON:size"},
      {"a repeated key still counts", R"({"a":1,"a":2,"a":3,"a":4,"a":5})", "BAD_JSON:size"},
      {"values at the total bound", "[[0,0,0],[0,0,0],[0,0,0]]", nullptr},
      {"values past it", "[[0,0,0],[0,0,0],[0,0,0,0]]", "BAD_JSON:size"},
      {"white space around the value", " \n{\"a\": [true, null]}\t ", nullptr},
      {"an escaped NUL inside a string", R"({"a":"x\u0000y"})", nullptr},
      {"a NUL byte after the value", std::string("{\"a\":1}\0{\"b\":2}", 15), "BAD_JSON:syntax"},
      {"a raw NUL inside a string", std::string("[\"a\0b\"]", 7), "BAD_JSON:syntax"},
      {"a second value", R"({"a":1} {"b":2})", "BAD_JSON:syntax"},
      {"text after the value", R"({"a":1}x)", "BAD_JSON:syntax"},
      {"cut short", R"({"a":[1,)", "BAD_JSON:syntax"},
      {"invalid UTF-8", "[\"\xC3\x28\"]", "BAD_JSON:syntax"},
      {"a lone surrogate escape", R"(["\ud800"])", "BAD_JSON:syntax"},
      {"empty text", "", "BAD_JSON:syntax"},
      {"a deep array cut short fails on depth first", Nested(10).substr(0, 12), "BAD_JSON:depth"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const auto parsed = ParseBoundedJson(c.text, kSmall);
    if (c.failure) {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.status().message(), c.failure);
    } else {
      ASSERT_TRUE(parsed.ok()) << parsed.status().message();
      // Comparing with the library's unbounded parse shows that the bounds do not change an
      // accepted value.
      EXPECT_EQ(*parsed, nlohmann::json::parse(c.text));
    }
  }
}

// The texts that crashed readers that built first and checked afterwards: far deeper than any
// stack allows, and as wide as a request body may be.
TEST(BoundedJsonTest, HostileTextsAreRefusedWithoutBuildingThem) {
  EXPECT_EQ(ParseBoundedJson(Nested(150'000), kMessageBounds).status().message(), "BAD_JSON:depth");
  // No bracket is ever closed here, yet the answer is depth and not syntax, because parsing stops
  // at the first container past the bound.
  EXPECT_EQ(ParseBoundedJson(std::string(500'000, '['), kDepthBounds).status().message(),
            "BAD_JSON:depth");
  EXPECT_EQ(
      ParseBoundedJson("{\"p_ids\":" + ArrayOf(500'000) + "}", kMessageBounds).status().message(),
      "BAD_JSON:size");
  EXPECT_TRUE(ParseBoundedJson(Nested(64), kMessageBounds).ok());
  // The array counts as a value too, so this needs room for 10,001 values.
  EXPECT_TRUE(ParseBoundedJson(ArrayOf(10'000), kMessageBounds).ok());
  // The same width that kMessageBounds refuses above passes here.
  EXPECT_TRUE(ParseBoundedJson(ArrayOf(500'000), kDepthBounds).ok());
}

}  // namespace
}  // namespace korvalen::model
