/*
 * Pins the name, rank and edit right of five access levels, and checks that anything unrecognised
 * reads as no access. The first test drives one table through both name directions, JSON included;
 * the second covers bad input.
 */
#include "korvalen/model/access_level.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace korvalen::model {
namespace {

TEST(AccessLevelTest, NamesRoundTripAndRanksOrderLevels) {
  const struct {
    const char* name;
    AccessLevel level;
    int rank;
    bool can_edit;
  } kCases[] = {
      {"none", AccessLevel::kNone, 0, false},           {"reader", AccessLevel::kReader, 1, false},
      {"commenter", AccessLevel::kCommenter, 2, false}, {"editor", AccessLevel::kEditor, 3, true},
      {"owner", AccessLevel::kOwner, 4, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseAccessLevel(c.name), c.level);
    EXPECT_EQ(ToString(c.level), c.name);
    EXPECT_EQ(Rank(c.level), c.rank);
    EXPECT_EQ(CanEdit(c.level), c.can_edit);
    EXPECT_EQ(nlohmann::json(c.name).get<AccessLevel>(), c.level);
  }
}

TEST(AccessLevelTest, UnknownOrMalformedNamesGrantNothing) {
  // Names match exactly, so a capital letter is enough to be unknown.
  EXPECT_EQ(ParseAccessLevel("Owner"), std::nullopt);
  EXPECT_EQ(nlohmann::json("admin").get<AccessLevel>(), AccessLevel::kNone);
  // 4 is the rank of kOwner, but a rank in JSON must not be taken for a level.
  EXPECT_EQ(nlohmann::json(4).get<AccessLevel>(), AccessLevel::kNone);
  EXPECT_EQ(nlohmann::json(nullptr).get<AccessLevel>(), AccessLevel::kNone);
}

}  // namespace
}  // namespace korvalen::model
