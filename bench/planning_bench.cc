// The task section of the engine over 10 000 tasks (2 000 repeating, 500 nested under another
// task): due summaries, urgency order and nesting with the summary cache warm (a list read again
// within the minute) and cold (a new minute or a new process), the facts written into the
// answer, and the overdue badge. Run with
// scripts/bench.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "korvalen/model/item_row.h"
#include "korvalen/model/sort_items.h"
#include "korvalen/tasks/task_listing.h"
#include "korvalen/time/due_summary.h"
#include "korvalen/time/instant.h"

namespace korvalen {
namespace {

using model::ItemRow;
using nlohmann::json;

constexpr int kTasks = 10'000;
constexpr int kRepeating = 2'000;
constexpr int kNested = 500;

std::string Id(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return text;
}

std::string Day(std::mt19937& rng) {
  char text[11];
  std::snprintf(text, sizeof text, "2026-%02d-%02d", 1 + static_cast<int>(rng() % 12),
                1 + static_cast<int>(rng() % 28));
  return text;
}

std::vector<ItemRow> Tasks() {
  std::mt19937 rng(21);
  static constexpr const char* kRules[] = {"FREQ=DAILY", "FREQ=WEEKLY;BYDAY=MO,TH",
                                           "FREQ=MONTHLY;INTERVAL=1", "FREQ=YEARLY"};
  std::vector<ItemRow> rows(kTasks);
  for (int i = 0; i < kTasks; ++i) {
    ItemRow& row = rows[i];
    row.id = Id(i);
    row.type = "task";
    row.title = "Task " + std::to_string(i);
    row.created_at = "2026-01-01T00:00:00.000Z";
    json details = {{"status", i % 7 == 0 ? "done" : "todo"}, {"priority", 1 + i % 3}};
    if (i % 2 == 0) {
      details["due_date"] = Day(rng);
    } else if (i % 3 == 0) {
      details["due_at"] = Day(rng) + "T09:00:00.000Z";
      details["timezone"] = "Europe/Berlin";
    }
    if (i < kRepeating) {
      details["due_date"] = Day(rng);
      details["rrule"] = kRules[i % 4];
      details["settled_until"] = "2026-11-01";
    }
    row.details = std::move(details);
    if (i >= kTasks - kNested) row.parents.push_back({.id = Id(i - kNested), .type = "task"});
  }
  return rows;
}

const time::Zone& Berlin() {
  static const time::Zone zone = time::Zone::Find("Europe/Berlin");
  return zone;
}

const time::Millis kNow = *time::ParseInstant("2026-12-18T10:00:00.000Z");

// What the engine adds to a listing of the task section: summaries, the urgency order, nesting.
// The listing's own rows are handed over fresh and its answer written out as for any section;
// copying, freeing and writing them is not counted.
void ShapeSection(benchmark::State& state, const std::vector<ItemRow>& listed,
                  time::DueSummaryCache& cache) {
  state.PauseTiming();
  std::vector<ItemRow> rows = listed;
  state.ResumeTiming();
  tasks::TaskFactsById facts = tasks::SummarizeTasks(rows, cache, kNow, Berlin());
  const auto dues = tasks::UrgencyDues(rows, facts);
  rows = model::SortItems("task", std::move(rows),
                          {model::SortField::kUrgency, model::SortDir::kDesc}, nullptr, dues);
  tasks::NestTasks(rows, facts);
  benchmark::DoNotOptimize(rows.data());
  state.PauseTiming();
  rows = {};
  facts = {};
  state.ResumeTiming();
}

void BM_TaskSectionWarm(benchmark::State& state) {
  const auto rows = Tasks();
  time::DueSummaryCache cache;
  for (const ItemRow& row : rows) cache.Summarize(row.details, kNow, Berlin());
  for (auto _ : state) ShapeSection(state, rows, cache);
}

void BM_TaskSectionCold(benchmark::State& state) {
  const auto rows = Tasks();
  for (auto _ : state) {
    time::DueSummaryCache cache;
    ShapeSection(state, rows, cache);
  }
}

// The section's facts written into the answer's rows (the rows themselves are written as for any
// section, not counted).
void BM_TaskFactsWritten(benchmark::State& state) {
  auto rows = Tasks();
  time::DueSummaryCache cache;
  tasks::TaskFactsById facts = tasks::SummarizeTasks(rows, cache, kNow, Berlin());
  tasks::NestTasks(rows, facts);
  const nlohmann::json written = rows;
  for (auto _ : state) {
    state.PauseTiming();
    nlohmann::json answer = written;
    state.ResumeTiming();
    tasks::WriteTaskFacts(answer, facts);
    state.PauseTiming();
    answer = {};
    state.ResumeTiming();
  }
}

void BM_OverdueBadgeWarm(benchmark::State& state) {
  json rows = json::array();
  for (const ItemRow& row : Tasks())
    rows.push_back({{"id", row.id}, {"type", row.type}, {"details", row.details}});
  time::DueSummaryCache cache;
  time::CountOverdueTasks(rows, {}, "", kNow, Berlin(), cache);
  for (auto _ : state) {
    benchmark::DoNotOptimize(time::CountOverdueTasks(rows, {}, "", kNow, Berlin(), cache));
  }
}

BENCHMARK(BM_TaskSectionWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaskSectionCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaskFactsWritten)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverdueBadgeWarm)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvalen
