#include "korvalen/time/rrule.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include <libical/ical.h>

namespace korvalen::time {
namespace {

std::optional<icalrecurrencetype> ParseRecurrence(std::string_view rrule) {
  if (rrule.size() >= 6) {
    std::string prefix(rrule.substr(0, 6));
    std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    if (prefix == "RRULE:") rrule.remove_prefix(6);
  }
  if (rrule.empty()) return std::nullopt;
  const std::string text(rrule);
  const icalrecurrencetype recurrence = icalrecurrencetype_from_string(text.c_str());
  if (recurrence.freq == ICAL_NO_RECURRENCE) return std::nullopt;
  return recurrence;
}

icaltimetype ToIcal(Millis floating) {
  const CivilTime c = ToCivil(floating);
  icaltimetype t = icaltime_null_time();
  t.year = c.year;
  t.month = c.month;
  t.day = c.day;
  t.hour = c.hour;
  t.minute = c.minute;
  t.second = c.second;
  t.is_date = 0;
  t.zone = nullptr;  // floating: the rule is evaluated on the wall clock
  return t;
}

Millis FromIcal(const icaltimetype& t) {
  return FromCivil({t.year, t.month, t.day, t.hour, t.minute, t.second, 0});
}

std::string Upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  return out;
}

// RFC 5545 caps years at four digits; libical gives up well before that, so later windows are cut.
constexpr int kLastYear = 9999;

// A rule that can match at all comes back within a few decades: the longest silence of one
// that does is a 29th of February on a given weekday, 40 years apart (times its interval). A rule
// silent for longer than this is taken as one that never matches again; libical gives each step
// a full calendar computation, so the walk to the window's end is what this saves.
constexpr int kSilentYears = 50;

// Most steps one walk takes. Rules that must walk from their first occurrence (COUNT, sub-daily
// frequencies) to a window far later would otherwise run for minutes (a rule repeating every
// second, years back) and freeze whoever views it; a walk cut here gives what it found.
constexpr int kMaxWalkSteps = 200'000;

// The occurrences of `recurrence` from `first` within [from, to], at most `cap`. The iterator
// stops at the window's end, so the walk never goes beyond it.
std::vector<Millis> Walk(icalrecurrencetype recurrence, Millis first, Millis from, Millis to,
                         std::size_t cap) {
  std::vector<Millis> results;
  if (ToCivil(to).year <= kLastYear) {
    // The iterator stops at UNTIL; without this a rule that rarely or never matches would be
    // walked to libical's last year whatever the window.
    const icaltimetype window_end = ToIcal(to);
    if (icaltime_is_null_time(recurrence.until) ||
        icaltime_compare(window_end, recurrence.until) < 0) {
      recurrence.until = window_end;
    }
  }
  icalrecur_iterator* iterator = icalrecur_iterator_new(recurrence, ToIcal(first));
  if (iterator == nullptr) return results;
  // Skipping ahead saves enumerating a long history. A COUNT must count from the first, and
  // libical loses the phase of sub-daily intervals when it skips, so those walk from the first.
  if (recurrence.count == 0 && recurrence.freq >= ICAL_DAILY_RECURRENCE && from > first &&
      ToCivil(from).year <= kLastYear) {
    icalrecur_iterator_set_start(iterator, ToIcal(from));
  }
  for (int step = 0; results.size() < cap && step < kMaxWalkSteps; ++step) {
    const icaltimetype next = icalrecur_iterator_next(iterator);
    if (icaltime_is_null_time(next)) break;
    const Millis value = FromIcal(next);
    if (value > to) break;
    if (value >= from) results.push_back(value);
  }
  icalrecur_iterator_free(iterator);
  return results;
}

// False when the rule stays silent for kSilentYears (times its interval) from `from` on; true
// when it matches within them, or when they reach beyond `to` (the window's own walk is then no
// longer than this one).
bool MatchesSoon(const icalrecurrencetype& recurrence, Millis first, Millis from, Millis to) {
  CivilTime silence_end = ToCivil(from);
  silence_end.year += kSilentYears * std::max<short>(1, recurrence.interval);
  if (silence_end.year > kLastYear || FromCivil(silence_end) >= to) return true;
  return !Walk(recurrence, first, from, FromCivil(silence_end), 1).empty();
}

// libical's walk over the window; every call pays for the iterator and its calendar.
std::optional<std::vector<Millis>> WalkRule(std::string_view rrule, Millis first, Millis from,
                                            Millis to, std::size_t cap) {
  const auto recurrence = ParseRecurrence(rrule);
  if (!recurrence) return std::nullopt;
  const CivilTime first_civil = ToCivil(first);
  if (first_civil.year < 1 || first_civil.year > kLastYear) return std::nullopt;
  // Every occurrence is at or after the first; an empty window has nothing to walk.
  if (first > to || from > to) return std::vector<Millis>();
  // A rule that never matches (the 31st of February) would be walked step by step to the end
  // of a long window.
  if (!MonthDaysCanMatch(rrule) || !MatchesSoon(*recurrence, first, std::max(from, first), to)) {
    return std::vector<Millis>();
  }
  return Walk(*recurrence, first, from, to, cap);
}

// The occurrences of a series (rule and first occurrence) over the last few windows asked for.
// Lists, grids and cards expand the same series over and over, mostly over the same or nested
// windows, and every step of libical's iterator costs a full calendar computation. The values
// depend on nothing but the rule text and the floating first occurrence, so any zone shares them.
class SeriesCache {
 public:
  static SeriesCache& Instance() {
    static SeriesCache* cache = new SeriesCache();  // lives as long as the process
    return *cache;
  }

