// The order of item lists: a sort field and a direction per type (kept in the preferences
// "<type>.sortField" and "<type>.sortDir"), title order in the "ru" collation, keys rolled up from
// the contents of collections, and the urgency order of tasks.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "korvalen/model/item_row.h"
#include "korvalen/model/listing.h"

namespace korvalen::model {

enum class SortField { kUrgency, kCreated, kUpdated, kCompleted, kName };
enum class SortDir { kAsc, kDesc };

struct SortSpec {
  SortField field = SortField::kName;
  SortDir dir = SortDir::kAsc;

  friend bool operator==(const SortSpec&, const SortSpec&) = default;
};

// "urgency", "created", "updated", "completed", "name"; and "asc", "desc".
std::string_view ToString(SortField field);
std::string_view ToString(SortDir dir);
std::optional<SortField> ParseSortField(std::string_view name);
std::optional<SortDir> ParseSortDir(std::string_view name);

// The menu text key of a field: "sec.sort.<field>".
std::string SortFieldTextKey(SortField field);

// The sort of a type without a preference: task urgency desc; note, list, place, mail created desc;
// everything else name asc.
SortSpec DefaultSort(std::string_view type);

// The fields the sort menu of `type`'s section offers: task urgency, name, created, updated;
// project name, created, completed, updated; every other type name, created, updated.
std::span<const SortField> SortFields(std::string_view type);

// The sort kept in `prefs` (an object of preference keys) for `type`; a missing or unreadable
// direction, or a field that is unreadable or not among SortFields(type), takes the type's default.
SortSpec SortFromPrefs(std::string_view type, const nlohmann::json& prefs);

// The order of `rows` in a list of `type`, as indices into `rows`:
// - "name": title order ("ru" collation, null titles as empty), reversed for desc;
// - "created" (`created_at`), "updated" (`updated_at`, else `created_at`), "completed"
//   (`details.end_date`): ascending key strings, reversed for desc; equal keys in ascending title
//   order. For the families file, contact, place, note, list and mail, "created" and "updated" take
//   the greatest key of the row and everything below it in `children` (by default
//   ChildrenOf(rows)), so a collection sorts by its newest content;
// - "urgency" for tasks: see CompareTaskUrgency, with `dues[i]` the due of `rows[i]` (missing
//   entries: no due); other types sort by name instead.
// Rows that compare equal keep their order. The rows `children` points to must stay alive.
std::vector<std::size_t> SortOrder(std::string_view type, std::span<const ItemRow> rows,
                                   SortSpec spec, const ChildrenByParent* children = nullptr,
                                   std::span<const std::optional<std::int64_t>> dues = {});

// `rows` rearranged in SortOrder. Pass the rows by move when the unsorted list is not needed.
std::vector<ItemRow> SortItems(std::string_view type, std::vector<ItemRow> rows, SortSpec spec,
                               const ChildrenByParent* children = nullptr,
                               std::span<const std::optional<std::int64_t>> dues = {});

// The urgency order of two tasks as <0 (a first), 0, >0, for `dir`. A task's due is the instant
// its due summary gives (the first missed occurrence of a repeating task, else its next one; the
// local midnight of a due day), in milliseconds since the epoch: the stored fields are not compared,
// since a repeating task's stored due stays its first one and days do not compare with instants.
// Unfinished tasks (status not "done"/"cancelled") come before finished ones in either direction.
// Two unfinished tasks: a due before none, the earlier one first, then higher `priority` first
// (absent counts as 2), then the more recently created first. Two finished tasks: the more
// recently completed (`details.completed_at`) first, then the more recently created first. "asc"
// reverses the order within the unfinished and within the finished tasks.
int CompareTaskUrgency(const ItemRow& a, std::optional<std::int64_t> a_due, const ItemRow& b,
                       std::optional<std::int64_t> b_due, SortDir dir);

}  // namespace korvalen::model
