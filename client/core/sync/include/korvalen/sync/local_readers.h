// The readers screens use in device-copy mode, over the copy as readers see it (the outbox laid
// over it): listings and neighbourhoods with `list_my_core`'s arguments, and the item card. They
// run the same evaluation the Backend runs (model/view), so both answer alike.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "korvalen/model/core_snapshot.h"
#include "korvalen/model/status.h"
#include "korvalen/model/timestamp.h"

namespace korvalen::sync {

// {items: [ItemRow...], held: {type: n}} for `list_my_core`'s arguments; "BAD_ARG:<name>" for
// arguments the Backend would refuse too.
Result<nlohmann::json> ListLocal(const model::CoreSnapshot& merged, const nlohmann::json& args,
                                 const std::string& user_id, model::Instant now);

// The ItemCard of `id`, or null when the copy has no such live item. `body` is the stored body
// with queued edits over it, or null.
nlohmann::json CardLocal(const model::CoreSnapshot& merged, const nlohmann::json& body,
                         const std::string& id, const std::string& user_id, model::Instant now);

}  // namespace korvalen::sync
