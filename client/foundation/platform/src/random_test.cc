/*
 * Draws 100 UUIDs from the system source and checks the form of each and that none repeats.
 */
#include "korvalen/platform/random.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace korvalen::platform {
namespace {

TEST(RandomTest, UuidsAreVersion4AndDistinct) {
  SystemRandom random;
  // The fixed 4 is the version; [89ab] covers the four digits whose top bits are 10.
  const std::regex kForm("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string id = NewUuid(random);
    EXPECT_TRUE(std::regex_match(id, kForm)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace korvalen::platform
