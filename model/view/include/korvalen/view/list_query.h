// The parameters of an item listing (`list_my_core`): which items, around which host, in which
// window of days, in which personal state. The Backend and the device copy read the same argument
// object into this record, so both evaluate exactly the same question.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "korvalen/model/status.h"
#include "korvalen/time/instant.h"

namespace korvalen::view {

// A personal state a listing can be restricted to.
enum class ListState {
  kTrash,   // items in the user's trash (entries still kept), with `state_at` = when trashed
  kHidden,  // items the user has hidden, with `state_at` = when hidden
};

struct ListQuery {
  bool show_all = false;                          // keep hidden items and finished tasks
  std::optional<std::vector<std::string>> types;  // only these types; nullopt: every type
  std::optional<bool> orphans;       // keep only rows whose `is_orphan` equals this value
  std::optional<std::string> host;   // the neighbourhood of this item instead of the whole list
  bool desc = false;                 // newest first (by `created_at`, then id)
  bool via_nested = false;           // the host's privately nested contacts count as the host too
  std::optional<time::Millis> from;  // events whose last day is before this day are left out
  std::optional<time::Millis> to;    // events starting after the day after this one are left out
  bool calendar = false;      // only dated unfinished tasks, events and contacts with a birthday
  bool mark_orphans = false;  // fill `is_orphan` without filtering on it
  std::optional<ListState> state;
};

// Reads the `p_` argument object of `list_my_core`. Absent and null arguments take the defaults
// above. A wrongly typed value, an unknown item type in `p_types`, a host that is not a UUID, a
// time that is not ISO 8601 or a state other than "trash" or "hidden" fails with
// "BAD_ARG:<argument name>". Arguments not named here are not looked at.
Result<ListQuery> ParseListQuery(const nlohmann::json& args);

// True for the canonical text form of a UUID (8-4-4-4-12 hexadecimal digits, any case).
bool IsUuid(std::string_view text);

}  // namespace korvalen::view
