/*
 * Checks the codes against published values, two of them with a leading zero, and then the
 * handling of a bad secret and of a URI.
 */
#include "totp.h"

#include <gtest/gtest.h>

namespace korvalen::testing {
namespace {

TEST(TotpTest, MatchesTheReferenceVectors) {
  // RFC 6238 appendix B, SHA-1 secret "12345678901234567890", last six digits.
  const std::string secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
  const struct {
    int64_t time;
    const char* code;
  } kCases[] = {
      {59, "287082"}, {1111111109, "081804"}, {1234567890, "005924"}, {2000000000, "279037"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(TotpCode(secret, c.time), c.code);
  }
  // Letters, the space and "32" all pass; the "!" alone empties the result.
  EXPECT_EQ(TotpCode("not base32!", 59), "");
  EXPECT_EQ(OtpauthSecret("otpauth://totp/k:a?secret=ABC234&issuer=k"), "ABC234");
}

}  // namespace
}  // namespace korvalen::testing
