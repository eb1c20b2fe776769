// Who sees an item and at which level. Every procedure that reads, lists, links, changes, shares
// or serves files asks these functions; none decides visibility by itself.
//
// Access rows (table item_access) hold one user's standing on one item: `owner`, `accepted`
// (access granted and taken), `pending` (offered by `by_id`, not answered yet) or `declined`.
// Only owner and accepted rows give a level; an item in the trash is seen only by its owners.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvalen/model/access_level.h"
#include "korvalen/server/items/item_store.h"
#include "korvalen/server/store/database.h"

namespace korvalen::server {

namespace access_state {
inline constexpr std::string_view kOwner = "owner";
inline constexpr std::string_view kAccepted = "accepted";
inline constexpr std::string_view kPending = "pending";
inline constexpr std::string_view kDeclined = "declined";
}  // namespace access_state

// Per item, the highest level the user holds (owner and accepted rows), as columns
// (item_id, level) with level the rank 1..4. One parameter: the user id. Listings join it with
// items and keep rows where `items.trashed_at IS NULL OR level = 4` (see CanSee).
inline constexpr std::string_view kUserLevelsSql =
    "SELECT item_id, MAX(level) AS level FROM item_access WHERE user_id = ? AND state IN "
    "('owner', 'accepted') GROUP BY item_id";

// The access rows that give the user a level, as columns (item_id, level): one item may have
// several (an owner row and accepted ones from different granters), so a reader that needs the
// level takes the highest. One parameter: the user id. Cheaper to join than kUserLevelsSql when
// the reader merges the rows itself.
inline constexpr std::string_view kUserGrantsSql =
    "SELECT item_id, level FROM item_access WHERE user_id = ? AND state IN ('owner', "
    "'accepted')";

// The user's level on the item, ignoring the trash; kNone without an owner or accepted row.
model::AccessLevel LevelOf(Tx& tx, std::string_view user_id, std::string_view item_id);

// Whether a user with this level on the item sees it: any level while the item is live, only
// owners while it is in the trash.
bool CanSee(const ItemRecord& item, model::AccessLevel level);

// The item as the user sees it: nullopt when it does not exist or the user cannot see it (the
// two are never told apart), else the record and the user's level.
struct VisibleItem {
  ItemRecord item;
  model::AccessLevel level;
};
std::optional<VisibleItem> LoadVisibleItem(Tx& tx, std::string_view user_id,
                                           std::string_view item_id, bool for_update = false);

// Every user who sees the item (owners; while it is live also accepted grantees), sorted.
std::vector<std::string> UsersWhoSee(Tx& tx, const ItemRecord& item);

// Records user as an owner of the item (no effect when already one).
void AddOwner(Tx& tx, std::string_view item_id, std::string_view user_id, std::string_view at);

}  // namespace korvalen::server
