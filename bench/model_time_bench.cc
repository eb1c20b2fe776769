// Due summaries of many repeating tasks (every list row, the sort and the badge ask for one) and
// the expansion of many repeating events over the calendar's windows.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvalen/time/due_summary.h"
#include "korvalen/time/event_expansion.h"
#include "korvalen/time/rrule.h"

namespace korvalen::time {
namespace {

using nlohmann::json;

const Millis kNow = *ParseInstant("2026-12-16T10:30:00Z");
const char* const kRules[] = {
    "FREQ=DAILY",   "FREQ=WEEKLY", "FREQ=WEEKLY;BYDAY=MO,WE,FR", "FREQ=WEEKLY;INTERVAL=2",
    "FREQ=MONTHLY", "FREQ=YEARLY", "FREQ=MONTHLY;BYDAY=1MO",     "FREQ=DAILY;COUNT=30",
};
const char* const kZones[] = {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                              "Asia/Kathmandu"};

// Repeating tasks as people keep them: due within half a year of now, half of them timed, most
// settled up to about a week ago, some with closed occurrences. No two share a state.
std::vector<json> RepeatingTasks(int count) {
  std::vector<json> tasks;
  for (int i = 0; i < count; ++i) {
    const Millis due = kNow + (i % 365 - 182) * kDay + (i % 7) * kHour + i * kMinute;
    json task = {{"status", "todo"}, {"rrule", kRules[i % 8]}};
    if (i % 2 == 0) {
      task["due_at"] = FormatInstant(due);
      task["timezone"] = kZones[i % 4];
    } else {
      task["due_date"] = FormatDay(due);
    }
    if (i % 3 != 0) task["settled_until"] = FormatDay(kNow - (i % 10) * kDay);
    if (i % 5 == 0) {
      task["occurrences"] =
          json::array({{{"original_date", FormatDay(kNow - 2 * kDay)}, {"status", "done"}}});
    }
    tasks.push_back(std::move(task));
  }
  return tasks;
}

const Zone& Device() {
  static const Zone device = Zone::Find("Europe/Berlin");
  return device;
}

void BM_SummarizeDueCold(benchmark::State& state) {
  const std::vector<json> tasks = RepeatingTasks(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    ForgetEvaluatedRules();  // cold: no series walked before either
    state.ResumeTiming();
    DueSummaryCache cache;
    for (const json& task : tasks) benchmark::DoNotOptimize(cache.Summarize(task, kNow, Device()));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SummarizeDueCold)->Arg(10000)->Unit(benchmark::kMillisecond);

// Warm: every task's state is in the cache. The default capacity (2000 states) cannot hold 10 000
// tasks, so this uses one that can; the case below shows the default's behaviour.
void BM_SummarizeDueWarm(benchmark::State& state) {
  const std::vector<json> tasks = RepeatingTasks(static_cast<int>(state.range(0)));
  DueSummaryCache cache(2 * tasks.size());
  for (const json& task : tasks) cache.Summarize(task, kNow, Device());
  for (auto _ : state) {
    for (const json& task : tasks) benchmark::DoNotOptimize(cache.Summarize(task, kNow, Device()));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SummarizeDueWarm)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SummarizeDueDefaultCapacity(benchmark::State& state) {
  const std::vector<json> tasks = RepeatingTasks(static_cast<int>(state.range(0)));
  DueSummaryCache cache;
  for (const json& task : tasks) cache.Summarize(task, kNow, Device());
  for (auto _ : state) {
    for (const json& task : tasks) benchmark::DoNotOptimize(cache.Summarize(task, kNow, Device()));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SummarizeDueDefaultCapacity)->Arg(10000)->Unit(benchmark::kMillisecond);

// Repeating events begun within the last year: timed ones in several zones, all-day ones, some
// split into two rules, some with exceptions.
json RepeatingEvents(int count) {
  json events = json::array();
  for (int i = 0; i < count; ++i) {
    const Millis start = kNow - (i % 365) * kDay + (i % 9) * kHour;
    json details = {{"rrule", kRules[i % 8]}};
    if (i % 4 == 3) {
      details["is_all_day"] = true;
      details["start_date"] = FormatDay(start);
      details["end_date"] = FormatDay(start + (i % 3) * kDay);
    } else {
      details["starts_at"] = FormatInstant(start);
      details["ends_at"] = FormatInstant(start + kHour);
      details["timezone"] = kZones[i % 4];
    }
    if (i % 10 == 0) {
      details["exceptions"] = json::array(
          {{{"day", FormatDay(kNow + 3 * kDay)}, {"cancelled", true}},
           {{"day", FormatDay(kNow + 10 * kDay)}, {"cancelled", false}, {"title", "Moved"}}});
    }
    if (i % 10 == 5 && i % 4 != 3) {
      details["rules"] = json::array({{{"id", "a"},
                                       {"from_day", FormatDay(start)},
                                       {"starts_at", FormatInstant(start)},
                                       {"rrule", kRules[i % 8]}},
                                      {{"id", "b"},
                                       {"from_day", FormatDay(kNow)},
                                       {"starts_at", FormatInstant(kNow + 2 * kHour)},
                                       {"rrule", "FREQ=WEEKLY"}}});
    }
    events.push_back(
        {{"id", "event-" + std::to_string(i)}, {"title", "Event"}, {"details", details}});
  }
  return events;
}

// Cold: no series has been walked before, as on the first draw after start.
void BM_ExpandEventsCold(benchmark::State& state) {
  const json events = RepeatingEvents(1000);
  const Millis from = *ParseInstant("2026-12-01T00:00:00Z");
  const Millis to = from + state.range(0) * kDay - 1;
  std::size_t occurrences = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ForgetEvaluatedRules();
    state.ResumeTiming();
    const auto expanded = ExpandEvents(events, from, to, {}, Device());
    occurrences = expanded.size();
    benchmark::DoNotOptimize(expanded.data());
  }
  state.counters["occurrences"] = static_cast<double>(occurrences);
}
BENCHMARK(BM_ExpandEventsCold)->Arg(31)->Arg(365)->Unit(benchmark::kMillisecond);

// Warm: the same window again, as every redraw of the calendar and the list asks.
void BM_ExpandEventsWarm(benchmark::State& state) {
  const json events = RepeatingEvents(1000);
  const Millis from = *ParseInstant("2026-12-01T00:00:00Z");
  const Millis to = from + state.range(0) * kDay - 1;
  ForgetEvaluatedRules();
  benchmark::DoNotOptimize(ExpandEvents(events, from, to, {}, Device()).data());
  std::size_t occurrences = 0;
  for (auto _ : state) {
    const auto expanded = ExpandEvents(events, from, to, {}, Device());
    occurrences = expanded.size();
    benchmark::DoNotOptimize(expanded.data());
  }
  state.counters["occurrences"] = static_cast<double>(occurrences);
}
BENCHMARK(BM_ExpandEventsWarm)->Arg(31)->Arg(365)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvalen::time
