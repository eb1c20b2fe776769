/*
 * Checks ParseListQuery from both sides: a call that sets every argument, a call whose nulls must
 * act like absent arguments, and a table of refused inputs. The refusals compare the complete
 * message, so both the error code and the argument name after the colon are fixed by these tests.
 */
#include "korvalen/view/list_query.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace korvalen::view {
namespace {

using nlohmann::json;

TEST(ListQueryTest, ReadsEveryArgumentAndDefaultsNulls) {
  const auto query = ParseListQuery(json::parse(R"({
      "p_show_all": true, "p_types": ["task", "note_folder"], "p_orphans": false,
      "p_host": "0f8fad5b-d9cb-469f-a165-70867728950e", "p_desc": true, "p_via_nested": true,
      "p_from": "2026-11-24T00:00:00.000Z", "p_to": "2026-12-31", "p_calendar": true,
      "p_mark_orphans": true, "p_state": "trash"})"));
  ASSERT_TRUE(query.ok()) << query.status().message();
  EXPECT_TRUE(query->show_all && query->desc && query->via_nested && query->calendar &&
              query->mark_orphans);
  EXPECT_EQ(*query->types, (std::vector<std::string>{"task", "note_folder"}));
  EXPECT_EQ(query->orphans, false);
  EXPECT_EQ(query->host, "0f8fad5b-d9cb-469f-a165-70867728950e");
  EXPECT_EQ(query->from, time::ParseInstant("2026-11-24T00:00:00.000Z"));
  // A bare day is accepted as well as a full timestamp, and means the same instant as ParseDay
  // gives.
  EXPECT_EQ(query->to, time::ParseDay("2026-12-31"));
  EXPECT_EQ(query->state, ListState::kTrash);

  // p_orphans and p_from are left out while the others are null, so both ways of giving no value
  // are covered.
  const auto defaults = ParseListQuery(json::parse(R"({"p_show_all": null, "p_types": null,
      "p_host": null, "p_state": null})"));
  ASSERT_TRUE(defaults.ok());
  EXPECT_FALSE(defaults->show_all || defaults->types || defaults->orphans || defaults->host ||
               defaults->from || defaults->state);
}

TEST(ListQueryTest, RefusesBadArgumentsByName) {
  // Some inputs are nearly right: the second p_host is one character short of 36, 2026-02-30 has
  // the form of a date but does not exist, and 0 is a number where p_orphans needs a boolean. An
  // array in place of the argument object has no argument to blame, so its message is the bare
  // code.
  const struct {
    const char* args;
    const char* error;
  } kCases[] = {
      {R"({"p_show_all": "yes"})", "BAD_ARG:p_show_all"},
      {R"({"p_types": "task"})", "BAD_ARG:p_types"},
      {R"({"p_types": ["task", "widget"]})", "BAD_ARG:p_types"},
      {R"({"p_types": [1]})", "BAD_ARG:p_types"},
      {R"({"p_orphans": 0})", "BAD_ARG:p_orphans"},
      {R"({"p_host": "not-a-uuid"})", "BAD_ARG:p_host"},
      {R"({"p_host": "0f8fad5b-d9cb-469f-a165-70867728950"})", "BAD_ARG:p_host"},
      {R"({"p_from": "yesterday"})", "BAD_ARG:p_from"},
      {R"({"p_to": "2026-02-30"})", "BAD_ARG:p_to"},
      {R"({"p_state": "archived"})", "BAD_ARG:p_state"},
      {R"([])", "BAD_JSON"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args);
    const auto query = ParseListQuery(json::parse(c.args));
    ASSERT_FALSE(query.ok());
    EXPECT_EQ(query.status().message(), c.error);
  }
}

}  // namespace
}  // namespace korvalen::view
