/*
 * Checks the shape, order and completeness of the forest built from flat rows. Most tests print
 * the result as a compact string, so one comparison covers both nesting and sorting; the large
 * cycle cases count ids instead.
 */
#include "korvalen/model/family_tree.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace korvalen::model {
namespace {

using nlohmann::json;

ItemRow Row(std::string id, std::string type, std::string title,
            std::vector<std::string> parent_ids = {}, std::string parent_type = "") {
  // All parents get the same type. The builder does not read it: it goes by the type of the listed
  // row with that id.
  ItemRow row{.id = std::move(id), .type = std::move(type), .title = std::move(title)};
  for (auto& parent : parent_ids)
    row.parents.push_back({.id = std::move(parent), .type = parent_type});
  return row;
}

// "id(child,child)" for every node, in order: shows the shape and the order at once.
std::string Shape(const std::vector<TreeNode>& nodes) {
  std::string out;
  for (const auto& node : nodes) {
    if (!out.empty()) out += ",";
    out += node.id;
    if (!node.children.empty()) out += "(" + Shape(node.children) + ")";
  }
  return out;
}

void CountIds(const std::vector<TreeNode>& nodes, std::map<std::string, int>& counts) {
  for (const auto& node : nodes) {
    // Counts appearances over all levels, so a lost row is absent and a repeated one exceeds 1.
    ++counts[node.id];
    CountIds(node.children, counts);
  }
}

TEST(FamilyTreeTest, RowsNestUnderCollectionsSortedCollectionsFirstThenByTitle) {
  const std::vector<ItemRow> rows = {
      Row("n_ya", "note", "Яблоки", {"recipes"}, "note_folder"),
      Row("recipes", "note_folder", "Рецепты"),
      Row("n_b", "note", "борщ", {"recipes"}, "note_folder"),
      Row("soups", "note_folder", "Супы", {"recipes"}, "note_folder"),
      Row("loose", "note", "Адреса"),
      Row("archive", "note_folder", "Архив"),
      Row("in_project", "note", "Идеи", {"proj"}, "project"),  // a project is not listed
      Row("both", "note", "Щи", {"recipes", "soups"}, "note_folder"),
  };
  // "both" has two parents and shows up under each. Lower-case "борщ" comes before "Щи" and
  // "Яблоки", which plain code-point order would reverse. "in_project" is a root because its
  // parent is not in the list.
  EXPECT_EQ(Shape(BuildFamilyTree(rows)),
            "archive,recipes(soups(both),n_b,both,n_ya),loose,in_project");
}

TEST(FamilyTreeTest, ContactsHoldChildrenTasksDoNot) {
  const std::vector<ItemRow> rows = {
      Row("family", "contact", "Семья"),
      Row("mum", "contact", "Мама", {"family"}, "contact"),
      Row("note", "note", "Заметка", {"mum"}, "contact"),
      Row("task", "task", "Звонок", {"sub"}, "task"),
      Row("sub", "task", "Подзадача"),
  };
  // "task" names "sub" as its parent, but a task holds no children, so both stay roots. The
  // contact sorts by title among them, not ahead as a collection would.
  EXPECT_EQ(Shape(BuildFamilyTree(rows)), "task,sub,family(mum(note))");
}

TEST(FamilyTreeTest, CycleGuardNeverLosesOrRepeatsARow) {
  const std::vector<ItemRow> two_cycle = {Row("a", "folder", "A", {"b"}, "folder"),
                                          Row("b", "folder", "B", {"a"}, "folder"),
                                          Row("self", "folder", "S", {"self"}, "folder")};
  // "a" is placed under "b" first, so the link from "b" back to "a" is refused and "b" remains a
  // root.
  EXPECT_EQ(Shape(BuildFamilyTree(two_cycle)), "b(a),self");

  // A ring of 100 and a chain of 100, deeper than the guard walks: every row appears exactly once.
  for (const bool ring : {true, false}) {
    SCOPED_TRACE(ring ? "ring" : "chain");
    std::vector<ItemRow> rows;
    for (int i = 0; i < 100; ++i) {
      std::vector<std::string> parents;
      // (i + 99) % 100 is the previous index, wrapping at 0: f1 gets f0, and f0 gets f99, which
      // closes the ring. In the chain f0 has no parent.
      if (i > 0 || ring) parents.push_back("f" + std::to_string((i + 99) % 100));
      rows.push_back(Row("f" + std::to_string(i), "folder", "x", parents, "folder"));
    }
    std::map<std::string, int> counts;
    CountIds(BuildFamilyTree(rows), counts);
    // Both checks are needed: this one catches lost rows, the next one repeated rows.
    EXPECT_EQ(counts.size(), 100u);
    EXPECT_TRUE(std::all_of(counts.begin(), counts.end(), [](auto& c) { return c.second == 1; }));
  }
}

TEST(FamilyTreeTest, NodesCarryProgressAndNeighbourhoodFields) {
  auto list = Row("l", "list", "Покупки");
  list.details = {{"total", 5}, {"done", 2}};
  list.rel_kind = "belongs_to";
  list.rel_dir = EdgeDir::kIn;
  auto partial = Row("p", "list", "Дела");
  partial.details = {{"total", 5}};
  const auto tree = BuildFamilyTree(std::vector<ItemRow>{list, partial});
  ASSERT_EQ(tree.size(), 2u);
  // "Дела" sorts before "Покупки", so the full list is at index 1 and the partial one at 0.
  const json node = tree[1];
  EXPECT_EQ(node["progress"], json({{"total", 5}, {"done", 2}}));
  EXPECT_EQ(node["rel_kind"], "belongs_to");
  EXPECT_EQ(node["rel_dir"], "in");
  EXPECT_EQ(node["children"], json::array());
  // A total without a done count gives no progress at all, not a zero.
  EXPECT_TRUE(json(tree[0])["progress"].is_null());
}

}  // namespace
}  // namespace korvalen::model
