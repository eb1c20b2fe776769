/*
 * Checks the encoding helpers against known vectors and by round trips: Base32 and Base64url in
 * both directions, HMAC-SHA256 through its hex form.
 */
#include "korvalen/server/base/encoding.h"

#include <gtest/gtest.h>

namespace korvalen::server {
namespace {

TEST(EncodingTest, Base32MatchesRfc4648Vectors) {
  const struct {
    const char* bytes;
    const char* text;
  } kCases[] = {{"", ""},
                {"f", "MY"},
                {"fo", "MZXQ"},
                {"foo", "MZXW6"},
                {"foob", "MZXW6YQ"},
                {"fooba", "MZXW6YTB"},
                {"foobar", "MZXW6YTBOI"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(Base32Encode(c.bytes), c.text);
    EXPECT_EQ(Base32Decode(c.text), c.bytes);
  }
  // The digit 1 is not in the Base32 alphabet, so decoding gives no value.
  EXPECT_FALSE(Base32Decode("MZ1W").has_value());
}

TEST(EncodingTest, Base64UrlRoundTripsEveryByte) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // Lengths 256 down to 252 cover each remainder modulo 3, hence each size of final group.
  for (size_t n = 0; n < 5; ++n) {
    const std::string part = all.substr(0, all.size() - n);
    EXPECT_EQ(Base64UrlDecode(Base64UrlEncode(part)), part);
  }
  // The bits split into 62, 63 and 60: the two characters special to this alphabet, then 8,
  // without padding.
  EXPECT_EQ(Base64UrlEncode("\xfb\xff"), "-_8");
  EXPECT_FALSE(Base64UrlDecode("ab+c").has_value());
}

TEST(EncodingTest, HmacMatchesRfc4231) {
  EXPECT_EQ(HexEncode(HmacSha256(std::string(20, '\x0b'), "Hi There")),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
}

}  // namespace
}  // namespace korvalen::server
