#include "sync/user_data.h"

#include <algorithm>
#include <deque>
#include <tuple>
#include <unordered_map>

#include "korvalen/server/items/access.h"
#include "korvalen/view/list_evaluation.h"
#include "sync/read_support.h"

namespace korvalen::server {
namespace {

using model::AccessLevel;
using nlohmann::json;

AccessLevel LevelOfRank(int64_t rank) {
  if (rank <= 0) return AccessLevel::kNone;
  return rank >= 4 ? AccessLevel::kOwner : static_cast<AccessLevel>(rank);
}

// The columns ReadItemRow and LoadUserData read, by position. Those of parts left out are
// constants, so the store neither copies them nor, for a long row, follows it to read them.
std::string ItemColumns(const UserDataParts& parts) {
  return std::string(
             "i.id, i.type, i.title, i.icon, i.version, i.created_at, i.updated_at, i.created_by, "
             "i.updated_by, v.level, i.details, i.comment_version, i.last_comment_at, ") +
         (parts.manifest ? "i.rev, i.msg_rev" : "0, 0") + ", i.trashed_at, s.hidden, " +
         (parts.session ? "s.hidden_at" : "NULL") +
         ", s.important, s.seen_version, s.seen_comment_version, s.trash_unseen";
}

// The items the user holds a grant on, as `i`, with the grant's level in `v`. Where the store
// tells rows' places, the grants are put in that order first (LIMIT keeps SQLite from merging
// the ordered subquery away), so the items are read front to back rather than in the random
// order of their ids.
std::string GrantedItems(Tx& tx) {
  const char* place = tx.PlaceColumn();
  if (place == nullptr) {
    return "(" + std::string(kUserGrantsSql) + ") v JOIN items i ON i.id = v.item_id";
  }
  return "(SELECT g.level AS level, r." + std::string(place) + " AS place FROM (" +
         std::string(kUserGrantsSql) +
         ") g JOIN items r ON r.id = g.item_id ORDER BY place LIMIT -1) v JOIN items i ON i." +
         place + " = v.place";
}

model::ItemRow ReadItemRow(const Row& r, DetailsLoad details) {
  const bool parse = details == DetailsLoad::kParsed || (details == DetailsLoad::kForListings &&
                                                         view::ListingReadsDetailsOf(r.Text(1)));
  StoredObject stored =
      details == DetailsLoad::kNone ? StoredObject() : ReadStoredObject(r.Opt(10), parse);
  return {.id = r.Text(0),
          .type = r.Text(1),
          .title = r.Opt(2),
          .icon = r.Opt(3),
          .version = r.Int(4),
          .created_at = r.Text(5),
          .updated_at = r.Text(6),
          .created_by = r.Opt(7),
          .updated_by = r.Opt(8),
          .my_level = LevelOfRank(r.Int(9)),
          .hidden = r.OptInt(16).value_or(0) != 0,
          .important = r.OptInt(18).value_or(0) != 0,
          .comment_version = r.Int(11),
          .last_comment_at = r.Opt(12),
          .seen_version = r.OptInt(19).value_or(0),
          .seen_comment_version = r.OptInt(20).value_or(0),
          .details = std::move(stored.value),
          .details_text = std::move(stored.text),
          // No unknown fields: null spares each row an empty object's allocation.
          .extra = nullptr};
}

// One item row as read, with what the snapshot keeps beside the row.
struct LoadedItem {
  model::ItemRow row;
  std::optional<std::string> trashed_at;
  std::optional<std::string> hidden_at;
  bool trash_unseen;
  int64_t rev;
  int64_t msg_rev;
};

void SortParents(model::ItemRow& row) {
  std::sort(row.parents.begin(), row.parents.end(),
            [](const auto& a, const auto& b) { return a.id < b.id; });
}

// The items read once per access row that grants a level, newest first (the order of the rows the
// device copy keeps; text order is time order for the fixed-width times, and sorting here keeps it
// independent of the database's collation), each item once with its highest level. Pointers are
// sorted, so that no row is moved more than once.
std::vector<LoadedItem*> NewestFirstOnce(std::deque<LoadedItem>& loaded) {
  std::vector<LoadedItem*> order;
  order.reserve(loaded.size());
  for (LoadedItem& item : loaded) order.push_back(&item);
  std::sort(order.begin(), order.end(), [](const LoadedItem* a, const LoadedItem* b) {
    const int by_time = a->row.created_at.compare(b->row.created_at);
    if (by_time != 0) return by_time > 0;
    const int by_id = a->row.id.compare(b->row.id);
    if (by_id != 0) return by_id > 0;
    return model::Rank(a->row.my_level) > model::Rank(b->row.my_level);
  });
  // The rows of one item are neighbours now, the highest level first.
  order.erase(
      std::unique(order.begin(), order.end(),
                  [](const LoadedItem* a, const LoadedItem* b) { return a->row.id == b->row.id; }),
      order.end());
  return order;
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
  std::vector<model::HiddenItem> hidden;

  // Visibility (CanSee) is decided here rather than in SQL: joining the grants directly and
  // merging an item's rows below reads each item once, where the levels subquery costs a
  // temporary index and a second lookup of every item.
  // A deque: growing it never moves the rows read so far.
  std::deque<LoadedItem> loaded;
  tx.QueryEach("SELECT " + ItemColumns(parts) + " FROM " + GrantedItems(tx) +
                   " LEFT JOIN user_item_state s ON s.user_id = ? AND s.item_id = i.id" +
                   (parts.trash ? "" : " WHERE i.trashed_at IS NULL"),
               {user_id, user_id}, [&](const Row& r) {
                 loaded.push_back({.row = ReadItemRow(r, parts.details),
                                   .trashed_at = r.Opt(15),
                                   .hidden_at = r.Opt(17),
                                   .trash_unseen = r.OptInt(21).value_or(0) != 0,
                                   .rev = r.Int(13),
                                   .msg_rev = r.Int(14)});
               });
  const std::vector<LoadedItem*> order = NewestFirstOnce(loaded);
  data.core.reserve(order.size());
  for (LoadedItem* item : order) {
    model::ItemRow& row = item->row;
    if (!item->trashed_at) {
      if (row.hidden) hidden.push_back({row.id, row.type, std::move(item->hidden_at)});
      if (parts.manifest) data.manifest.push_back({row.id, item->rev, item->msg_rev});
      data.core.push_back(std::move(row));
      continue;
    }
    if (row.my_level != AccessLevel::kOwner) continue;
    model::TrashEntry entry{.id = row.id,
                            .title = row.title,
                            .type = row.type,
                            .revoked_at = std::move(*item->trashed_at),
                            .unseen = item->trash_unseen,
                            .last_at = row.updated_at};
    entry.days_left = model::TrashDaysLeft(entry, now);
    if (entry.days_left <= 0) continue;
    if (parts.manifest) data.manifest.push_back({row.id, item->rev, item->msg_rev});
    if (data.trash) data.trash->push_back(std::move(entry));
    data.trashCore->push_back(std::move(row));
  }
  loaded.clear();
  // Keys view the rows' ids, which stay in place from here on.
  std::unordered_map<std::string_view, model::ItemRow*> by_id;
  by_id.reserve(data.core.size() + data.trashCore->size());
  for (auto& row : data.core) by_id.emplace(row.id, &row);
  for (auto& row : *data.trashCore) by_id.emplace(row.id, &row);

  // Relations from every item the user holds a grant on; those whose ends are not both among the
  // rows above (invisible, or an expired trash entry) are dropped here, and an item with several
  // grants brings its relations more than once.
  tx.QueryEach("SELECT r.from_id, r.to_id, r.kind, r.created_by FROM (" +
                   std::string(kUserGrantsSql) +
                   ") g JOIN relations r ON r.from_id = g.item_id "
                   "WHERE (r.kind <> 'private_belongs_to' OR r.created_by = ?)",
               {user_id, user_id}, [&](const Row& r) {
                 const auto from = by_id.find(r.Text(0));
                 const auto to = by_id.find(r.Text(1));
                 if (from == by_id.end() || to == by_id.end()) return;
                 const std::string& kind = r.Text(2);
                 if (kind == model::relation_kind::kBelongsTo ||
                     kind == model::relation_kind::kPrivateBelongsTo) {
                   auto& parents = from->second->parents;
                   if (std::none_of(parents.begin(), parents.end(),
                                    [&](const auto& p) { return p.id == to->first; })) {
                     parents.push_back({to->second->id, to->second->type, nullptr});
                   }
                 }
                 data.relations.push_back({from->second->id, to->second->id, kind, r.Opt(3)});
               });
  const auto relation_key = [](const model::Relation& r) {
    return std::tie(r.from_id, r.to_id, r.kind);
  };
  const auto relation_less = [&](const auto& a, const auto& b) {
    return relation_key(a) < relation_key(b);
  };
  // Mostly in order already: the grants come by item and each item's relations by primary key.
  if (!std::is_sorted(data.relations.begin(), data.relations.end(), relation_less)) {
    std::sort(data.relations.begin(), data.relations.end(), relation_less);
  }
  data.relations.erase(
      std::unique(data.relations.begin(), data.relations.end(),
                  [&](const auto& a, const auto& b) { return relation_key(a) == relation_key(b); }),
      data.relations.end());
  for (auto& row : data.core) SortParents(row);
  for (auto& row : *data.trashCore) SortParents(row);

  if (parts.access) {
    // Every row of an item the user owns, else the owners' rows and the user's own; each item's
    // rows come once per grant of the user and are merged below.
    tx.QueryEach(
        "SELECT a.item_id, a.user_id, u.display_name, a.level, a.state, a.by_id, "
        "b.display_name FROM (" +
            std::string(kUserGrantsSql) +
            ") g JOIN item_access a ON a.item_id = g.item_id "
            "LEFT JOIN users u ON u.id = a.user_id LEFT JOIN users b ON b.id = a.by_id",
        {user_id}, [&](const Row& r) {
          const auto item = by_id.find(r.Text(0));
          if (item == by_id.end()) return;
          if (item->second->my_level != AccessLevel::kOwner && r.Text(4) != access_state::kOwner &&
              r.Text(1) != user_id) {
            return;
          }
          model::AccessRow row{.item_id = item->second->id,
                               .user_id = r.Text(1),
                               .name = r.Opt(2),
                               .level = LevelOfRank(r.Int(3)),
                               .state = r.Text(4)};
          if (!r.IsNull(5) && !r.Text(5).empty()) {
            row.by_id = r.Text(5);
            row.by_name = r.Opt(6);
          }
          data.access.push_back(std::move(row));
        });
    const auto access_key = [](const model::AccessRow& a) {
      return std::tie(a.item_id, a.user_id, a.state, a.by_id);
    };
    std::sort(data.access.begin(), data.access.end(),
              [&](const auto& a, const auto& b) { return access_key(a) < access_key(b); });
    data.access.erase(
        std::unique(data.access.begin(), data.access.end(),
                    [&](const auto& a, const auto& b) { return access_key(a) == access_key(b); }),
        data.access.end());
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
