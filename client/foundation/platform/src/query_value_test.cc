/*
 * Checks the encoder against a table of inputs and exact outputs, from untouched characters to
 * separators, multi-byte text and the empty string.
 */
#include "korvalen/platform/query_value.h"

#include <gtest/gtest.h>

namespace korvalen::platform {
namespace {

TEST(EncodeQueryValueTest, KeepsUnreservedAndEncodesEverythingElse) {
  const struct {
    std::string value;
    std::string encoded;
  } cases[] = {
      {"Az09-._~", "Az09-._~"},
      {"a&b=c", "a%26b%3Dc"},
      {"https://app.test/?x=1#y", "https%3A%2F%2Fapp.test%2F%3Fx%3D1%23y"},
      {"a b+c", "a%20b%2Bc"},
      {"\xD0\xAF", "%D0%AF"},  // UTF-8 bytes one by one
      {"", ""},
  };
  for (const auto& c : cases) {
    // Names the failing input, since all cases share one expectation.
    SCOPED_TRACE(c.value);
    EXPECT_EQ(EncodeQueryValue(c.value), c.encoded);
  }
}

}  // namespace
}  // namespace korvalen::platform
