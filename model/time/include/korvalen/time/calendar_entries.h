// Task deadlines and contact birthdays placed among events in the calendar's list and grid, and
// how far ahead the events list reaches before "load all".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "korvalen/time/due_summary.h"
#include "korvalen/time/instant.h"
#include "korvalen/time/zone.h"

namespace korvalen::time {

struct DeadlineEntry {
  std::string kind;  // "task" or "bday"
  std::string item_id;
  std::string title;  // for several missed occurrences the title ends in " +k"
  Millis due = 0;
  std::string day;  // the device-local day it is shown on
  bool overdue = false;
  // Tasks.
  bool timed = false;
  int missed = 0;
  std::optional<std::string> occ_date;  // the occurrence of a repeating task
  std::string status;
  int priority = 2;
  // Birthdays: the age reached that day, when the birth year is after 1900.
  std::optional<int> age;

  friend bool operator==(const DeadlineEntry&, const DeadlineEntry&) = default;
};

// Where an open task ({id, title, details}) shows from today up to `range_end`: a non-repeating
// task on its due day, or on today when overdue; a repeating one with its first missed
// occurrence on today (carrying the count) and its upcoming open occurrences (at most 400).
// Closed tasks and tasks without a due show nowhere.
std::vector<DeadlineEntry> TaskDeadlines(const nlohmann::json& task_row, Millis range_end,
                                         Millis now, const Zone& device, DueSummaryCache& cache);

// A contact's ({id, title, details.birthday}) birthdays on the device-local days from `from` to
// `to`; 29 February falls on 28 February in other years.
std::vector<DeadlineEntry> BirthdayEntries(const nlohmann::json& contact_row, Millis from,
                                           Millis to, const Zone& device);

// The end of the current local month, or, when that is less than 7 days away, the end of the
// local day 7 days from now (the last millisecond either way).
Millis ListHorizon(Millis now, const Zone& device);

}  // namespace korvalen::time
