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

TEST(TextTest, CleanUtf8ReplacesBadBytesAndCutsBetweenCharacters) {
  const struct {
    const char* text;
    std::size_t max_units;
    const char* clean;
  } kCases[] = {
      {"abc", 10, "abc"},
      {"abcdef", 3, "abc"},
      {"\xD0\x96\xD1\x83\xD0\xBA", 2, "\xD0\x96\xD1\x83"},  // "Жук" cut by characters, not bytes
      {"a\xF0\x9F\x98\x80", 2, "a"},          // the pair does not fit: it is left out whole
      {"a\xF0\x9F\x98\x80", 3, "a\xF0\x9F\x98\x80"},
      {"a\xC3", 10, "a\xEF\xBF\xBD"},           // cut sequence
      {"\xED\xA0\x80!", 10, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!"},  // lone surrogate, byte by byte
      {"\xFFx", 1, "\xEF\xBF\xBD"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CleanUtf8(c.text, c.max_units), c.clean);
  }
}

}  // namespace
}  // namespace korvalen::model
