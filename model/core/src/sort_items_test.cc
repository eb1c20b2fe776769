/*
 * Checks how item rows are ordered: title collation, sort keys and their tie-breaks, dates rolled
 * up through nested collections, task urgency, and the choice of a sort from preferences. Small
 * helpers build rows, hang them under parents and reduce results to ids, so an expectation reads
 * as a list of ids. The sorting tests feed one input through SortItems and compare whole orders,
 * which catches a wrong tie-break as well as a wrong key. Roll-up needs the parent links, taken
 * from a ChildrenOf result passed in or from the sorted rows themselves.
 */
#include "korvalen/model/sort_items.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <string>
#include <vector>

#include "korvalen/model/collation.h"

namespace korvalen::model {
namespace {

using nlohmann::json;

// The default created_at makes rows tie on creation time unless a test sets one; a nullopt title
// makes an untitled row.
ItemRow Row(std::string id, std::string type, std::optional<std::string> title,
            std::string created_at = "2026-01-01T00:00:00.000Z") {
  ItemRow row;
  row.id = std::move(id);
  row.type = std::move(type);
  row.title = std::move(title);
  row.created_at = std::move(created_at);
  return row;
}

// Takes the row by value and returns it with one more parent, so it can wrap Row() inside an
// initializer list.
ItemRow In(ItemRow row, std::string parent_id, std::string parent_type) {
  row.parents.push_back({.id = std::move(parent_id), .type = std::move(parent_type)});
  return row;
}

std::vector<std::string> Ids(const std::vector<ItemRow>& rows) {
  std::vector<std::string> ids;
  for (const auto& row : rows) ids.push_back(row.id);
  return ids;
}

TEST(CollationTest, RussianOrderNotByteOrder) {
  // Byte order would put "Ёлка" before "банан", "ёж" after "яблоко" and Latin before Cyrillic.
  const std::vector<std::string> kSorted = {"",    "банан",  "ёж",    "Ёлка",
                                            "ель", "яблоко", "apple", "Zebra"};
  // Adjacent pairs are enough because the order is transitive. Both comparisons run on each pair,
  // so keys and direct title comparison cannot drift apart.
  for (std::size_t i = 0; i + 1 < kSorted.size(); ++i) {
    SCOPED_TRACE(kSorted[i] + " < " + kSorted[i + 1]);
    EXPECT_LT(CollationKey(kSorted[i]), CollationKey(kSorted[i + 1]));
    EXPECT_LT(CompareTitles(kSorted[i], kSorted[i + 1]), 0);
  }
}

// The missing title comes first ascending and last descending. No two titles are equal, so the
// second order is the exact reverse of the first.
TEST(SortItemsTest, NameSortsTitlesInRussianCollation) {
  const std::vector<ItemRow> rows = {Row("ya", "tag", "яблоко"), Row("none", "tag", std::nullopt),
                                     Row("yo", "tag", "Ёлка"), Row("b", "tag", "банан"),
                                     Row("lat", "tag", "Zebra")};
  EXPECT_EQ(Ids(SortItems("tag", rows, {SortField::kName, SortDir::kAsc})),
            (std::vector<std::string>{"none", "b", "yo", "ya", "lat"}));
  EXPECT_EQ(Ids(SortItems("tag", rows, {SortField::kName, SortDir::kDesc})),
            (std::vector<std::string>{"lat", "ya", "yo", "b", "none"}));
}

// The titles share a long prefix, and the times differ only in the seventh decimal, 100 ns apart.
// Were the times cut to milliseconds, all four would tie and the second expectation would come out
// in title order, t0 to t3, instead.
TEST(SortItemsTest, KeysAndTitlesThatDifferOnlyFarIn) {
  const std::string kLong = "Очень длинное название заметки номер ";
  const std::vector<ItemRow> rows = {
      Row("t3", "tag", kLong + "3", "2026-01-01T00:00:00.000000300Z"),
      Row("t1", "tag", kLong + "1", "2026-01-01T00:00:00.000000100Z"),
      Row("t2", "tag", kLong + "2", "2026-01-01T00:00:00.000000200Z"),
      Row("t0", "tag", kLong, "2026-01-01T00:00:00.000000000Z"),
  };
  EXPECT_EQ(Ids(SortItems("tag", rows, {SortField::kName, SortDir::kAsc})),
            (std::vector<std::string>{"t0", "t1", "t2", "t3"}));
  EXPECT_EQ(Ids(SortItems("tag", rows, {SortField::kCreated, SortDir::kDesc})),
            (std::vector<std::string>{"t3", "t2", "t1", "t0"}));
}

TEST(SortItemsTest, RowsAreRearrangedExactlyAsTheOrderSays) {
  // A fixed seed gives the same rows on each run. With 500 rows over 50 titles and 9 days, many
  // keys collide, so ties are covered too.
  std::mt19937 rng(3);
  std::vector<ItemRow> rows;
  for (int i = 0; i < 500; ++i) {
    auto row = Row("r" + std::to_string(i), "note", std::to_string(rng() % 50),
                   "2026-01-0" + std::to_string(1 + rng() % 9) + "T00:00:00.000Z");
    row.details["n"] = i;  // every member moves with its row
    rows.push_back(std::move(row));
  }
  for (const auto spec :
       {SortSpec{SortField::kCreated, SortDir::kAsc}, SortSpec{SortField::kName, SortDir::kDesc}}) {
    SCOPED_TRACE(std::string(ToString(spec.field)));
    // order[i] is the input index of the row that belongs at place i. The lookups below rely on
    // rows still being in input order.
    const auto order = SortOrder("note", rows, spec);
    const auto sorted = SortItems("note", rows, spec);
    ASSERT_EQ(sorted.size(), rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      ASSERT_EQ(sorted[i].id, rows[order[i]].id);
      ASSERT_EQ(sorted[i].details, rows[order[i]].details);
    }
  }
}

TEST(SortItemsTest, KeyFieldsBreakTiesByAscendingTitle) {
  auto updated = Row("u", "project", "б", "2026-01-01T00:00:00.000Z");
  updated.updated_at = "2026-03-01T00:00:00.000Z";
  auto never_updated = Row("n", "project", "в", "2026-02-01T00:00:00.000Z");
  auto tie_a = Row("ta", "project", "а", "2026-01-01T00:00:00.000Z");
  auto tie_b = Row("tb", "project", "я", "2026-01-01T00:00:00.000Z");
  // Completed ascending: n and tb lack an end_date and come first, "в" before "я", then u with
  // April 1 and ta with May 1. Descending turns the dates round but keeps n before tb.
  tie_a.details["end_date"] = "2026-05-01";
  updated.details["end_date"] = "2026-04-01";
  // tb stands first although its title is last, so merely keeping the input order on ties would
  // fail.
  const std::vector<ItemRow> rows = {tie_b, updated, never_updated, tie_a};

  const struct {
    const char* name;
    SortSpec spec;
    std::vector<std::string> ids;
  } kCases[] = {
      // Equal creation times keep ascending titles in both directions.
      {"created desc", {SortField::kCreated, SortDir::kDesc}, {"n", "ta", "u", "tb"}},
      {"created asc", {SortField::kCreated, SortDir::kAsc}, {"ta", "u", "tb", "n"}},
      // Without updated_at the creation time counts.
      {"updated desc", {SortField::kUpdated, SortDir::kDesc}, {"u", "n", "ta", "tb"}},
      // Without end_date the key is empty.
      {"completed asc", {SortField::kCompleted, SortDir::kAsc}, {"n", "tb", "u", "ta"}},
      {"completed desc", {SortField::kCompleted, SortDir::kDesc}, {"ta", "u", "n", "tb"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Ids(SortItems("project", rows, c.spec)), c.ids);
  }
}

TEST(SortItemsTest, CollectionsSortByTheirNewestContent) {
  // The collection is older than every loose note but holds the newest note.
  const std::vector<ItemRow> all = {
      Row("folder", "note_folder", "Рецепты", "2026-01-01T00:00:00.000Z"),
      In(Row("inner", "note_folder", "Супы", "2026-01-02T00:00:00.000Z"), "folder", "note_folder"),
      In(Row("newest", "note", "Борщ", "2026-06-01T00:00:00.000Z"), "inner", "note_folder"),
      Row("loose1", "note", "Список", "2026-03-01T00:00:00.000Z"),
      Row("loose2", "note", "Идеи", "2026-04-01T00:00:00.000Z"),
  };
  // The links are built from all rows, because top holds only folder, loose1 and loose2. The date
  // June 1 sits two levels down and has to pass through inner to reach folder, which then beats
  // April 1 and March 1.
  const auto children = ChildrenOf(all);
  const auto top = TopLevelRows(all);
  EXPECT_EQ(Ids(SortItems("note", top, {SortField::kCreated, SortDir::kDesc}, &children)),
            (std::vector<std::string>{"folder", "loose2", "loose1"}));
  // Without the children the collection has only its own date.
  EXPECT_EQ(Ids(SortItems("note", top, {SortField::kCreated, SortDir::kDesc})),
            (std::vector<std::string>{"loose2", "loose1", "folder"}));
  // Families that do not roll up keep their own keys.
  const std::vector<ItemRow> projects = {
      Row("p_old", "project", "A", "2026-01-01T00:00:00.000Z"),
      In(Row("p_new", "project", "B", "2026-06-01T00:00:00.000Z"), "p_old", "project"),
      Row("p_mid", "project", "C", "2026-03-01T00:00:00.000Z")};
  // If projects rolled up, p_old would take June 1 from p_new and lead. With its own January 1 it
  // falls behind p_mid's March 1.
  const auto project_children = ChildrenOf(projects);
  EXPECT_EQ(Ids(SortItems("project", TopLevelRows(projects), {SortField::kCreated, SortDir::kDesc},
                          &project_children)),
            (std::vector<std::string>{"p_mid", "p_old"}));
}

TEST(SortItemsTest, RolledUpKeysSurviveCyclesAndDeepNesting) {
  // No row has updated_at, so creation times count: f's May 1 reaches b directly and a through b,
  // ahead of c's March 1. No children are passed, so the links come from the rows' own parents.
  std::vector<ItemRow> rows = {
      In(Row("a", "folder", "A", "2026-01-01T00:00:00.000Z"), "b", "folder"),
      In(Row("b", "folder", "B", "2026-02-01T00:00:00.000Z"), "a", "folder"),
      In(Row("f", "file", "F", "2026-05-01T00:00:00.000Z"), "b", "folder"),
      Row("c", "folder", "C", "2026-03-01T00:00:00.000Z"),
  };
  // a and b hold each other and f: all three carry f's date and fall back to title order.
  EXPECT_EQ(Ids(SortItems("file", rows, {SortField::kUpdated, SortDir::kDesc})),
            (std::vector<std::string>{"a", "b", "f", "c"}));

  // A chain far deeper than any real nesting must not exhaust the stack.
  std::vector<ItemRow> chain;
  for (int i = 0; i < 100'000; ++i) {
    auto row = Row("n" + std::to_string(i), "note_folder", "x", "2026-01-01T00:00:00.000Z");
    if (i > 0) row.parents.push_back({.id = "n" + std::to_string(i - 1), .type = "note_folder"});
    chain.push_back(std::move(row));
  }
  // Must run before the next row is appended, while back() is still the deepest item. Otherwise
  // the chain would keep January 1 and "other" would lead.
  chain.back().created_at = "2026-09-09T00:00:00.000Z";
  chain.push_back(Row("other", "note", "y", "2026-05-01T00:00:00.000Z"));
  const auto sorted = SortItems("note", chain, {SortField::kCreated, SortDir::kDesc});
  // The whole chain rolls up to September 9 and shares the title "x", so n0 must also win a full
  // tie; it is first in the input and lowest by id.
  EXPECT_EQ(sorted.front().id, "n0");  // the root holds the newest item, 100 000 levels down
}

TEST(SortItemsTest, TaskUrgencyOrder) {
  struct Task {
    const char* id;
    json details;
    const char* created;
    std::optional<std::int64_t> due;  // what the due summary gives; stored fields never count
  };
  const char* kOld = "2026-01-01T00:00:00.000Z";
  const char* kNew = "2026-02-01T00:00:00.000Z";
  const Task tasks[] = {
      {"done_recent",
       {{"status", "done"}, {"completed_at", "2026-12-05T00:00:00.000Z"}},
       kOld,
       1'000},
      {"nodue_old", {{"status", "todo"}}, kOld, std::nullopt},
      {"due_late_hi", {{"priority", 3}}, kOld, 20'000},
      {"cancelled_old",
       {{"status", "cancelled"}, {"completed_at", "2026-12-01T00:00:00.000Z"}},
       kNew,
       std::nullopt},
      {"due_early", json::object(), kNew, 10'000},
      {"nodue_hi", {{"status", "in_progress"}, {"priority", 3}}, kOld, std::nullopt},
      // A stored due that is long past (a repeating task's first one) does not count.
      {"repeating", {{"due_at", "2020-01-01T09:00:00.000Z"}}, kOld, 15'000},
      {"due_same_hi", {{"priority", 4}}, kOld, 10'000},
      {"nodue_new", {{"priority", nullptr}, {"due_date", "2026-01-01"}}, kNew, std::nullopt},
      {"due_same_old", json::object(), kOld, 10'000},
      // A negative instant (before 1970) is a due like any other.
      {"due_long_ago", json::object(), kOld, -5},
  };
  std::vector<ItemRow> rows;
  // Matched to rows by index, so both vectors are filled in the same pass.
  std::vector<std::optional<std::int64_t>> dues;
  for (const Task& t : tasks) {
    rows.push_back(Row(t.id, "task", t.id, t.created));
    rows.back().details = t.details;
    dues.push_back(t.due);
  }
  // Unfinished tasks come first, by earliest due, then those without one. Three tasks tie at
  // 10'000: due_same_hi wins by priority 4, then the newer due_early precedes due_same_old.
  // Without a due, priority 3 leads and the newer creation follows; nodue_new's null priority and
  // stored due_date count for nothing. Finished tasks go last by latest completion, so done_recent
  // stays low despite its due of 1'000.
  EXPECT_EQ(Ids(SortItems("task", rows, {SortField::kUrgency, SortDir::kDesc}, nullptr, dues)),
            (std::vector<std::string>{"due_long_ago", "due_same_hi", "due_early", "due_same_old",
                                      "repeating", "due_late_hi", "nodue_hi", "nodue_new",
                                      "nodue_old", "done_recent", "cancelled_old"}));
  // "asc" reverses within unfinished and finished tasks; finished ones stay below.
  EXPECT_EQ(Ids(SortItems("task", rows, {SortField::kUrgency, SortDir::kAsc}, nullptr, dues)),
            (std::vector<std::string>{"nodue_old", "nodue_new", "nodue_hi", "due_late_hi",
                                      "repeating", "due_same_old", "due_early", "due_same_hi",
                                      "due_long_ago", "cancelled_old", "done_recent"}));
  // Row 0 is finished and row 1 is not, so the result is positive even ascending: done_recent goes
  // after nodue_old.
  EXPECT_GT(CompareTaskUrgency(rows[0], dues[0], rows[1], dues[1], SortDir::kAsc), 0);
}

TEST(SortItemsTest, DefaultsAndPreferences) {
  // Null preferences and an empty object both give the type's default. Field and direction are
  // resolved separately: a note sorted by name keeps the note's descending direction, not the
  // ascending one files use. An unknown field, a direction that is not a string and another type's
  // key leave the default in place.
  const struct {
    const char* type;
    json prefs;
    SortSpec spec;
  } kCases[] = {
      {"task", json::object(), {SortField::kUrgency, SortDir::kDesc}},
      {"note", json::object(), {SortField::kCreated, SortDir::kDesc}},
      {"list", nullptr, {SortField::kCreated, SortDir::kDesc}},
      {"place", json::object(), {SortField::kCreated, SortDir::kDesc}},
      {"mail", json::object(), {SortField::kCreated, SortDir::kDesc}},
      {"file", json::object(), {SortField::kName, SortDir::kAsc}},
      {"contact", json::object(), {SortField::kName, SortDir::kAsc}},
      {"event_folder", json::object(), {SortField::kName, SortDir::kAsc}},
      {"project",
       {{"project.sortField", "completed"}, {"project.sortDir", "desc"}},
       {SortField::kCompleted, SortDir::kDesc}},
      {"note", {{"note.sortField", "name"}}, {SortField::kName, SortDir::kDesc}},
      {"task",
       {{"task.sortField", "bogus"}, {"task.sortDir", 1}},
       {SortField::kUrgency, SortDir::kDesc}},
      {"task", {{"note.sortField", "name"}}, {SortField::kUrgency, SortDir::kDesc}},
      // A field the section does not offer is no choice of the user's.
      {"note", {{"note.sortField", "urgency"}}, {SortField::kCreated, SortDir::kDesc}},
      {"task", {{"task.sortField", "completed"}}, {SortField::kUrgency, SortDir::kDesc}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.prefs.dump());
    EXPECT_EQ(SortFromPrefs(c.type, c.prefs), c.spec);
  }
  EXPECT_EQ(SortFieldTextKey(SortField::kUpdated), "sec.sort.updated");
  const auto fields = [](std::string_view type) {
    const auto offered = SortFields(type);
    return std::vector<SortField>(offered.begin(), offered.end());
  };
  EXPECT_EQ(fields("task").front(), SortField::kUrgency);
  EXPECT_EQ(fields("project")[2], SortField::kCompleted);
  EXPECT_EQ(fields("space"),
            (std::vector<SortField>{SortField::kName, SortField::kCreated, SortField::kUpdated}));
}

}  // namespace
}  // namespace korvalen::model
