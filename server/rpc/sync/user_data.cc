#include "sync/user_data.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "korvalen/server/items/access.h"
#include "sync/read_support.h"

namespace korvalen::server {
namespace {

using model::AccessLevel;
using nlohmann::json;

AccessLevel LevelOfRank(int64_t rank) {
  if (rank <= 0) return AccessLevel::kNone;
  return rank >= 4 ? AccessLevel::kOwner : static_cast<AccessLevel>(rank);
}

constexpr const char* kItemColumns =
    "i.id, i.type, i.title, i.icon, i.version, i.created_at, i.updated_at, i.created_by, "
    "i.updated_by, v.level, i.details, i.comment_version, i.last_comment_at, i.rev, i.msg_rev, "
    "i.trashed_at, s.hidden, s.hidden_at, s.important, s.seen_version, s.seen_comment_version, "
    "s.trash_unseen";

model::ItemRow ReadItemRow(const Row& r, bool with_details) {
  model::ItemRow row;
  row.id = r.Text(0);
  row.type = r.Text(1);
  row.title = r.Opt(2);
  row.icon = r.Opt(3);
  row.version = r.Int(4);
  row.created_at = r.Text(5);
  row.updated_at = r.Text(6);
  row.created_by = r.Opt(7);
  row.updated_by = r.Opt(8);
  row.my_level = LevelOfRank(r.Int(9));
  if (with_details) row.details = ParseStoredObject(r.Opt(10));
  row.comment_version = r.Int(11);
  row.last_comment_at = r.Opt(12);
  row.hidden = r.OptInt(16).value_or(0) != 0;
  row.important = r.OptInt(18).value_or(0) != 0;
  row.seen_version = r.OptInt(19).value_or(0);
  row.seen_comment_version = r.OptInt(20).value_or(0);
  return row;
}

void SortParents(model::ItemRow& row) {
  std::sort(row.parents.begin(), row.parents.end(),
            [](const auto& a, const auto& b) { return a.id < b.id; });
}

// Newest first; the order of the rows the device copy keeps. Text order is time order for the
// fixed-width times; sorting here keeps it independent of the database's collation.
void SortNewestFirst(std::vector<model::ItemRow>& rows) {
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return std::tie(a.created_at, a.id) > std::tie(b.created_at, b.id);
  });
}

}  // namespace

// Visibility is access.h's: a level from owner or accepted rows, and only owners while the item
// is in the trash (CanSee).
const std::string kVisibleItemsSql =
    "SELECT i.id AS id, l.level AS level FROM (" + std::string(kUserLevelsSql) +
    ") l JOIN items i ON i.id = l.item_id WHERE i.trashed_at IS NULL OR l.level = 4";