  // The occurrences in [from, to], at most `cap`, when a remembered window covers them.
  std::optional<std::vector<Millis>> Find(const std::string& key, Millis from, Millis to,
                                          std::size_t cap) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    std::vector<Window>& windows = it->second;
    for (auto window = windows.begin(); window != windows.end(); ++window) {
      const auto begin = std::lower_bound(window->values.begin(), window->values.end(), from);
      const auto end = std::upper_bound(begin, window->values.end(), to);
      const auto count = end - begin;
      // Inside the window, or cut short by the cap before its uncovered end.
      if (from < window->from || (to > window->to && count < static_cast<std::ptrdiff_t>(cap))) {
        continue;
      }
      std::vector<Millis> found(begin, begin + std::min(count, static_cast<std::ptrdiff_t>(cap)));
      std::rotate(windows.begin(), window, window + 1);  // most recently used first
      return found;
    }
    return std::nullopt;
  }

  // Remembers the walk of [from, to] that gave `values` under `cap`.
  void Store(std::string key, Millis from, Millis to, std::size_t cap,
             const std::vector<Millis>& values) {
    if (values.size() > kMaxValuesPerWindow) return;
    // A walk cut by the cap is complete only up to its last value.
    const Millis covered_to = values.size() >= cap && !values.empty() ? values.back() : to;
    std::lock_guard lock(mutex_);
    if (entries_.size() >= kMaxEntries || held_values_ + values.size() > kMaxValues) {
      entries_.clear();
      held_values_ = 0;
    }
    std::vector<Window>& windows = entries_[std::move(key)];
    if (windows.size() == kWindowsPerSeries) {
      held_values_ -= windows.back().values.size();
      windows.pop_back();
    }
    windows.insert(windows.begin(), Window{from, covered_to, values});
    held_values_ += values.size();
  }

  void Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    held_values_ = 0;
  }

 private:
  // Bounds that keep the cache under about 20 MiB with keys of at most kMaxCachedRuleBytes;
  // when one is reached it starts over.
  static constexpr std::size_t kMaxEntries = 20000;
  static constexpr std::size_t kMaxValues = 1'000'000;
  static constexpr std::size_t kMaxValuesPerWindow = 20000;
  // The list, the grid and a card can show one series over different windows at once; each
  // keeps its own instead of pushing the others out.
  static constexpr std::size_t kWindowsPerSeries = 4;

  struct Window {
    Millis from = 0;
    Millis to = 0;  // every occurrence in [from, to] is in `values`
    std::vector<Millis> values;
  };

  std::mutex mutex_;
  std::unordered_map<std::string, std::vector<Window>> entries_;  // per series
  std::size_t held_values_ = 0;
};

constexpr std::size_t kMaxCachedRuleBytes = 512;

std::string SeriesKey(std::string_view rrule, Millis first) {
  std::string key(rrule);
  key += '\0';
  key.append(reinterpret_cast<const char*>(&first), sizeof first);
  return key;
}

// The integers of a comma-separated rule part ("1,-1,+15"); nullopt when one is not a number.
std::optional<std::vector<int>> RuleNumbers(std::string_view list) {
  std::vector<int> numbers;
  while (!list.empty()) {
    const std::size_t end = std::min(list.find(','), list.size());
    std::string_view item = list.substr(0, end);
    list.remove_prefix(std::min(end + 1, list.size()));
    if (item.starts_with('+')) item.remove_prefix(1);
    int value = 0;
    const auto [rest, error] = std::from_chars(item.data(), item.data() + item.size(), value);
    if (error != std::errc() || rest != item.data() + item.size()) return std::nullopt;
    numbers.push_back(value);
  }
  return numbers;
}

}  // namespace

bool IsAcceptedRepeatRule(std::string_view rrule, std::size_t max_length) {
  static constexpr std::string_view kFrequencies[] = {"DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
  if (rrule.size() > max_length || !IsParsableRule(rrule)) return false;
  const auto frequency = RulePart(rrule, "FREQ");
  return frequency &&
         std::find(std::begin(kFrequencies), std::end(kFrequencies), *frequency) !=
             std::end(kFrequencies) &&
         MonthDaysCanMatch(rrule);
}

bool MonthDaysCanMatch(std::string_view rrule) {
  const auto month_days = RulePart(rrule, "BYMONTHDAY");
  if (!month_days) return true;
  const auto days = RuleNumbers(*month_days);
  std::optional<std::vector<int>> months = std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  if (const auto by_month = RulePart(rrule, "BYMONTH")) months = RuleNumbers(*by_month);
  if (!days || !months) return true;  // left to the parser
  return std::any_of(days->begin(), days->end(), [&](int day) {
    return std::any_of(months->begin(), months->end(), [&](int month) {
      return month >= 1 && month <= 12 && day != 0 && std::abs(day) <= DaysInMonth(2000, month);
    });
  });
}

std::optional<std::vector<Millis>> EvaluateRule(std::string_view rrule, Millis first, Millis from,
                                                Millis to, std::size_t cap) {
  if (cap == 0 || first > to || from > to) return WalkRule(rrule, first, from, to, cap);
  // Rule texts come from outside; only ones of a sane length are kept, so the cache stays small.
  if (rrule.size() > kMaxCachedRuleBytes) return WalkRule(rrule, first, from, to, cap);
  std::string key = SeriesKey(rrule, first);
  SeriesCache& cache = SeriesCache::Instance();
  if (auto found = cache.Find(key, from, to, cap)) return found;
  auto walked = WalkRule(rrule, first, from, to, cap);
  if (walked) cache.Store(std::move(key), from, to, cap, *walked);
  return walked;
}

void ForgetEvaluatedRules() {
  SeriesCache::Instance().Clear();
}

bool IsParsableRule(std::string_view rrule) {
  return ParseRecurrence(rrule).has_value();
}

RuleParts SplitRule(std::string_view rrule) {
  if (rrule.size() >= 6 && Upper(rrule.substr(0, 6)) == "RRULE:") rrule.remove_prefix(6);
  RuleParts parts;
  while (!rrule.empty()) {
    const std::size_t end = std::min(rrule.find(';'), rrule.size());
    const std::string_view segment = rrule.substr(0, end);
    rrule.remove_prefix(std::min(end + 1, rrule.size()));
    if (segment.empty()) continue;
    const std::size_t equals = segment.find('=');
    if (equals == std::string_view::npos) {
      parts.emplace_back(Upper(segment), "");
    } else {
      parts.emplace_back(Upper(segment.substr(0, equals)), std::string(segment.substr(equals + 1)));
    }
  }
  return parts;
}

std::string JoinRule(const RuleParts& parts) {
  std::string out;
  for (const auto& [key, value] : parts) {
    if (!out.empty()) out += ';';
    out += key;
    out += '=';
    out += value;
  }
  return out;
}

std::optional<std::string> RulePart(std::string_view rrule, std::string_view key) {
  for (auto& [name, value] : SplitRule(rrule)) {
    if (name == key) return std::move(value);
  }
  return std::nullopt;
}

std::string WithoutRuleParts(std::string_view rrule, const std::vector<std::string_view>& keys) {
  RuleParts parts = SplitRule(rrule);
  std::erase_if(parts, [&](const auto& part) {
    return std::find(keys.begin(), keys.end(), part.first) != keys.end();
  });
  return JoinRule(parts);
}

std::string WithRulePart(std::string_view rrule, std::string_view key, std::string_view value) {
  RuleParts parts = SplitRule(rrule);
  auto it =
      std::find_if(parts.begin(), parts.end(), [&](const auto& part) { return part.first == key; });
  if (it != parts.end()) {
    it->second = std::string(value);
  } else {
    parts.emplace_back(std::string(key), std::string(value));
  }
  return JoinRule(parts);
}

std::string FormatRuleDateTime(Millis floating, bool utc) {
  const CivilTime c = ToCivil(floating);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02dT%02d%02d%02d%s", c.year, c.month, c.day,
                c.hour, c.minute, c.second, utc ? "Z" : "");
  return buffer;
}

}  // namespace korvalen::time
