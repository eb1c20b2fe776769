#include "list_order.h"

#include <gtest/gtest.h>

#include "operation_args.h"

namespace korvalen::client {
namespace {

using nlohmann::json;

model::ItemRow Row(std::string id, std::string type, std::string title, std::string created,
                   std::string parent = "") {
  model::ItemRow row;
  row.id = std::move(id);
  row.type = std::move(type);
  row.title = std::move(title);
  row.created_at = "2026-12-" + created + "T00:00:00.000Z";
  if (!parent.empty()) row.parents.push_back({.id = parent, .type = "note_folder"});
  return row;
}

std::vector<std::string> Ids(const std::vector<model::ItemRow>& rows) {
  std::vector<std::string> ids;
  for (const auto& row : rows) ids.push_back(row.id);
  return ids;
}

// A note collection holding the newest note, two loose notes, two tasks and a file, interleaved
// the way a listing answers them (newest first).
std::vector<model::ItemRow> Mixed() {
  return {Row("inner", "note", "Inner", "09", "box"), Row("t-old", "task", "Alpha", "08"),
          Row("late", "note", "Beta", "07"),          Row("f", "file", "File", "06"),
          Row("early", "note", "Alpha", "05"),        Row("t-new", "task", "Beta", "04"),
          Row("box", "note_folder", "Box", "01")};
}

TEST(ListOrderTest, ReadsTheSortArgument) {
  const struct {
    json args;
    ListOrder::Kind kind;
    std::string section;
  } kGood[] = {
      {json::object(), ListOrder::Kind::kAsListed, ""},
      {{{"sort", nullptr}}, ListOrder::Kind::kAsListed, ""},
      {{{"sort", "each"}}, ListOrder::Kind::kEach, ""},
      {{{"sort", "contact"}}, ListOrder::Kind::kSection, "contact"},
  };
  for (const auto& c : kGood) {
    SCOPED_TRACE(c.args.dump());
    const ListOrder order = ParseListOrder(c.args);
    EXPECT_EQ(order.kind, c.kind);
    EXPECT_EQ(order.section, c.section);
  }
  // A collection type is no section of its own: its rows take their members' section.
  for (const json& bad : {json("note_folder"), json("bogus"), json(3), json::object()}) {
    SCOPED_TRACE(bad.dump());
    try {
      ParseListOrder({{"sort", bad}});
      ADD_FAILURE() << "accepted";
    } catch (const BadArg& e) {
      EXPECT_EQ(e.name, "sort");
    }
  }
}

TEST(ListOrderTest, OneSectionTakesItsPreferenceElseItsDefault) {
  const struct {
    json prefs;
    std::vector<std::string> ids;
    json applied;
  } kCases[] = {
      // Notes by creation, newest first: the collection sorts by its newest note.
      {nullptr,
       {"box", "inner", "late", "early"},
       {{"field", "created"}, {"dir", "desc"}, {"fields", {"name", "created", "updated"}}}},
      {{{"note.sortField", "name"}, {"note.sortDir", "asc"}},
       {"early", "late", "box", "inner"},
       {{"field", "name"}, {"dir", "asc"}, {"fields", {"name", "created", "updated"}}}},
      // A field the notes' menu does not offer is ignored like a missing one.
      {{{"note.sortField", "urgency"}, {"note.sortDir", "asc"}},
       {"early", "late", "box", "inner"},
       {{"field", "created"}, {"dir", "asc"}, {"fields", {"name", "created", "updated"}}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.prefs.dump());
    std::vector<model::ItemRow> rows;
    for (auto& row : Mixed())
      if (row.type == "note" || row.type == "note_folder") rows.push_back(std::move(row));
    const json applied = SortListing(rows, {ListOrder::Kind::kSection, "note"}, c.prefs);
    EXPECT_EQ(Ids(rows), c.ids);
    EXPECT_EQ(applied, json({{"note", c.applied}}));
  }

  std::vector<model::ItemRow> none;
  const json applied = SortListing(none, {ListOrder::Kind::kSection, "task"}, nullptr);
  EXPECT_EQ(applied["task"]["fields"], json({"urgency", "name", "created", "updated"}));
}

TEST(ListOrderTest, EachSectionKeepsItsRowsTogetherInItsOwnOrder) {
  std::vector<model::ItemRow> rows = Mixed();
  const json prefs = {{"task.sortField", "name"}, {"note.sortDir", "asc"}};
  const json applied = SortListing(rows, {ListOrder::Kind::kEach, {}}, prefs);
  // Sections in the order of their first row: notes (with their collection), tasks, files.
  // Equal keys (the collection and its newest note) fall back to ascending titles.
  EXPECT_EQ(Ids(rows),
            (std::vector<std::string>{"early", "late", "box", "inner", "t-new", "t-old", "f"}));
  EXPECT_EQ(applied.size(), 3u);
  EXPECT_EQ(applied["task"]["field"], "name");
  EXPECT_EQ(applied["task"]["dir"], "desc");
  EXPECT_EQ(applied["file"]["field"], "name");

  std::vector<model::ItemRow> listed = Mixed();
  EXPECT_EQ(SortListing(listed, {}, prefs), json::object());
  EXPECT_EQ(Ids(listed), Ids(Mixed()));
}

}  // namespace
}  // namespace korvalen::client
