// Checklist rows: how a stored row reads and what a saved row list must satisfy. The server's
// set_list and the engine's queued edit both check with CheckListEdit, so they refuse the same
// lists with the same codes; both read rows with ReadListRows.
#pragma once

#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "korvalen/model/status.h"

namespace korvalen::lists {

inline constexpr std::size_t kMaxListRows = 1000;
inline constexpr std::size_t kMaxListRowText = 500;       // UTF-16 code units
inline constexpr std::size_t kMaxListRowsJson = 4 << 20;  // bytes of the rows' JSON

// Read priorities.
inline constexpr int kLowPriority = 1;
inline constexpr int kNormalPriority = 2;
inline constexpr int kImportantPriority = 3;

// A stored row as it reads: {id, text, done, priority, ...every other key as stored}. priority
// is 3 for a stored value of at least 3, 1 for at most 1, else 2; absent or null it is 2, or 3
// when the old key `important` is true. `important` itself is dropped. A missing id or text reads
// as "", a missing done as false. REQUIRES: `stored` is an object.
nlohmann::json ReadListRow(const nlohmann::json& stored);

// The rows of a stored list: ReadListRow of each object in `stored`; anything else (a row that
// is not an object, rows that are not an array) is left out.
nlohmann::json ReadListRows(const nlohmann::json& stored);

// The first fault of a row list to save and a new title (null: unchanged), checked in this
// order:
//   "BAD_LIST_ROWS:shape"  rows not an array, a row not an object, id not a non-empty string,
//                          text not a string, done not a boolean, priority neither absent, null
//                          nor an integer
//   "BAD_LIST_ROWS:dup_id" two rows with one id
//   "BAD_LIST_ROWS_COUNT:<n>:1000"  n rows
//   "BAD_LIST_ROWS_TEXT:<n>:500"    n the longest text over the limit, in UTF-16 code units
//   "BAD_LIST_ROWS_SIZE"   the rows' JSON over kMaxListRowsJson bytes
//   "BAD_ARG:p_title"      a title that is not a string of at most model::kMaxTitleLength units
// OK when there is none. Unknown keys of a row are allowed and kept by the callers.
Status CheckListEdit(const nlohmann::json& rows, const nlohmann::json& title);

struct ListCounts {
  int64_t total = 0;  // rows
  int64_t done = 0;   // rows whose done is true
};

// The summary counts of a row list. REQUIRES: CheckListEdit accepted the rows.
ListCounts CountListRows(const nlohmann::json& rows);

}  // namespace korvalen::lists
