// The task section of the engine over 10 000 tasks (2 000 repeating, 500 nested under another
// task): due summaries, urgency order and nesting with the summary cache warm (a list read again
// within the minute) and cold (a new minute or a new process), the facts written into the
// answer, and the overdue badge. The events section over 1 000 events and 500 deadlines: a month
// grid drawn over new data (cold) and again over the same data (warm), the two-year list, and the
// work a drop does before its change is queued (the call and its effect on the event). Run with
// scripts/bench.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "korvalen/events/event_entries.h"
#include "korvalen/events/event_moves.h"
#include "korvalen/model/item_row.h"
#include "korvalen/model/sort_items.h"
#include "korvalen/tasks/task_listing.h"
#include "korvalen/time/due_summary.h"
#include "korvalen/time/instant.h"
#include "korvalen/time/planning_effects.h"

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

constexpr int kEvents = 1'000;
constexpr int kDeadlines = 500;

// 1 000 events as a busy personal calendar holds them, around December 2026: 850 one-off
// meetings and days, 100 weekly meetings in Berlin, 20 daily all-day series (every third day),
// 20 monthly ones with a cancelled occurrence, 10 yearly ones; and 500 open tasks due that month.
std::vector<ItemRow> Calendar() {
  std::mt19937 rng(42);
  std::vector<ItemRow> rows;
  const auto hour = [&] { return 7 + static_cast<int>(rng() % 12); };
  for (int i = 0; i < kEvents; ++i) {
    ItemRow row;
    row.id = Id(100'000 + i);
    row.type = "event";
    row.title = "Event " + std::to_string(i);
    row.my_level = model::AccessLevel::kOwner;
    row.created_at = "2026-01-01T00:00:00.000Z";
    char start[32];
    std::snprintf(start, sizeof start, "%s-%02dT%02d:00:00.000Z",
                  i % 4 == 0 ? "2027-01" : (i % 2 == 0 ? "2026-11" : "2026-12"),
                  1 + static_cast<int>(rng() % 28), hour());
    const std::string ends = time::FormatInstant(*time::ParseInstant(start) + time::kHour);
    const std::string day(start, 10);
    json details = {{"starts_at", start}, {"ends_at", ends}, {"timezone", "Europe/Berlin"}};
    if (i < 100) {
      details["rrule"] = "FREQ=WEEKLY";
    } else if (i < 120) {
      details = {{"is_all_day", true}, {"start_date", day}, {"end_date", day},
                 {"rrule", "FREQ=DAILY;INTERVAL=3"}};
    } else if (i < 140) {
      details["rrule"] = "FREQ=MONTHLY";
      details["exceptions"] = {{{"original_start", start}, {"cancelled", true}}};
    } else if (i < 150) {
      details["rrule"] = "FREQ=YEARLY";
    } else if (i % 9 == 0) {
      details = {{"is_all_day", true}, {"start_date", day}, {"end_date", day}};
    }
    row.details = std::move(details);
    if (i % 3 == 0) row.parents.push_back({.id = Id(1), .type = "event_folder"});
    rows.push_back(std::move(row));
  }
  for (int i = 0; i < kDeadlines; ++i) {
    ItemRow row;
    row.id = Id(200'000 + i);
    row.type = "task";
    row.title = "Deadline " + std::to_string(i);
    row.my_level = model::AccessLevel::kOwner;
    char day[11];
    std::snprintf(day, sizeof day, "2026-12-%02d", 1 + static_cast<int>(rng() % 31));
    row.details = {{"status", "todo"}, {"due_date", day}};
    if (i % 2 == 0) {
      row.details = {{"status", "todo"},
                     {"due_at", std::string(day) + "T15:00:00.000Z"},
                     {"timezone", "Europe/Berlin"}};
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

events::Viewpoint Viewer() {
  return {kNow, Berlin(), Berlin()};
}

// The month grid of December 2026 (six weeks drawn), as events.grid answers it.
void DrawMonth(const std::vector<ItemRow>& rows, events::EventExpansions& expansions,
               std::uint64_t generation, time::DueSummaryCache& cache) {
  const time::Millis from = *time::ParseInstant("2026-11-29T23:00:00Z");
  const time::Millis to = *time::ParseInstant("2027-01-10T23:00:00Z");
  const events::EventSet& set = expansions.Events(generation, rows);
  const auto occurrences =
      expansions.Expand(generation, set, from, to, events::GridExpandOptions(), Berlin());
  benchmark::DoNotOptimize(
      events::GridEntries(set, *occurrences, rows, {Id(1)}, from, to, Viewer(), cache));
}

void BM_MonthGridCold(benchmark::State& state) {
  const auto rows = Calendar();
  events::EventExpansions expansions;
  std::uint64_t generation = 1;
  for (auto _ : state) {
    time::DueSummaryCache cache;
    DrawMonth(rows, expansions, ++generation, cache);
  }
}

void BM_MonthGridWarm(benchmark::State& state) {
  const auto rows = Calendar();
  events::EventExpansions expansions;
  time::DueSummaryCache cache;
  DrawMonth(rows, expansions, 1, cache);
  for (auto _ : state) DrawMonth(rows, expansions, 1, cache);
}

void BM_TwoYearList(benchmark::State& state) {
  const auto rows = Calendar();
  for (auto _ : state) {
    time::DueSummaryCache cache;
    const events::EventSet set = events::CollectEvents(rows);
    const events::ListWindow window = events::ListWindowOf(set, false, Viewer());
    const auto occurrences = time::ExpandEvents(set.rows, window.from, window.to,
                                                events::ListExpandOptions(false), Berlin());
    benchmark::DoNotOptimize(
        events::ListEntries(set, occurrences, rows, {}, window, Viewer(), cache));
  }
}

// A drop of one occurrence of a weekly meeting, up to the change the outbox queues: the call's
// arguments and their effect on the event's details. Reports the 99th percentile.
void BM_DropQueued(benchmark::State& state) {
  const auto rows = Calendar();
  const ItemRow& meeting = rows[2];  // weekly
  const std::string start = meeting.details["starts_at"];
  std::vector<double> micros;
  for (auto _ : state) {
    const auto began = std::chrono::steady_clock::now();
    const auto occ = events::ParseOccurrenceKey(meeting.id, meeting.id + "#" + start,
                                                meeting.details, Berlin());
    const time::Millis to = *time::ParseInstant(start) + 2 * time::kHour;
    const events::ProcedureCall call = events::SetInstanceCall(
        *occ, events::PickedTimes{to, to + time::kHour}, std::nullopt, std::nullopt, Berlin());
    benchmark::DoNotOptimize(time::ApplyPlanningEffect(call.fn, call.args, meeting.details,
                                                       "2026-12-18T10:00:00.000Z"));
    micros.push_back(std::chrono::duration<double, std::micro>(
                         std::chrono::steady_clock::now() - began)
                         .count());
  }
  std::sort(micros.begin(), micros.end());
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

BENCHMARK(BM_MonthGridCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthGridWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoYearList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DropQueued)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TaskSectionWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaskSectionCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaskFactsWritten)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverdueBadgeWarm)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvalen
