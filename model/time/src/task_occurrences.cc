/*
 * Expands a repeating task into dated occurrences and answers which are missed, which comes next,
 * how far the series is settled and whether it is complete. FrameOf picks the series start, the
 * rule is evaluated in floating wall time, and the results are turned back into instants before
 * stored overrides are laid over them. Scans begin at the day SettledAnchor returns, so earlier
 * days are normally not looked at again. Days are ISO strings and are compared as text throughout.
 */
#include "korvalen/time/task_occurrences.h"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "json_fields.h"
#include "korvalen/time/rrule.h"

namespace korvalen::time {
namespace {

using internal::Text;
using nlohmann::json;

constexpr std::size_t kNextCap = 400;
constexpr std::size_t kNextFirstLook = 8;
constexpr std::size_t kClosingCap = 6000;
constexpr Millis kLookAhead = 400 * kDay;
constexpr std::string_view kLastDay = "9999-12-31";

// Overrides by original day.
using OverrideIndex = std::map<std::string_view, const json*, std::less<>>;

// Keys and pointers refer into `task`, which must outlive the index and stay unchanged. Entries
// without a day are skipped, and for a repeated day the last entry wins. The map's order by day is
// relied on by MissedOccurrences.
OverrideIndex IndexOverrides(const json& task) {
  OverrideIndex index;
  if (const json* overrides = internal::Array(task, "occurrences")) {
    for (const json& entry : *overrides) {
      const std::string_view day = Text(entry, "originalDate", "original_date");
      if (!day.empty()) index[day] = &entry;
    }
  }
  return index;
}

bool IsMoved(const json& entry) {
  return !Text(entry, "dueDate", "due_date").empty() || !Text(entry, "dueAt", "due_at").empty();
}

// Where a series starts and how its floating results map back to instants.
struct SeriesFrame {
  bool timed = false;
  Millis first = 0;  // floating
  Zone zone = Zone::Utc();
};

std::optional<SeriesFrame> FrameOf(const json& task) {
  const std::string_view zone_name = Text(task, "timezone");
  const std::string_view due_at = Text(task, "due_at");
  SeriesFrame frame;
  // A timed series starts from the wall clock in the task's zone, so its hour stays put across
  // clock changes: 18:00 in Berlin is 16:00Z in summer and 17:00Z in winter. An unreadable due_at
  // gives no frame instead of falling back to due_date.
  if (!zone_name.empty() && !due_at.empty()) {
    const auto due = ParseInstant(due_at);
    if (!due) return std::nullopt;
    frame.timed = true;
    frame.zone = Zone::FindOrUtc(zone_name);
    frame.first = frame.zone.WallClock(*due);
    return frame;
  }
  const auto due_day = internal::DayPrefix(Text(task, "due_date"));
  if (!due_day) return std::nullopt;
  frame.first = *due_day;
  return frame;
}

bool Repeats(const json& task) {
  return !Text(task, "rrule").empty();
}

bool SeriesOpen(const json& task) {
  return IsOpenStatus(Text(task, "status"));
}

std::optional<Millis> OverrideDue(const json& entry, const Zone& device) {
  // An exact instant takes precedence over a day, which stands for midnight on the device.
  if (const auto at = ParseInstant(Text(entry, "dueAt", "due_at"))) return at;
  if (const auto day = internal::DayPrefix(Text(entry, "dueDate", "due_date"))) {
    return LocalMidnight(*day, device);
  }
  return std::nullopt;
}

}  // namespace

bool IsOpenStatus(std::string_view status) {
  // Anything but the two closing statuses counts as open, including an empty one, so a task
  // without a status is still scanned. IsTaskStatus is the strict check.
  return status != "done" && status != "cancelled";
}

bool IsTaskStatus(std::string_view status) {
  return status == "todo" || status == "in_progress" || status == "done" || status == "cancelled";
}

bool IsTimedTask(const json& task) {
  return !Text(task, "timezone").empty();
}

std::vector<Occurrence> ExpandOccurrences(const json& task, std::string_view from_day,
                                          std::string_view to_day, const Zone& device,
                                          std::size_t cap) {
  std::vector<Occurrence> occurrences;
  const std::string_view rrule = Text(task, "rrule");
  if (rrule.empty()) return occurrences;
  const auto frame = FrameOf(task);
  const auto from = ParseDay(from_day);
  const auto to = ParseDay(to_day);
  if (!frame || !from || !to) return occurrences;
  // The last day is included. Timed results carry an hour, so their window runs to the final
  // millisecond of that day; untimed results lie on midnight itself.
  const Millis window_end = frame->timed ? *to + kDay - 1 : *to;
  const auto results = EvaluateRule(rrule, frame->first, *from, window_end, cap);
  if (!results) return occurrences;

  const OverrideIndex overrides = IndexOverrides(task);
  occurrences.reserve(results->size());
  for (const Millis result : *results) {
    Occurrence occurrence;
    // The date stays the original day even after a move; it is the key for overrides and for the
    // day sets passed by callers.
    occurrence.date = FormatDay(result);
    occurrence.due = frame->timed ? frame->zone.WallToInstant(result)
                                  : LocalMidnight(StartOfUtcDay(result), device);
    occurrence.status = "todo";
    if (const auto it = overrides.find(occurrence.date); it != overrides.end()) {
      const json& entry = *it->second;
      if (const auto moved_due = OverrideDue(entry, device)) occurrence.due = *moved_due;
      const std::string_view status = Text(entry, "status");
      if (!status.empty()) occurrence.status = std::string(status);
      occurrence.moved = IsMoved(entry);
    }
    occurrences.push_back(std::move(occurrence));
  }
  return occurrences;
}

std::optional<std::string> SettledAnchor(const json& task, const Zone& device) {
  std::string anchor;
  if (const std::string_view due_date = Text(task, "due_date"); !due_date.empty()) {
    anchor = std::string(due_date);
  } else if (const auto due_at = ParseInstant(Text(task, "due_at"))) {
    anchor = LocalDay(*due_at, device);
  } else {
    return std::nullopt;
  }
  const std::string_view settled = Text(task, "settled_until");
  // The later of the first due day and the settled day wins: a start on 2026-12-10 settled until
  // 2026-12-12 gives 2026-12-12.
  if (settled > anchor) anchor = std::string(settled);
  return anchor;
}

bool IsOverdue(std::optional<Millis> due, bool timed, Millis now, const Zone& device) {
  if (!due) return false;
  if (timed) return *due < now;
  // An untimed occurrence has its whole day and turns overdue at the next local midnight. The day
  // is added in wall time before converting, because a local day can last 23 or 25 hours.
  const Millis day = StartOfUtcDay(device.WallClock(*due));
  return LocalMidnight(day + kDay, device) <= now;
}

std::vector<Occurrence> MissedOccurrences(const json& task, Millis now, const Zone& device) {
  std::vector<Occurrence> missed;
  if (!Repeats(task) || !SeriesOpen(task)) return missed;
  const auto anchor = SettledAnchor(task, device);
  if (!anchor) return missed;
  const std::string today = LocalDay(now, device);
  std::vector<Occurrence> candidates = ExpandOccurrences(task, *anchor, today, device);

  // Future occurrences moved into the past: their days lie after today, so the scan up to today
  // cannot see them.
  std::set<std::string_view> scanned_days;
  // These views point into `candidates` and become invalid once it grows below, so they must not
  // be used after the next loop.
  for (const Occurrence& occurrence : candidates) scanned_days.insert(occurrence.date);
  std::vector<std::string_view> future_moved;
  // The collected days point into `task` and not into the temporary index, so they outlive the
  // loop. They arrive in ascending order, which makes front and back the bounds of the second
  // expansion.
  for (const auto& [day, entry] : IndexOverrides(task)) {
    if (day > today && !scanned_days.contains(day) && IsMoved(*entry)) future_moved.push_back(day);
  }
  if (!future_moved.empty()) {
    for (Occurrence& occurrence :
         ExpandOccurrences(task, future_moved.front(), future_moved.back(), device)) {
      // That range also covers unmoved future days, which are left out here.
      if (occurrence.moved) candidates.push_back(std::move(occurrence));
    }
  }

  const bool timed = IsTimedTask(task);
  for (Occurrence& occurrence : candidates) {
    if (IsOpenStatus(occurrence.status) && IsOverdue(occurrence.due, timed, now, device)) {
      missed.push_back(std::move(occurrence));
    }
  }
  // Occurrences moved from future days were appended at the end, so the list has to be put in
  // order of due time.
  std::stable_sort(missed.begin(), missed.end(),
                   [](const Occurrence& a, const Occurrence& b) { return a.due < b.due; });
  return missed;
}

std::optional<Occurrence> NextOccurrence(const json& task, Millis now, const Zone& device) {
  if (!Repeats(task) || !SeriesOpen(task)) return std::nullopt;
  const auto anchor = SettledAnchor(task, device);
  if (!anchor) return std::nullopt;
  const std::string today = LocalDay(now, device);
  // Days before today belong to MissedOccurrences; a settled day after today pushes the start
  // further ahead.
  const std::string from = std::max(*anchor, today);
  const std::string until = LocalDay(now + kLookAhead, device);
  const bool timed = IsTimedTask(task);
  // The answer is nearly always among the first few occurrences, and a longer expansion starts
  // with the same ones; walking all 400 days of a daily series for every list row was the cost of
  // a cold summary.
  std::size_t looked_at = 0;
  // The second pass runs only if the first fills its cap of 8 without an answer, and `looked_at`
  // makes it resume at the ninth occurrence.
  for (const std::size_t cap : {kNextFirstLook, kNextCap}) {
    std::vector<Occurrence> ahead = ExpandOccurrences(task, from, until, device, cap);
    for (std::size_t i = looked_at; i < ahead.size(); ++i) {
      if (IsOpenStatus(ahead[i].status) && !IsOverdue(ahead[i].due, timed, now, device)) {
        return std::move(ahead[i]);
      }
    }
    if (ahead.size() < cap) break;  // the window holds no more
    looked_at = ahead.size();
  }
  return std::nullopt;
}

std::optional<std::string> SettledUntilAfter(const json& task, const std::set<std::string>& days,
                                             std::string_view status, Millis now,
                                             const Zone& device) {
  // Reopening days never advances the settled day; pulling it back is left to
  // ApplyRestoreTaskOccurrence.
  if (IsOpenStatus(status)) return std::nullopt;
  const auto anchor = SettledAnchor(task, device);
  if (!anchor) return std::nullopt;
  const std::vector<Occurrence> ahead =
      ExpandOccurrences(task, *anchor, LocalDay(now + kLookAhead, device), device, kClosingCap);
  for (const Occurrence& occurrence : ahead) {
    if (!days.contains(occurrence.date) && IsOpenStatus(occurrence.status)) {
      // The first day that stays open becomes the settled day: closing the 10th to 15th of a daily
      // series gives the 16th. If that open day is the anchor itself, nothing has advanced and no
      // value is returned.
      if (occurrence.date > *anchor) return occurrence.date;
      return std::nullopt;
    }
  }
  if (ahead.empty()) return std::nullopt;
  // With each expanded occurrence closed, the settled day goes just past the last one.
  return NextDay(ahead.back().date);
}

bool SeriesCompletedBy(const json& task, const std::set<std::string>& days, std::string_view status,
                       const Zone& device) {
  if (IsOpenStatus(status)) return false;
  const std::string_view rrule = Text(task, "rrule");
  // A rule without UNTIL or COUNT has no end, so closing days can never complete it.
  if (!IsParsableRule(rrule) || (!RulePart(rrule, "UNTIL") && !RulePart(rrule, "COUNT"))) {
    return false;
  }
  const auto anchor = SettledAnchor(task, device);
  if (!anchor) return false;
  const std::vector<Occurrence> rest =
      ExpandOccurrences(task, *anchor, kLastDay, device, kClosingCap);
  // all_of is true for an empty list, so the explicit check keeps a series with nothing left to
  // expand from counting as completed by this change.
  return !rest.empty() && std::all_of(rest.begin(), rest.end(), [&](const Occurrence& o) {
    return days.contains(o.date) || !IsOpenStatus(o.status);
  });
}

}  // namespace korvalen::time
