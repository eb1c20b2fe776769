// sortItems over lists the size of a large account: tasks by urgency, notes by creation date (keys
// rolled up through note collections) and by name. One frame is 16 ms.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "korvalen/model/item_row.h"
#include "korvalen/model/sort_items.h"
#include "korvalen/model/timestamp.h"

namespace korvalen::model {
namespace {

const char* const kWords[] = {"отчёт",  "встреча", "Ёлка",   "список", "проект", "звонок",
                              "билеты", "ремонт",  "врач",   "отпуск", "налоги", "Report",
                              "идеи",   "покупки", "машина", "школа",  "сад",    "draft"};

std::string RandomTitle(std::mt19937& rng) {
  std::uniform_int_distribution<int> word(0, std::size(kWords) - 1);
  std::uniform_int_distribution<int> count(1, 4);
  std::string title;
  for (int i = count(rng); i > 0; --i) {
    if (!title.empty()) title += ' ';
    title += kWords[word(rng)];
  }
  title += ' ';
  title += std::to_string(rng() % 1000);
  return title;
}

std::string Id(char prefix, int number) {
  std::string id(1, prefix);
  id += std::to_string(number);
  return id;
}

std::string RandomInstant(std::mt19937& rng) {
  const Instant start = *ParseInstant("2023-01-01T00:00:00.000Z");
  std::uniform_int_distribution<std::int64_t> offset(0, 4LL * 365 * 86'400'000);
  return FormatInstant(start + std::chrono::milliseconds(offset(rng)));
}

std::vector<ItemRow> Tasks(int count) {
  std::mt19937 rng(7);
  const char* const kStatuses[] = {"todo", "todo", "todo", "in_progress", "done", "cancelled"};
  std::vector<ItemRow> rows(count);
  for (int i = 0; i < count; ++i) {
    auto& row = rows[i];
    row.id = Id('t', i);
    row.type = "task";
    row.title = RandomTitle(rng);
    row.created_at = RandomInstant(rng);
    const std::string_view status = kStatuses[rng() % std::size(kStatuses)];
    row.details["status"] = status;
    if (rng() % 2) row.details["due_at"] = RandomInstant(rng);
    if (rng() % 3 == 0) row.details["priority"] = static_cast<int>(rng() % 5);
    if (status == "done") row.details["completed_at"] = RandomInstant(rng);
  }
  return rows;
}

// Notes with one collection per 20 rows; two thirds of the notes sit in a collection, some
// collections in others.
std::vector<ItemRow> Notes(int count) {
  std::mt19937 rng(11);
  std::vector<ItemRow> rows(count);
  const int folders = std::max(1, count / 20);
  for (int i = 0; i < count; ++i) {
    auto& row = rows[i];
    const bool is_folder = i < folders;
    row.id = Id('n', i);
    row.type = is_folder ? "note_folder" : "note";
    row.title = RandomTitle(rng);
    row.created_at = RandomInstant(rng);
    row.updated_at = row.created_at;
    const bool nested = is_folder ? i > 0 && rng() % 4 == 0 : rng() % 3 != 0;
    const int parent =
        is_folder ? (i > 0 ? static_cast<int>(rng() % i) : 0) : static_cast<int>(rng() % folders);
    if (nested) row.parents.push_back({.id = Id('n', parent), .type = "note_folder"});
  }
  return rows;
}

void Run(benchmark::State& state, const std::vector<ItemRow>& rows, std::string_view type,
         SortSpec spec, std::span<const std::optional<std::int64_t>> dues = {}) {
  for (auto _ : state) {
    state.PauseTiming();  // a listing hands over fresh rows; their copy is not the sort's cost
    auto copy = rows;
    state.ResumeTiming();
    auto sorted = SortItems(type, std::move(copy), spec, nullptr, dues);
    benchmark::DoNotOptimize(sorted.data());
    state.PauseTiming();
    sorted = {};  // freeing the rows is not the sort's cost either
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * rows.size());
}

void BM_TasksByUrgency(benchmark::State& state) {
  const auto rows = Tasks(static_cast<int>(state.range(0)));
  // The listing hands the sort each task's summary due; a random one stands in for it here.
  std::mt19937 rng(5);
  std::vector<std::optional<std::int64_t>> dues;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    dues.push_back(rng() % 2 ? std::optional<std::int64_t>(1'700'000'000'000 + rng() % 100'000'000)
                             : std::nullopt);
  }
  Run(state, rows, "task", {SortField::kUrgency, SortDir::kDesc}, dues);
}

void BM_NotesByCreatedRolledUp(benchmark::State& state) {
  const auto rows = Notes(static_cast<int>(state.range(0)));
  Run(state, rows, "note", {SortField::kCreated, SortDir::kDesc});
}

void BM_NotesByName(benchmark::State& state) {
  const auto rows = Notes(static_cast<int>(state.range(0)));
  Run(state, rows, "note", {SortField::kName, SortDir::kAsc});
}

BENCHMARK(BM_TasksByUrgency)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotesByCreatedRolledUp)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotesByName)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvalen::model
