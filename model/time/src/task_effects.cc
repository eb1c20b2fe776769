/*
 * Applies status changes, moves and resets of single days of a repeating task to its JSON details.
 * Each entry point takes the details by value and returns the changed copy. Setting and moving go
 * through Upsert, which leaves at most one entry per day in the "occurrences" list that Overrides
 * supplies. Days are ISO strings, so plain string comparison orders them by date.
 */
#include "korvalen/time/task_effects.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "json_fields.h"

namespace korvalen::time {
namespace {

using internal::Text;
using nlohmann::json;

json& Overrides(json& details) {
  if (!details.is_object()) details = json::object();
  json& list = details["occurrences"];
  if (!list.is_array()) list = json::array();
  return list;
}

const json* FindOverride(const json& list, std::string_view day) {
  for (const json& entry : list) {
    if (Text(entry, "originalDate", "original_date") == day) return &entry;
  }
  return nullptr;
}

json NullableText(std::string_view text) {
  return text.empty() ? json(nullptr) : json(text);
}

// Replaces the override of `day` by one with these fields, or removes it when it says nothing.
void Upsert(json& details, std::string_view day, std::string_view status, std::string_view due_date,
            std::string_view due_at) {
  json& list = Overrides(details);
  json entry = {{"original_date", day},
                {"status", status},
                {"due_date", NullableText(due_date)},
                {"due_at", NullableText(due_at)}};
  // Matching reads both spellings of the day key, so an entry stored with "originalDate" is
  // replaced rather than left beside the new one.
  std::erase_if(list.get_ref<json::array_t&>(),
                [&](const json& e) { return Text(e, "originalDate", "original_date") == day; });
  if (status == "todo" && due_date.empty() && due_at.empty()) return;
  // Inserting before the first later day keeps a sorted list sorted: 2026-12-12 goes ahead of
  // 2026-12-14.
  const auto position = std::find_if(list.begin(), list.end(), [&](const json& e) {
    return Text(e, "originalDate", "original_date") > day;
  });
  list.insert(position, std::move(entry));
}

}  // namespace

json ApplySetTaskOccurrences(json details, const std::vector<std::string>& days,
                             std::string_view status,
                             const std::optional<std::string>& settled_until,
                             const std::optional<std::string>& series_status) {
  for (const std::string& day : days) {
    // Upsert erases the entry that `old` points to, so its move is copied into strings first.
    const json* old = FindOverride(Overrides(details), day);
    const std::string due_date(old ? Text(*old, "dueDate", "due_date") : "");
    const std::string due_at(old ? Text(*old, "dueAt", "due_at") : "");
    Upsert(details, day, status, due_date, due_at);
  }
  // The settled day only moves forward here; an equal or earlier value is ignored.
  if (settled_until && *settled_until > Text(details, "settled_until")) {
    details["settled_until"] = *settled_until;
  }
  if (series_status) details["status"] = *series_status;
  return details;
}

json ApplyMoveTaskOccurrence(json details, std::string_view original_date,
                             const std::optional<std::string>& due_date,
                             const std::optional<std::string>& due_at) {
  const json* old = FindOverride(Overrides(details), original_date);
  const std::string status(old && !Text(*old, "status").empty() ? Text(*old, "status") : "todo");
  const std::string_view day =
      due_date && *due_date != original_date ? std::string_view(*due_date) : std::string_view();
  Upsert(details, original_date, status, day, due_at.value_or(""));
  return details;
}

json ApplyRestoreTaskOccurrence(json details, std::string_view original_date) {
  std::erase_if(Overrides(details).get_ref<json::array_t&>(), [&](const json& e) {
    return Text(e, "originalDate", "original_date") == original_date;
  });
  // A later settled day would hide the reset day from scans that start there, so it is pulled
  // back: resetting 2026-12-12 turns 2026-12-16 into 2026-12-12.
  if (Text(details, "settled_until") > original_date) details["settled_until"] = original_date;
  return details;
}

}  // namespace korvalen::time
