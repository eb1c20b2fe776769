/*
 * Turns item rows into dated entries: open tasks by their due or their occurrences, contacts by
 * their yearly birthday. Both builders read the row's `details` and reckon days in the device
 * zone, with the range passed in. For tasks, the summary from the caller's cache chooses between
 * the single and the repeating path, and overdue work lands on today. ListHorizon works out a
 * range end in the same local days.
 */
#include "korvalen/time/calendar_entries.h"

#include <nlohmann/json.hpp>

#include "json_fields.h"
#include "korvalen/time/task_occurrences.h"

namespace korvalen::time {
namespace {

using internal::Text;
using nlohmann::json;

// Counted before closed and overdue occurrences are skipped, so those use up the cap too.
constexpr std::size_t kCalendarCap = 400;

// Returns a reference into `row`, which must outlive it, or to a shared empty object when there
// are no usable details.
const json& DetailsOf(const json& row) {
  static const json kEmpty = json::object();
  if (!row.is_object()) return kEmpty;
  const auto it = row.find("details");
  return it != row.end() && it->is_object() ? *it : kEmpty;
}

int PriorityOf(const json& details) {
  const auto it = details.find("priority");
  return it != details.end() && it->is_number_integer() ? it->get<int>() : 2;
}

DeadlineEntry TaskEntry(const json& row, const json& details) {
  DeadlineEntry entry;
  entry.kind = "task";
  entry.item_id = std::string(Text(row, "id"));
  entry.title = std::string(Text(row, "title"));
  entry.timed = IsTimedTask(details);
  const std::string_view status = Text(details, "status");
  entry.status = status.empty() ? "todo" : std::string(status);
  entry.priority = PriorityOf(details);
  return entry;
}

// The end of the local day `day` (UTC midnight of its fields).
Millis EndOfLocalDay(Millis day, const Zone& device) {
  // Going through the next day's midnight keeps days of 23 or 25 hours right.
  return LocalMidnight(day + kDay, device) - 1;
}

}  // namespace

std::vector<DeadlineEntry> TaskDeadlines(const json& task_row, Millis range_end, Millis now,
                                         const Zone& device, DueSummaryCache& cache) {
  std::vector<DeadlineEntry> entries;
  const json& details = DetailsOf(task_row);
  if (!IsOpenStatus(Text(details, "status"))) return entries;
  const std::string today = LocalDay(now, device);
  const DueSummary summary = cache.Summarize(details, now, device);

  if (!summary.recurring) {
    if (!summary.due_at) return entries;
    DeadlineEntry entry = TaskEntry(task_row, details);
    entry.due = *summary.due_at;
    entry.overdue = IsOverdue(summary.due_at, summary.timed, now, device);
    entry.day = entry.overdue ? today : LocalDay(entry.due, device);
    // An overdue task is listed even when `range_end` lies before its due.
    if (entry.overdue || entry.due <= range_end) entries.push_back(std::move(entry));
    return entries;
  }

  const std::vector<Occurrence> missed = MissedOccurrences(details, now, device);
  if (!missed.empty()) {
    DeadlineEntry entry = TaskEntry(task_row, details);
    // The list ascends by due, so the front is the longest overdue; one entry stands for all
    // missed occurrences.
    entry.due = missed.front().due;
    entry.day = today;
    entry.overdue = true;
    entry.missed = static_cast<int>(missed.size());
    entry.occ_date = missed.front().date;
    if (missed.size() > 1) entry.title += " +" + std::to_string(missed.size() - 1);
    entries.push_back(std::move(entry));
  }
  if (range_end < now) return entries;
  for (const Occurrence& occurrence :
       ExpandOccurrences(details, today, LocalDay(range_end, device), device, kCalendarCap)) {
    // Overdue occurrences are already counted in the missed entry. The window goes by the rule's
    // day, so one moved past `range_end` still turns up here and is dropped by its due.
    if (!IsOpenStatus(occurrence.status) || IsOverdue(occurrence.due, summary.timed, now, device) ||
        occurrence.due > range_end) {
      continue;
    }
    DeadlineEntry entry = TaskEntry(task_row, details);
    entry.due = occurrence.due;
    entry.day = LocalDay(occurrence.due, device);
    entry.occ_date = occurrence.date;
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<DeadlineEntry> BirthdayEntries(const json& contact_row, Millis from, Millis to,
                                           const Zone& device) {
  std::vector<DeadlineEntry> entries;
  const auto birthday = internal::DayPrefix(Text(DetailsOf(contact_row), "birthday"));
  if (!birthday || to < from) return entries;
  const CivilTime born = ToCivil(*birthday);
  const Millis first_day = StartOfUtcDay(device.WallClock(from));
  const Millis last_day = StartOfUtcDay(device.WallClock(to));
  for (int year = ToCivil(first_day).year; year <= ToCivil(last_day).year; ++year) {
    // Clamping puts a 29 February birthday on the 28th in common years.
    const Millis day =
        FromCivil({year, born.month, std::min(born.day, DaysInMonth(year, born.month))});
    if (day < first_day || day > last_day) continue;
    DeadlineEntry entry;
    entry.kind = "bday";
    entry.item_id = std::string(Text(contact_row, "id"));
    entry.title = std::string(Text(contact_row, "title"));
    entry.due = LocalMidnight(day, device);
    entry.day = FormatDay(day);
    // Birth years up to 1900 give no age, nor do years up to the birth year.
    if (born.year > 1900 && year > born.year) entry.age = year - born.year;
    entries.push_back(std::move(entry));
  }
  return entries;
}

Millis ListHorizon(Millis now, const Zone& device) {
  const CivilTime today = ToCivil(device.WallClock(now));
  const Millis month_end = EndOfLocalDay(
      FromCivil({today.year, today.month, DaysInMonth(today.year, today.month)}), device);
  // With under seven days left in the month, the horizon is the end of the local day a week ahead:
  // 26 November gives 3 December.
  if (month_end - now >= 7 * kDay) return month_end;
  return EndOfLocalDay(StartOfUtcDay(device.WallClock(now)) + 7 * kDay, device);
}

}  // namespace korvalen::time