model::CoreSnapshot LoadUserData(Tx& tx, std::string_view user_id, model::Instant now,
                                 UserDataParts parts) {
  model::CoreSnapshot data;
  data.trashCore.emplace();
  if (parts.trash) data.trash.emplace();
  std::unordered_map<std::string, model::ItemRow*> by_id;
  std::vector<model::HiddenItem> hidden;
  const std::string items_sql =
      std::string("SELECT ") + kItemColumns + " FROM (" + kVisibleItemsSql +
      ") v JOIN items i ON i.id = v.id LEFT JOIN user_item_state s ON s.user_id = ? AND "
      "s.item_id = i.id" +
      (parts.trash ? "" : " WHERE i.trashed_at IS NULL");
  const Rows rows = tx.Query(items_sql, {user_id, user_id});
  data.core.reserve(rows.size());
  for (const Row& r : rows) {
    model::ItemRow row = ReadItemRow(r, parts.details);
    if (row.hidden && r.IsNull(15)) hidden.push_back({row.id, row.type, r.Opt(17)});
    if (parts.manifest) data.manifest.push_back({row.id, r.Int(13), r.Int(14)});
    if (r.IsNull(15)) {
      data.core.push_back(std::move(row));
      continue;
    }
    model::TrashEntry entry{.id = row.id,
                            .title = row.title,
                            .type = row.type,
                            .revoked_at = r.Text(15),
                            .unseen = r.OptInt(21).value_or(0) != 0,
                            .last_at = row.updated_at};
    entry.days_left = model::TrashDaysLeft(entry, now);
    if (entry.days_left <= 0) {
      if (parts.manifest) data.manifest.pop_back();
      continue;
    }
    if (data.trash) data.trash->push_back(std::move(entry));
    data.trashCore->push_back(std::move(row));
  }
  SortNewestFirst(data.core);
  SortNewestFirst(*data.trashCore);
  for (auto& row : data.core) by_id.emplace(row.id, &row);
  for (auto& row : *data.trashCore) by_id.emplace(row.id, &row);

  const Rows relations =
      tx.Query("WITH v AS (" + kVisibleItemsSql +
                   ") SELECT r.from_id, r.to_id, r.kind, r.created_by FROM relations r "
                   "JOIN v a ON a.id = r.from_id JOIN v b ON b.id = r.to_id "
                   "WHERE r.kind <> 'private_belongs_to' OR r.created_by = ?",
               {user_id, user_id});
  data.relations.reserve(relations.size());
  for (const Row& r : relations) {
    model::Relation relation{r.Text(0), r.Text(1), r.Text(2), r.Opt(3)};
    const auto from = by_id.find(relation.from_id);
    const auto to = by_id.find(relation.to_id);
    // An expired trash entry is gone from the user's data, and so are its links.
    if (from == by_id.end() || to == by_id.end()) continue;
    if (relation.kind == model::relation_kind::kBelongsTo ||
        relation.kind == model::relation_kind::kPrivateBelongsTo) {
      auto& parents = from->second->parents;
      if (std::none_of(parents.begin(), parents.end(),
                       [&](const auto& p) { return p.id == relation.to_id; })) {
        parents.push_back({relation.to_id, to->second->type});
      }
    }
    data.relations.push_back(std::move(relation));
  }
  std::sort(data.relations.begin(), data.relations.end(), [](const auto& a, const auto& b) {
    return std::tie(a.from_id, a.to_id, a.kind) < std::tie(b.from_id, b.to_id, b.kind);
  });
  for (auto& row : data.core) SortParents(row);
  for (auto& row : *data.trashCore) SortParents(row);

  if (parts.access) {
    const Rows access =
        tx.Query("WITH v AS (" + kVisibleItemsSql +
                     ") SELECT a.item_id, a.user_id, u.display_name, a.level, a.state, a.by_id, "
                     "b.display_name FROM item_access a JOIN v ON v.id = a.item_id "
                     "LEFT JOIN users u ON u.id = a.user_id LEFT JOIN users b ON b.id = a.by_id "
                     "WHERE v.level = 4 OR a.state = 'owner' OR a.user_id = ?",
                 {user_id, user_id});
    data.access.reserve(access.size());
    for (const Row& r : access) {
      if (!by_id.contains(r.Text(0))) continue;
      model::AccessRow row{.item_id = r.Text(0),
                           .user_id = r.Text(1),
                           .name = r.Opt(2),
                           .level = LevelOfRank(r.Int(3)),
                           .state = r.Text(4)};
      if (!r.IsNull(5) && !r.Text(5).empty()) {
        row.by_id = r.Text(5);
        row.by_name = r.Opt(6);
      }
      data.access.push_back(std::move(row));
    }
    std::sort(data.access.begin(), data.access.end(), [](const auto& a, const auto& b) {
      return std::tie(a.item_id, a.user_id, a.state, a.by_id) <
             std::tie(b.item_id, b.user_id, b.state, b.by_id);
    });
  }

  if (parts.session) {
    model::SessionBlock session;
    session.hidden = std::move(hidden);
    const Rows offers = tx.Query(
        "SELECT a.item_id, i.type, i.title, a.level, s.hidden, b.display_name, "
        "(SELECT MAX(o.level) FROM item_access o WHERE o.item_id = a.item_id AND o.user_id = "
        "a.user_id AND o.state IN ('owner', 'accepted')) FROM item_access a "
        "JOIN items i ON i.id = a.item_id LEFT JOIN users b ON b.id = a.by_id "
        "LEFT JOIN user_item_state s ON s.user_id = a.user_id AND s.item_id = a.item_id "
        "WHERE a.user_id = ? AND a.state = 'pending' AND i.trashed_at IS NULL",
        {user_id});
    for (const Row& r : offers) {
      model::AccessOffer offer{.item_id = r.Text(0),
                               .type = r.Text(1),
                               .title = r.Opt(2),
                               .level = LevelOfRank(r.Int(3)),
                               .hidden = r.OptInt(4).value_or(0) != 0,
                               .from_name = r.Opt(5)};
      if (const auto have = r.OptInt(6)) offer.have = LevelOfRank(*have);
      session.offers.push_back(std::move(offer));
    }
    std::sort(session.offers.begin(), session.offers.end(),
              [](const auto& a, const auto& b) { return a.item_id < b.item_id; });
    std::sort(session.hidden.begin(), session.hidden.end(),
              [](const auto& a, const auto& b) { return a.id < b.id; });
    data.session = std::move(session);
  }
  return data;
}

}  // namespace korvalen::server
