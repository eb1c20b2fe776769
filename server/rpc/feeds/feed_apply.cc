/*
 * Reads the calendar's stored events into a map by UID, walks the parsed events against it, then
 * walks the map for UIDs the feed no longer holds. A hash over title and details decides whether
 * an item is written, and the gone mark whether it is shown again. The map is taken before the
 * first write, so both walks judge by the old state. Changes gather as entries of a single notice,
 * pushed at the end.
 */
#include "feeds/feed_apply.h"

#include <unordered_map>
#include <unordered_set>

#include "korvalen/model/item_type.h"
#include "korvalen/server/base/encoding.h"
#include "korvalen/server/items/item_store.h"

namespace korvalen::server::feeds {
namespace {

using nlohmann::json;

// `gone` is set for an event that is hidden but still has its row and item.
struct KnownEvent {
  std::string item_id;
  std::string hash;
  bool gone = false;
};

// Hidden events are read too: without them a UID that comes back would pass for new and get a
// second item.
std::unordered_map<std::string, KnownEvent> KnownEvents(Tx& tx, const std::string& calendar_id) {
  std::unordered_map<std::string, KnownEvent> known;
  tx.QueryEach("SELECT uid, item_id, hash, gone_at FROM feed_events WHERE calendar_id = ?",
               {calendar_id}, [&](const Row& r) {
                 known.emplace(r.Text(0), KnownEvent{r.Text(1), r.Text(2), !r.IsNull(3)});
               });
  return known;
}

// `now` is null for an event being hidden, which makes both current revisions null in the entry.
json NoticeEntry(const std::string& id, const ItemRecord* now, std::optional<int64_t> old_rev,
                 std::optional<int64_t> old_msg_rev, bool is_new) {
  const auto opt = [](const std::optional<int64_t>& v) { return v ? json(*v) : json(nullptr); };
  return {{"id", id},
          {"rev", now ? json(now->rev) : json(nullptr)},
          {"msg_rev", now ? json(now->msg_rev) : json(nullptr)},
          {"origin", ""},
          {"new", is_new},
          {"old_rev", opt(old_rev)},
          {"old_msg_rev", opt(old_msg_rev)}};
}

// The new item for an event the calendar did not hold yet.
ItemRecord NewEventItem(const ParsedEvent& event, const FeedRow& feed, const std::string& id,
                        const std::string& at) {
  return ItemRecord{.id = id,
                    .type = std::string(model::item_type::kEvent),
                    .title = event.title,
                    .created_at = at,
                    .created_by = feed.owner_id,
                    .updated_at = at,
                    .updated_by = feed.owner_id,
                    .body = event.details,
                    .ext = true};
}

}  // namespace

// Covers just what is copied into the item. JSON objects keep their keys sorted, so equal details
// dump to equal text.
std::string EventHash(const ParsedEvent& event) {
  return Sha256Hex(event.title + '\n' + event.details.dump());
}

// An event that comes back with the same hash is shown and noticed but counted in none of the four
// fields.
ApplyCounts ApplyCalendar(Tx& tx, Random& random, const FeedRow& feed,
                          const ParsedCalendar& calendar, const std::string& at,
                          std::vector<Notice>& notices) {
  ApplyCounts counts;
  auto known = KnownEvents(tx, feed.calendar_id);
  json entries = json::array();
  std::unordered_set<std::string> present;
  for (const ParsedEvent& event : calendar.events) {
    if (!present.insert(event.uid).second) continue;  // the parser gives one per UID; be sure
    const std::string hash = EventHash(event);
    const auto it = known.find(event.uid);
    if (it == known.end()) {
      ItemRecord item = NewEventItem(event, feed, random.Uuid(), at);
      InsertItem(tx, item);
      ShowFeedEvent(tx, item.id, feed.owner_id, at);
      tx.Exec("INSERT INTO relations (from_id, to_id, kind, created_by, created_at) VALUES (?, ?, "
              "'belongs_to', ?, ?)",
              {item.id, feed.calendar_id, feed.owner_id, at});
      // Seen at once: a feed's events are not news to be marked one by one.
      tx.Exec("INSERT INTO user_item_state (user_id, item_id, seen_version, seen_at) VALUES (?, "
              "?, 1, ?)",
              {feed.owner_id, item.id, at});
      tx.Exec("INSERT INTO feed_events (calendar_id, uid, item_id, hash) VALUES (?, ?, ?, ?)",
              {feed.calendar_id, event.uid, item.id, hash});
      entries.push_back(NoticeEntry(item.id, &item, std::nullopt, std::nullopt, true));
      ++counts.created;
      continue;
    }
    const KnownEvent& k = it->second;
    // Leaves before the item is loaded, so an unchanged event costs no write and no notice entry.
    if (k.hash == hash && !k.gone) {
      ++counts.unchanged;
      continue;
    }
    auto item = LoadItem(tx, k.item_id, /*for_update=*/true);
    if (!item) continue;  // deleted under us; the leftovers purge drops its row
    // Copied before the save below, so that the entry can name the revisions from before and
    // after.
    const int64_t old_rev = item->rev, old_msg_rev = item->msg_rev;
    // Needed apart from the hash check: an event may return unchanged, and then its item is not
    // saved at all.
    if (k.gone) ShowFeedEvent(tx, k.item_id, feed.owner_id, at);
    if (k.hash != hash) {
      item->title = event.title;
      item->body = event.details;
      item->version += 1;
      item->updated_at = at;
      item->updated_by = feed.owner_id;
      SaveItem(tx, *item);
      ++counts.updated;
    }
    tx.Exec("UPDATE feed_events SET hash = ?, gone_at = NULL WHERE calendar_id = ? AND uid = ?",
            {hash, feed.calendar_id, event.uid});
    // An event that was hidden is announced as new, since the owner could not see it until now.
    entries.push_back(NoticeEntry(item->id, &*item, old_rev, old_msg_rev, k.gone));
  }
  for (const auto& [uid, k] : known) {
    // Events hidden earlier are passed over so that gone_at keeps its first time; writing it on
    // each run would restart the days they are kept.
    if (k.gone || present.contains(uid)) continue;
    HideFeedEvent(tx, k.item_id);
    tx.Exec("UPDATE feed_events SET gone_at = ? WHERE calendar_id = ? AND uid = ?",
            {at, feed.calendar_id, uid});
    entries.push_back(NoticeEntry(k.item_id, nullptr, std::nullopt, std::nullopt, false));
    ++counts.hidden;
  }
  if (!entries.empty()) {
    notices.push_back({{feed.owner_id}, "item", {{"items", std::move(entries)}}, ""});
  }
  return counts;
}

}  // namespace korvalen::server::feeds
