/*
 * Turns stored checklist rows into one uniform read form and checks an incoming list before it is
 * saved. Reading is lenient: a field of the wrong type becomes a default and a row that is not an
 * object disappears. Checking is strict and stops at the first fault. Its shape pass comes first
 * because the later passes, like CountListRows, take fields by type without testing them again.
 */
#include "korvalen/lists/list_rows.h"

#include <algorithm>
#include <set>
#include <string>

#include "korvalen/model/text.h"

namespace korvalen::lists {
namespace {

using nlohmann::json;

int ReadPriority(const json& stored) {
  const auto priority = stored.find("priority");
  if (priority == stored.end() || priority->is_null()) {
    const auto important = stored.find("important");
    // Only the JSON boolean true counts; 1 or "true" is another JSON type and compares unequal.
    const bool is_important = important != stored.end() && *important == true;
    return is_important ? kImportantPriority : kNormalPriority;
  }
  if (!priority->is_number()) return kNormalPriority;
  // Compared as a double, so a fraction is not truncated first: 1.5 and 2.9 both lie between the
  // bounds and read as 2.
  const double value = priority->get<double>();
  return value >= kImportantPriority ? kImportantPriority
         : value <= kLowPriority     ? kLowPriority
                                     : kNormalPriority;
}

bool IsWellShaped(const json& row) {
  if (!row.is_object()) return false;
  const auto id = row.find("id");
  const auto text = row.find("text");
  const auto done = row.find("done");
  const auto priority = row.find("priority");
  return id != row.end() && id->is_string() && !id->get_ref<const std::string&>().empty() &&
         text != row.end() && text->is_string() && done != row.end() && done->is_boolean() &&
         (priority == row.end() || priority->is_null() || priority->is_number_integer());
}

}  // namespace

json ReadListRow(const json& stored) {
  json row = stored;
  row.erase("important");
  if (!row.contains("id") || !row["id"].is_string()) row["id"] = "";
  if (!row.contains("text") || !row["text"].is_string()) row["text"] = "";
  if (!row.contains("done") || !row["done"].is_boolean()) row["done"] = false;
  // Must read from `stored`: `important` is already erased from `row`, so an old important row
  // would come out as 2.
  row["priority"] = ReadPriority(stored);
  return row;
}

json ReadListRows(const json& stored) {
  json rows = json::array();
  if (!stored.is_array()) return rows;
  for (const json& row : stored) {
    if (row.is_object()) rows.push_back(ReadListRow(row));
  }
  return rows;
}

Status CheckListEdit(const json& rows, const json& title) {
  if (!rows.is_array()) return Status("BAD_LIST_ROWS", "shape");
  for (const json& row : rows) {
    if (!IsWellShaped(row)) return Status("BAD_LIST_ROWS", "shape");
  }
  // The views point into the strings of `rows`, which stays unchanged while the set lives.
  std::set<std::string_view> ids;
  for (const json& row : rows) {
    if (!ids.insert(row["id"].get_ref<const std::string&>()).second) {
      return Status("BAD_LIST_ROWS", "dup_id");
    }
  }
  if (rows.size() > kMaxListRows) {
    return Status("BAD_LIST_ROWS_COUNT",
                  std::to_string(rows.size()) + ":" + std::to_string(kMaxListRows));
  }
  std::size_t longest = 0;
  for (const json& row : rows) {
    const auto length = model::Utf16Length(row["text"].get_ref<const std::string&>());
    // Text that is not valid UTF-8 has no length and reports "shape", but only after the duplicate
    // and count checks have passed.
    if (!length) return Status("BAD_LIST_ROWS", "shape");
    longest = std::max(longest, *length);
  }
  if (longest > kMaxListRowText) {
    return Status("BAD_LIST_ROWS_TEXT",
                  std::to_string(longest) + ":" + std::to_string(kMaxListRowText));
  }
  // An id or an unknown key may still hold invalid UTF-8; the default error handler would throw on
  // it, while `replace` substitutes U+FFFD and lets the size be measured.
  if (rows.dump(-1, ' ', false, json::error_handler_t::replace).size() > kMaxListRowsJson) {
    return Status("BAD_LIST_ROWS_SIZE");
  }
  // An invalid UTF-8 title has no length, so it is given 301, one over the limit, and fails like a
  // long one.
  if (!title.is_null() &&
      (!title.is_string() ||
       model::Utf16Length(title.get_ref<const std::string&>())
               .value_or(model::kMaxTitleLength + 1) > model::kMaxTitleLength)) {
    return Status("BAD_ARG", "p_title");
  }
  return Status::Ok();
}

ListCounts CountListRows(const json& rows) {
  ListCounts counts;
  for (const json& row : rows) {
    ++counts.total;
    if (row.value("done", false)) ++counts.done;
  }
  return counts;
}

}  // namespace korvalen::lists
