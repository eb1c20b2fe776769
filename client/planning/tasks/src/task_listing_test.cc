#include "korvalen/tasks/task_listing.h"

#include <gtest/gtest.h>

#include "korvalen/model/sort_items.h"
#include "korvalen/time/instant.h"

namespace korvalen::tasks {
namespace {

using model::ItemRow;
using nlohmann::json;

ItemRow Task(std::string id, json details, std::string created = "2026-01-01T00:00:00.000Z") {
  ItemRow row;
  row.id = std::move(id);
  row.type = "task";
  row.title = row.id;
  row.created_at = std::move(created);
  row.details = std::move(details);
  return row;
}

std::vector<std::string> Ids(const std::vector<ItemRow>& rows) {
  std::vector<std::string> ids;
  for (const auto& row : rows) ids.push_back(row.id);
  return ids;
}

time::Millis At(const char* instant) {
  return *time::ParseInstant(instant);
}

std::vector<ItemRow> SortedByUrgency(std::vector<ItemRow> rows, time::Millis now,
                                     const time::Zone& device, model::SortDir dir) {
  time::DueSummaryCache cache;
  const TaskFactsById facts = SummarizeTasks(rows, cache, now, device);
  const auto dues = UrgencyDues(rows, facts);
  return model::SortItems("task", std::move(rows), {model::SortField::kUrgency, dir}, nullptr,
                          dues);
}

// One day in a zone east of UTC: a date-only task due today sorts by its local midnight (the
// evening before in UTC), a repeating task by its first missed or next occurrence rather than its
// stored first due, and a task whose rule cannot be read has no due at all.
TEST(TaskListingTest, UrgencyComparesDueSummaries) {
  const time::Zone tokyo = time::Zone::Find("Asia/Tokyo");
  const time::Millis now = At("2026-03-10T03:00:00.000Z");  // 12:00 in Tokyo
  const std::vector<ItemRow> rows = {
      Task("no_due", json::object()),
      Task("timed_today_noon",
           {{"due_at", "2026-03-10T04:00:00.000Z"}, {"timezone", "Asia/Tokyo"}}),
      Task("day_today", {{"due_date", "2026-03-10"}}),
      // Daily since January, every day closed up to today: its due is today 09:00 Tokyo.
      Task("daily", {{"due_at", "2026-01-01T00:00:00.000Z"},
                     {"timezone", "Asia/Tokyo"},
                     {"rrule", "FREQ=DAILY"},
                     {"settled_until", "2026-03-10"}}),
      Task("unreadable_rule", {{"due_date", "2026-03-01"}, {"rrule", "FREQ=NEVER"}}),
      Task("closed", {{"status", "done"}, {"due_date", "2026-03-01"}}),
  };
  EXPECT_EQ(Ids(SortedByUrgency(rows, now, tokyo, model::SortDir::kDesc)),
            (std::vector<std::string>{"day_today", "daily", "timed_today_noon", "no_due",
                                      "unreadable_rule", "closed"}));
  // "asc" reverses the open tasks and keeps the closed one last.
  EXPECT_EQ(Ids(SortedByUrgency(rows, now, tokyo, model::SortDir::kAsc)),
            (std::vector<std::string>{"no_due", "unreadable_rule", "timed_today_noon", "daily",
                                      "day_today", "closed"}));
}

TEST(TaskListingTest, FiltersAndAlert) {
  const time::Zone utc = time::Zone::Utc();
  const time::Millis now = At("2026-06-15T12:00:00.000Z");
  std::vector<ItemRow> rows = {
      Task("months_overdue", {{"due_date", "2026-01-02"}}),
      Task("in_two_days", {{"due_at", "2026-06-17T12:00:00.000Z"}, {"timezone", "UTC"}}),
      Task("in_a_week", {{"due_date", "2026-06-22"}, {"priority", 3}}),
      Task("closed_overdue",
           {{"status", "cancelled"}, {"due_date", "2026-01-02"}, {"priority", 3}}),
      Task("no_due_high", {{"priority", 3}}),
  };
  ItemRow note;
  note.id = "a_note";
  note.type = "note";
  rows.push_back(note);
  time::DueSummaryCache cache;
  const TaskFactsById facts = SummarizeTasks(rows, cache, now, utc);
  EXPECT_TRUE(TaskAlert(rows, facts, now, utc));

  const struct {
    TaskFilter filter;
    std::vector<std::string> kept;
  } cases[] = {
      {TaskFilter::kBurning, {"months_overdue", "in_two_days", "a_note"}},
      {TaskFilter::kImportant, {"in_a_week", "no_due_high", "a_note"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.filter));
    auto kept = rows;
    FilterTasks(kept, facts, c.filter, now);
    EXPECT_EQ(Ids(kept), c.kept);
  }

  std::vector<ItemRow> calm = {rows[1], rows[3]};
  EXPECT_FALSE(TaskAlert(calm, facts, now, utc));
  EXPECT_EQ(ParseTaskFilter("soon"), std::nullopt);
}

TEST(TaskListingTest, SubtasksNestUnderListedParentsWithoutLoops) {
  const auto child_of = [](ItemRow row, std::vector<std::pair<std::string, std::string>> parents) {
    for (auto& [id, type] : parents) row.parents.push_back({.id = id, .type = type});
    return row;
  };
  ItemRow project;
  project.id = "project";
  project.type = "project";
  std::vector<ItemRow> rows = {
      Task("a", json::object()),
      child_of(Task("a1", json::object()), {{"a", "task"}, {"project", "project"}}),
      project,
      child_of(Task("b", json::object()), {{"unlisted", "task"}}),
      child_of(Task("a1x", json::object()), {{"a1", "task"}}),
      // x and y belong to each other: the second nesting would close a loop.
      child_of(Task("x", json::object()), {{"y", "task"}}),
      child_of(Task("y", json::object()), {{"x", "task"}}),
      child_of(Task("a2", json::object()), {{"a", "task"}}),
  };
  TaskFactsById facts;
  NestTasks(rows, facts);
  // Tasks fill the places tasks held, in tree order; the project keeps its place.
  EXPECT_EQ(Ids(rows),
            (std::vector<std::string>{"a", "a1", "project", "a1x", "a2", "b", "y", "x"}));
  json written = rows;
  WriteTaskFacts(written, facts);
  const auto nest = [&](const std::string& id) {
    for (const auto& row : written) {
      if (row["id"] == id) return row["nest"];
    }
    return json();
  };
  EXPECT_EQ(nest("a"), (json{{"parent", nullptr}, {"depth", 0}, {"children", 2}}));
  EXPECT_EQ(nest("a1x"), (json{{"parent", "a1"}, {"depth", 2}, {"children", 0}}));
  EXPECT_EQ(nest("x"), (json{{"parent", "y"}, {"depth", 1}, {"children", 0}}));
  EXPECT_EQ(nest("y")["depth"], 0);
  EXPECT_EQ(nest("b")["parent"], nullptr);
  EXPECT_EQ(written[1]["parentCounts"], (json{{"task", 1}, {"project", 1}, {"space", 0}}));
  EXPECT_FALSE(written[2].contains("nest")) << "the project is no task";
}

}  // namespace
}  // namespace korvalen::tasks
