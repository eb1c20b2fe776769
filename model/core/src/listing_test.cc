/*
 * Tests the list helpers on rows written as JSON, which pass through the real row reader, and on
 * small tables of named cases. The row tests cover splitting off counters and nesting by family;
 * the table tests cover the calendar filter and the section order. Expected id lists are compared
 * in order, so they also pin that the helpers keep the order of their input.
 */
#include "korvalen/model/listing.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace korvalen::model {
namespace {

using nlohmann::json;

// Members left out of the text take the row's defaults. That is how the counter rows below get the
// empty id that marks them.
std::vector<ItemRow> Rows(const char* text) {
  return json::parse(text).get<std::vector<ItemRow>>();
}

// Copies the ids, so the result may outlive a temporary vector passed in.
std::vector<std::string> Ids(std::span<const ItemRow> rows) {
  std::vector<std::string> ids;
  for (const auto& row : rows) ids.push_back(row.id);
  return ids;
}

TEST(ListingTest, HeldCountersAreSplitOffAndChatsDropped) {
  const auto listing = SplitListing(Rows(R"([
      {"id": "n1", "type": "note"},
      {"type": "note", "details": {"held": 3}},
      {"type": "note", "details": {"held": 2}},
      {"type": "task", "details": {"held": "many"}},
      {"id": "c1", "type": "chat"},
      {"id": "cf", "type": "chat_folder"},
      {"type": "chat", "details": {"held": 4}},
      {"id": "t1", "type": "task"}])"));
  EXPECT_EQ(listing.held.at("note"), 5);
  EXPECT_EQ(listing.held.at("task"), 0);  // a counter without a number is still no item
  // The expectations depend on a compile-time switch, so one build runs one of the two branches.
  // With chats on, the chat counter of 4 is kept; with chats off, neither the chat rows nor a held
  // entry for them may remain.
  if constexpr (kChatsEnabled) {
    EXPECT_EQ(Ids(listing.items), (std::vector<std::string>{"n1", "c1", "cf", "t1"}));
    EXPECT_EQ(listing.held.at("chat"), 4);
  } else {
    EXPECT_EQ(Ids(listing.items), (std::vector<std::string>{"n1", "t1"}));
    EXPECT_FALSE(listing.held.contains("chat"));
    EXPECT_EQ(Ids(DropUnlistedRows(Rows(R"([{"id": "c", "type": "chat"}, {"id": "m", "type":
        "mail"}])"))),
              std::vector<std::string>{"m"});
    const auto sections = DefaultSections();
    EXPECT_EQ(std::find(sections.begin(), sections.end(), "chat"), sections.end());
  }
}

// The note has a folder and a project as parents, yet only the folder nests it. The row lost names
// a folder that is not in the list and is therefore expected at the top, next to the rows without
// a family parent.
TEST(ListingTest, ChildrenAndTopLevelRowsFollowTheFamily) {
  const auto rows = Rows(R"([
      {"id": "folder", "type": "note_folder"},
      {"id": "note", "type": "note", "parents": [{"id": "folder", "type": "note_folder"},
                                                 {"id": "proj", "type": "project"}]},
      {"id": "proj", "type": "project"},
      {"id": "task", "type": "task", "parents": [{"id": "proj", "type": "project"}]},
      {"id": "sub", "type": "task", "parents": [{"id": "task", "type": "task"}]},
      {"id": "lost", "type": "note", "parents": [{"id": "gone", "type": "note_folder"}]}])");
  // The map points into rows, which is why rows is a named variable that lives to the end of the
  // test.
  const auto children = ChildrenOf(rows);
  ASSERT_TRUE(children.contains("folder"));
  EXPECT_EQ(children.at("folder").front()->id, "note");
  EXPECT_EQ(children.at("task").front()->id, "sub");
  EXPECT_FALSE(children.contains("proj"));  // other families do not nest in the list
  EXPECT_EQ(Ids(TopLevelRows(rows)), (std::vector<std::string>{"folder", "proj", "task", "lost"}));
}

TEST(ListingTest, CalendarMembershipFilter) {
  using Set = std::set<std::string, std::less<>>;
  // Calendars outside this set, such as gone, must not influence the outcome by themselves.
  const Set known = {"home", "work"};
  const struct {
    const char* name;
    std::vector<std::string> calendars;
    Set off;
    bool passes;
  } kCases[] = {
      {"nothing switched off", {"gone"}, {}, true},
      {"its calendar is on", {"home"}, {"work"}, true},
      {"its only calendar is off", {"work"}, {"work"}, false},
      {"one of two is on", {"work", "home"}, {"work"}, true},
      {"unknown calendars are ignored", {"work", "gone"}, {"work"}, false},
      {"in no known calendar", {"gone"}, {"work"}, true},
      {"in no calendar, none switched off", {}, {"none"}, false},
      {"in no known calendar, none switched off", {"gone"}, {"none", "work"}, false},
  };
  for (const auto& c : kCases) {
    // Adds the case name to a failure message, as the loop would otherwise not show which case
    // failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PassesCalendarFilter(c.calendars, c.off, known), c.passes);
  }
}

TEST(ListingTest, SectionOrder) {
  using List = std::vector<std::string>;
  // The cases without inbox in the user order, and the one that puts it second, all expect it in
  // front. The names mail and chat are absent here, so a user order that mentions them must not
  // bring them in.
  const List sections = {"inbox", "task", "event", "note", "file", "tag"};
  const struct {
    const char* name;
    List user_order;
    List ordered;
  } kCases[] = {
      {"no preference", {}, sections},
      {"user order, missing ones after",
       {"tag", "note"},
       {"inbox", "tag", "note", "task", "event", "file"}},
      {"inbox stays first", {"file", "inbox"}, {"inbox", "file", "task", "event", "note", "tag"}},
      {"unknown names and repeats ignored",
       {"mail", "note", "note", "chat"},
       {"inbox", "note", "task", "event", "file", "tag"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OrderSections(c.user_order, sections), c.ordered);
  }
}

}  // namespace
}  // namespace korvalen::model
