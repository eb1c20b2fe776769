// The readers screens use in device-copy mode, over the copy as readers see it (the outbox laid
// over it): listings and neighbourhoods with `list_my_core`'s arguments, the item card, item
// briefs, an item's details and checklist rows, its comment thread, the session summary and the names of the people
// who made and edited items. They run the same evaluation the Backend runs (model/view), so both
// answer alike.
#pragma once

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvalen/model/core_snapshot.h"
#include "korvalen/model/status.h"
#include "korvalen/model/timestamp.h"
#include "korvalen/sync/outbox.h"
#include "korvalen/time/zone.h"

namespace korvalen::sync {

// {items: [ItemRow...], held: {type: n}} for `list_my_core`'s arguments; "BAD_ARG:<name>" for
// arguments the Backend would refuse too.
Result<nlohmann::json> ListLocal(const model::CoreSnapshot& merged, const nlohmann::json& args,
                                 const std::string& user_id, model::Instant now);

// The ItemCard of `id`, or null when the copy has no such live item. `body` is the stored body
// with queued edits over it, or null.
nlohmann::json CardLocal(const model::CoreSnapshot& merged, const nlohmann::json& body,
                         const std::string& id, const std::string& user_id, model::Instant now);

// The briefs {id, type, title} of the items `ids` as `items_brief` answers them, in the order
// asked, from the copy's live and trash rows; null where the copy has no such item of a listed
// type (the Backend is the one to ask about those).
nlohmann::json BriefsLocal(const model::CoreSnapshot& merged, const std::vector<std::string>& ids);

// True when `id` is a live item of the copy or in a trash entry still kept at `now`: the items
// whose body, rows and thread may be read.
bool ReadableLocal(const model::CoreSnapshot& merged, const std::string& id, model::Instant now);

// The details of the stored body `body` ({version, details}, queued edits laid over it): the
// `columns` asked for (absent ones null), or all of them when `columns` is empty. Null when the
// body is null.
nlohmann::json DetailsLocal(const nlohmann::json& body, const std::vector<std::string>& columns);

// A checklist's {rows, version} from its body, the rows as lists::ReadListRows reads them (an
// empty list when the body has none). Null without body.
nlohmann::json ListRowsLocal(const nlohmann::json& body);

// The comment thread of `anchor`: the stored rows (`stored`, a list or null) with the comments
// queued in `outbox` laid over them — posts not yet among the rows are added after them
// ({id, body, reply_to, created_at, created_by, pending: true}), queued deletes take rows out.
nlohmann::json ThreadLocal(const nlohmann::json& stored, const Outbox& outbox,
                           const std::string& anchor);

// The session summary of the copy in the device zone, or null when the copy has no session block.
nlohmann::json SessionLocal(const model::CoreSnapshot& merged, model::Instant now,
                            const time::Zone& device);

// The people who created or last edited the items `ids`, as {user_id, name, is_me} rows, one per
// person, named from the copy's access rows. `unnamed` receives the people the copy has no name
// for (to be asked from the Backend).
nlohmann::json PeopleLocal(const model::CoreSnapshot& merged, const std::vector<std::string>& ids,
                           const std::string& user_id, std::set<std::string>& unnamed);

}  // namespace korvalen::sync
