#include "relation_table.h"

#include <gtest/gtest.h>

#include <fstream>

namespace korvalen::client {
namespace {

using nlohmann::json;

TEST(RelationTableTest, NamesTheEndThatNeedsRights) {
  const json table = RelationTable();
  struct Case {
    const char* a;
    const char* b;
    const char* editable;
  } kCases[] = {
      {"task", "project", "b"},    // nesting: the container
      {"project", "task", "a"},    // the container is the item attached
      {"note", "task", "either"},  // a plain connection
      {"tag", "note", "either"},   // a tag
      {"file", "folder", "b"},     // a member into its collection
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " on " + c.b);
    EXPECT_EQ(table["pairs"][c.a][c.b]["editable"], c.editable);
  }
  EXPECT_TRUE(table["pairs"]["note"]["note"].is_null());
  EXPECT_EQ(table["collections"]["folder"], "file");
}

// The page's tests draw with a copy of this table; it must be the one the engine answers.
TEST(RelationTableTest, ThePagesTestCopyIsCurrent) {
  std::ifstream file(KORVALEN_UI_RELATION_RULES);
  ASSERT_TRUE(file) << KORVALEN_UI_RELATION_RULES;
  const json copy = json::parse(file);
  EXPECT_EQ(copy, RelationTable()) << "write this into " << KORVALEN_UI_RELATION_RULES << ":\n"
                                   << RelationTable().dump(1);
}

}  // namespace
}  // namespace korvalen::client
