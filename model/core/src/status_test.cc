/*
 * Checks how failure messages split into code and detail and join back, and how Result carries a
 * value or a failing Status.
 */
#include "korvalen/model/status.h"

#include <gtest/gtest.h>

namespace korvalen {
namespace {

TEST(StatusTest, MessagesParseIntoCodeAndDetail) {
  // "Not_Found" fails on its lowercase letters, so the colon does not split it and the whole text
  // becomes the detail.
  const struct {
    const char* message;
    const char* code;
    const char* detail;
  } kCases[] = {
      {"STALE_VERSION", "STALE_VERSION", ""},
      {"QUOTA_ITEMS:120:100", "QUOTA_ITEMS", "120:100"},
      {"BAD_ARG:p_title", "BAD_ARG", "p_title"},
      {"duplicate key value", "UNKNOWN", "duplicate key value"},
      {"Not_Found:x", "UNKNOWN", "Not_Found:x"},
      {"", "UNKNOWN", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    const Status status = Status::FromMessage(c.message);
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.code(), c.code);
    EXPECT_EQ(status.detail(), c.detail);
  }
  // Only the first colon splits, so "120:100" survives and message() can rebuild the original
  // text.
  EXPECT_EQ(Status::FromMessage("QUOTA_ITEMS:120:100").message(), "QUOTA_ITEMS:120:100");
}

TEST(StatusTest, ResultHoldsValueOrFailure) {
  Result<int> good = 7;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  EXPECT_TRUE(good.status().ok());

  Result<int> bad = Status("NOT_FOUND");
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.status().code(), "NOT_FOUND");
}

}  // namespace
}  // namespace korvalen
