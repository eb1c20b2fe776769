/*
 * Answers visibility from two facts, the highest level in a user's owner and accepted rows and
 * whether the item is in the trash. LoadVisibleItem joins them for one user through LevelOf and
 * CanSee, while UsersWhoSee applies the same rule in SQL.
 */
#include "korvalen/server/items/access.h"

namespace korvalen::server {

using model::AccessLevel;

AccessLevel LevelOf(Tx& tx, std::string_view user_id, std::string_view item_id) {
  const auto r = tx.QueryOne(
      "SELECT MAX(level) FROM item_access WHERE item_id = ? AND user_id = ? AND state IN "
      "('owner', 'accepted')",
      {item_id, user_id});
  // MAX over no matching rows still returns one row holding NULL, so the null check is what
  // catches a user without access.
  if (!r || r->IsNull(0)) return AccessLevel::kNone;
  const int64_t rank = r->Int(0);
  if (rank <= 0) return AccessLevel::kNone;
  // Ranks above 4 are capped, so the cast only sees 1 to 3.
  return rank >= 4 ? AccessLevel::kOwner : static_cast<AccessLevel>(rank);
}

bool CanSee(const ItemRecord& item, AccessLevel level) {
  if (level == AccessLevel::kNone) return false;
  return !item.trashed() || level == AccessLevel::kOwner;
}

std::optional<VisibleItem> LoadVisibleItem(Tx& tx, std::string_view user_id,
                                           std::string_view item_id, bool for_update) {
  // for_update locks the item's row, not the access rows read next.
  auto item = LoadItem(tx, item_id, for_update);
  if (!item) return std::nullopt;
  const AccessLevel level = LevelOf(tx, user_id, item_id);
  if (!CanSee(*item, level)) return std::nullopt;
  return VisibleItem{std::move(*item), level};
}

std::vector<std::string> UsersWhoSee(Tx& tx, const ItemRecord& item) {
  const char* sql = item.trashed()
                        ? "SELECT DISTINCT user_id FROM item_access WHERE item_id = ? AND "
                          "state = 'owner' ORDER BY user_id"
                        : "SELECT DISTINCT user_id FROM item_access WHERE item_id = ? AND "
                          "state IN ('owner', 'accepted') ORDER BY user_id";
  std::vector<std::string> users;
  for (const Row& r : tx.Query(sql, {item.id})) users.push_back(r.Text(0));
  return users;
}

void AddOwner(Tx& tx, std::string_view item_id, std::string_view user_id, std::string_view at) {
  // State 'owner' and level 4 are written together because UsersWhoSee tests the state and CanSee
  // the level.
  tx.Exec(
      "INSERT INTO item_access (item_id, user_id, state, level, by_id, created_at, updated_at) "
      "VALUES (?, ?, 'owner', 4, '', ?, ?) ON CONFLICT DO NOTHING",
      {item_id, user_id, at, at});
}

}  // namespace korvalen::server
