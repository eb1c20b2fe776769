// The evaluation of an item listing over one user's data. The Backend answers `list_my_core` with
// it over the rows it loads for the caller, and the device copy with it over its snapshot, so the
// two answer identically.
#pragma once

#include <string_view>

#include "korvalen/model/core_snapshot.h"
#include "korvalen/model/listing.h"
#include "korvalen/model/timestamp.h"
#include "korvalen/view/list_query.h"

namespace korvalen::view {

// The rows `query` asks for out of `data`, the data of the user `user_id` (`core` the items not in
// the trash, `trashCore` those in it, `relations` the relations the user sees, `access`, `trash`
// and the session block's hidden times). `now` decides which trash entries are still kept.
//
// Without a host, each row of `core` (or the state's rows) is kept unless: its type is not listed;
// without show-all it is hidden or a finished task; it is an event outside the window; in calendar
// mode it is a task without a due moment or finished, or a contact without a birthday; orphans are
// asked for and its `is_orphan` differs. `is_orphan` is filled when orphans are asked for or
// marked, else null.
//
// With a host, the rows are the host's neighbours: brought in by a relation with the host (or,
// with via-nested, with a contact nested privately in it), by assignment to or chat access of the
// host contact's linked user; each carries `rel_kind`, `rel_dir`, its `edges` with the host and
// only the `parents` inside the result. Rows withheld by the hidden, finished and window filters
// are counted per type in `held`; a neighbour embedded in or attached to the host is shown even
// when hidden. An unknown host has no neighbours.
//
// A state restricts the rows to the user's trash or hidden items, each with `state_at`, and
// implies show-all.
// Rows are ordered by `created_at` (newest first with `desc`), then by id; chat rows and counters
// are dropped while chats are switched off. Pure; `data` is not changed.
model::Listing EvaluateListing(const model::CoreSnapshot& data, const ListQuery& query,
                               std::string_view user_id, model::Instant now);
// The same, taking the rows out of `data` instead of copying them (for a caller that loaded the
// data for this one listing); `data` is left valid but unspecified.
model::Listing EvaluateListing(model::CoreSnapshot&& data, const ListQuery& query,
                               std::string_view user_id, model::Instant now);

// True for a task whose status is "done" or "cancelled" (an absent status counts as "todo").
bool IsFinishedTask(const model::ItemRow& row);

// Whether a listing reads the `details` of rows of this type: tasks, events and contacts. Other
// rows' details only pass through, so a reader may leave them unparsed; the evaluation reads
// them as empty in any case.
bool ListingReadsDetailsOf(std::string_view type);

}  // namespace korvalen::view
