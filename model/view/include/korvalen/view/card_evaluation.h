// The item card and the session summary over one user's data: what `get_card` and `my_session`
// answer, computed by the same code the device copy runs over its snapshot.
#pragma once

#include <optional>
#include <string_view>

#include "korvalen/model/core_snapshot.h"
#include "korvalen/model/item_card.h"
#include "korvalen/model/session.h"
#include "korvalen/model/timestamp.h"
#include "korvalen/time/zone.h"

namespace korvalen::view {

// The card of item `id` for the user `user_id`, or nullopt when the item is neither among the
// live rows of `data` nor in a kept trash entry (and for chats while they are switched off).
// `body` is the item's stored body, when there is one: it supplies the version, the details and,
// for notes and mail, the text. `owners` and the creator's name come from the access rows;
// `grantees` only for an owner, each pending offer with the owners who have not made an equal or
// higher offer to that user yet; `counts` are the item's neighbours per type (not show-all,
// derived chat participants left out); `trash_links` counts its trashed neighbours.
std::optional<model::ItemCard> BuildCard(const model::CoreSnapshot& data,
                                         const model::ItemBody* body, std::string_view id,
                                         std::string_view user_id, model::Instant now);

// The session summary of the user's data at `now` in the device zone: changed, important and
// commented items (the profile item left out) each with its quiet flag, the badges, the overdue
// task count and the session block's lists. Quiet: hidden, a finished task, or an event that
// ended before today's local midnight. REQUIRES: data.session is set.
model::SessionSummary SummarizeSession(const model::CoreSnapshot& data, model::Instant now,
                                       const time::Zone& device);

}  // namespace korvalen::view
