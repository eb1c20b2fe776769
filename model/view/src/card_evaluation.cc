/*
 * Builds the card of a single item and the summary of a whole session from a core snapshot.
 * BuildCard finds the row among the live items or the unexpired trash, lays a separately passed
 * body over it, and runs the listing evaluation twice with the item as host to count its
 * neighbours and trashed links. SummarizeSession walks the live rows once to mark and count them,
 * then adds offers and trash. Both read the snapshot without changing it and take the current time
 * as an argument.
 */
#include "korvalen/view/card_evaluation.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "korvalen/time/due_summary.h"
#include "korvalen/time/event_window.h"
#include "korvalen/view/list_evaluation.h"

namespace korvalen::view {
namespace {

using model::AccessRow;
using model::ItemRow;
using nlohmann::json;

// `row` points into the snapshot and is valid only while that lives; null means no such item.
// `trashed_at` is set only for a row reached through the trash.
struct Found {
  const ItemRow* row = nullptr;
  std::optional<std::string> trashed_at;
};

// Live items win: an id in both `core` and `trashCore` is returned without a trash time. A trashed
// row counts only while LiveTrash still keeps its entry, so an expired one is as good as missing.
Found FindItem(const model::CoreSnapshot& data, std::string_view id, model::Instant now) {
  for (const auto& row : data.core) {
    if (row.id == id) return {&row, std::nullopt};
  }
  // A trashed item needs both parts: the entry for its time, the row for its content.
  if (!data.trashCore || !data.trash) return {};
  const auto live = model::LiveTrash(*data.trash, now);
  const auto entry =
      std::find_if(live.begin(), live.end(), [&](const auto& e) { return e.id == id; });
  if (entry == live.end()) return {};
  for (const auto& row : *data.trashCore) {
    // `live` ends with this function, so the time is copied out while the row pointer goes to the
    // snapshot.
    if (row.id == id) return {&row, entry->revoked_at};
  }
  return {};
}

// Rows without a name are passed over, so a later row of the same user can still supply it.
std::optional<std::string> NameOf(std::span<const AccessRow> rows, std::string_view user_id) {
  for (const auto& row : rows) {
    if (row.user_id == user_id && row.name) return row.name;
  }
  return std::nullopt;
}

// One entry per access row that is not an owner's, so a user offered access by two owners appears
// twice. Expects `rows` to belong to a single item, since the item id is not compared here.
std::vector<model::CardGrantee> Grantees(std::span<const AccessRow> rows,
                                         std::span<const model::CardOwner> owners) {
  std::vector<model::CardGrantee> grantees;
  for (const auto& row : rows) {
    if (row.IsOwner()) continue;
    model::CardGrantee grantee{.userId = row.user_id,
                               .displayName = row.name,
                               .level = row.level,
                               .state = row.state,
                               .byId = row.by_id,
                               .byName = row.by_name};
    // An owner is waited for until they have a pending offer to the same user at this level or
    // higher. With an editor offer from A and a reader offer from B, A's waits for B, while B's is
    // covered by A's. The row itself is among those searched, so an offer never waits for the
    // owner who made it.
    if (row.IsPending()) {
      for (const auto& owner : owners) {
        const bool offered = std::any_of(rows.begin(), rows.end(), [&](const AccessRow& other) {
          return other.IsPending() && other.user_id == row.user_id && other.by_id == owner.userId &&
                 model::Rank(other.level) >= model::Rank(row.level);
        });
        if (!offered) grantee.waitingFor.push_back({owner.userId, owner.name});
      }
    }
    grantees.push_back(std::move(grantee));
  }
  return grantees;
}

// Absent and non-string values both give an empty view, so callers cannot tell them from an empty
// text. The view points into `details` and must not outlive it.
std::string_view TextField(const json& details, const char* key) {
  const auto it = details.find(key);
  if (it == details.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

}  // namespace

std::optional<model::ItemCard> BuildCard(const model::CoreSnapshot& data,
                                         const model::ItemBody* body, std::string_view id,
                                         std::string_view user_id, model::Instant now) {
  const Found found = FindItem(data, id, now);
  // A type that is not listed gives no card, just like an unknown id.
  if (!found.row || !model::IsListedType(found.row->type)) return std::nullopt;
  const ItemRow& row = *found.row;
  model::ItemCard card;
  card.item = {.id = row.id,
               .title = row.title,
               .type = row.type,
               .version = body ? body->version : row.version,
               .created_at = row.created_at,
               .created_by = row.created_by,
               .updated_at = row.updated_at,
               .updated_by = row.updated_by,
               .icon = row.icon};
  // Version and details switch to `body` together, so the card never pairs one's version with the
  // other's content. The text below is read from `card.details` to follow the same choice.
  card.details = body ? body->details : row.details;
  if (row.type == model::item_type::kNote || row.type == model::item_type::kMail) {
    card.item.body = std::string(TextField(card.details, "body"));
  }
  card.my_level = row.my_level;
  card.trashed_at = found.trashed_at;

  std::vector<AccessRow> access;
  for (const auto& entry : data.access) {
    if (entry.item_id == id) access.push_back(entry);
  }
  // The name comes from this item's access rows; a creator who has none here stays unnamed.
  if (row.created_by) card.creator = NameOf(access, *row.created_by);
  for (const auto& entry : access) {
    if (entry.IsOwner())
      card.owners.push_back({entry.user_id, entry.name, entry.user_id == user_id});
  }
  // Left unset for anyone but an owner, which differs from an owner's empty list. The test is on
  // the row's own `my_level`, not on the access rows.
  if (row.my_level == model::AccessLevel::kOwner) card.grantees = Grantees(access, card.owners);
  card.mentions = json::array();

  // With the default filters, hidden neighbours and finished tasks stay out of the counts.
  ListQuery neighbours;
  neighbours.host = std::string(id);
  for (const auto& neighbour : EvaluateListing(data, neighbours, user_id, now).items) {
    // Participant rows are chats found through a contact's linked user rather than through a
    // relation of the item.
    if (neighbour.rel_kind != model::relation_kind::kParticipant) ++card.counts[neighbour.type];
  }
  // Counts neighbours whose trash entry is still live. The host may itself be a live item, as the
  // evaluation does not need it among the trashed rows.
  ListQuery trashed = neighbours;
  trashed.show_all = true;
  trashed.state = ListState::kTrash;
  card.trash_links =
      static_cast<std::int64_t>(EvaluateListing(data, trashed, user_id, now).items.size());

  // Read from the stored row even when `body` is given, so a body without "ext" does not clear it.
  // value() throws unless the details are a JSON object.
  card.external = row.details.value("ext", json(nullptr));
  if (model::IsChatType(row.type)) {
    const json& d = row.details;
    const std::string_view kind = TextField(d, "kind");
    const auto text = [&](const char* key) -> std::optional<std::string> {
      const std::string_view value = TextField(d, key);
      // An empty text is reported as absent.
      return value.empty() ? std::nullopt : std::optional<std::string>(value);
    };
    const auto accepted = d.find("other_accepted");
    card.chat = model::CardChat{.id = row.id,
                                .title = row.title,
                                .kind = kind.empty() ? "group" : std::string(kind),
                                .other_id = text("other_id"),
                                .other_name = text("other_name"),
                                .other_accepted = accepted != d.end() && accepted->is_boolean()
                                                      ? std::optional<bool>(accepted->get<bool>())
                                                      : std::nullopt};
  }
  return card;
}

// Requires `data.session` to be set; it is dereferenced unchecked. The trash is optional.
model::SessionSummary SummarizeSession(const model::CoreSnapshot& data, model::Instant now,
                                       const time::Zone& device) {
  model::SessionSummary summary;
  const model::SessionBlock& block = *data.session;
  const std::string profile = block.status.value("profile_item_id", json(nullptr)).is_string()
                                  ? block.status["profile_item_id"].get<std::string>()
                                  : std::string();
  const time::Millis now_ms = now.time_since_epoch().count();
  // Today is the device's calendar day, so the same instant can fall on different days in
  // different zones.
  const std::int64_t today = time::DayNumber(*time::ParseDay(time::LocalDay(now_ms, device)));
  // Quiet rows are still marked but raise no "changed:", "important:" or "count:" badge. An event
  // without a known last day is not quiet on that ground.
  const auto quiet = [&](const ItemRow& row) {
    if (row.hidden || IsFinishedTask(row)) return true;
    if (row.type != model::item_type::kEvent) return false;
    const auto last = time::EventEndDay(row.details).last_day;
    return last && *last <= today;
  };
  std::set<std::string> hidden_ids;
  json task_rows = json::array();
  for (const ItemRow& row : data.core) {
    // The user's own profile item is left out of marks and badges alike.
    if (row.id == profile || !model::IsListedType(row.type)) continue;
    const bool is_quiet = quiet(row);
    const model::SessionMark mark{row.id, row.type, is_quiet};
    if (row.IsChanged()) summary.changed.push_back(mark);
    if (row.important) summary.important.push_back(mark);
    if (row.IsCommented()) summary.commented.push_back(mark);
    if (!is_quiet) {
      if (row.IsChanged()) ++summary.badges["changed:" + row.type];
      if (row.important) ++summary.badges["important:" + row.type];
      ++summary.badges["count:" + row.type];
    }
    // Counts quiet rows too: three tasks with one done give "total:task" 3 and "count:task" 2.
    ++summary.badges["total:" + row.type];
    if (row.hidden) hidden_ids.insert(row.id);
    if (row.type == model::item_type::kTask) {
      task_rows.push_back({{"id", row.id}, {"type", row.type}, {"details", row.details}});
    }
  }
  time::DueSummaryCache cache;
  summary.overdueTasks =
      time::CountOverdueTasks(task_rows, hidden_ids, profile, now_ms, device, cache);

  // A set, because the same task may be both pending and offered and must count once.
  std::set<std::string> task_offers(block.pendingTasks.begin(), block.pendingTasks.end());
  for (const auto& offer : block.offers) {
    summary.offers.push_back(model::ToSummaryOffer(offer));
    // Hidden offers stay in `summary.offers` and only miss the badge.
    if (offer.hidden || !model::IsListedType(offer.type)) continue;
    if (offer.type == model::item_type::kTask) {
      task_offers.insert(offer.item_id);
    } else {
      ++summary.badges[offer.type];
    }
  }
  // Offer badges use the bare type as key, apart from the prefixed item badges. Without task
  // offers the key is absent rather than 0.
  if (!task_offers.empty()) summary.badges["task"] = static_cast<std::int64_t>(task_offers.size());
  if (data.trash) {
    std::int64_t unseen = 0;
    for (const auto& entry : model::LiveTrash(*data.trash, now)) unseen += entry.unseen ? 1 : 0;
    // Written even when 0, so a missing key means the snapshot carried no trash.
    summary.badges["trash_unseen"] = unseen;
  }
  summary.status = block.status;
  summary.hidden = block.hidden;
  summary.pendingTasks = block.pendingTasks;
  summary.mailHealth = block.mailHealth;
  summary.pendingUsers = block.pendingUsers;
  return summary;
}

}  // namespace korvalen::view
