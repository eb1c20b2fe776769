#include "korvalen/model/text.h"

#include <gtest/gtest.h>

namespace korvalen::model {
namespace {

TEST(TextTest, Utf16LengthCountsCodeUnitsAndRefusesBadUtf8) {
  const struct {
    const char* text;
    std::optional<std::size_t> units;
  } kCases[] = {
      {"", 0},
      {"abc", 3},
      {"Жук", 3},
      {"\xF0\x9F\x98\x80", 2},         // one emoji outside the basic plane: a surrogate pair
      {"\xC3", std::nullopt},          // cut sequence
      {"\xC0\xAF", std::nullopt},      // overlong '/'
      {"\xED\xA0\x80", std::nullopt},  // lone surrogate
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Utf16Length(c.text), c.units);
  }
}

}  // namespace
}  // namespace korvalen::model
