// Rows of the items table as records, and the few statements every item procedure shares: load
// one item, insert a new one, write back an edit. Summaries are derived from the full body here,
// in one place, so lists and bodies never disagree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "korvalen/server/base/clock.h"
#include "korvalen/server/store/database.h"

namespace korvalen::server {

// One item as stored. Times are ISO 8601 UTC text with milliseconds.
struct ItemRecord {
  std::string id;
  std::string type;
  std::optional<std::string> title;
  std::optional<std::string> icon;
  int64_t version = 1;  // 1 at creation, +1 per edit
  std::string created_at;
  std::optional<std::string> created_by;
  std::string updated_at;
  std::optional<std::string> updated_by;
  nlohmann::json details = nlohmann::json::object();  // summary (ItemRow.details)
  nlohmann::json body = nlohmann::json::object();     // full form (ItemBody.details)
  int64_t rev = 1;                                    // revision of title, details and body
  int64_t msg_rev = 0;                                // revision of the comment thread
  int64_t comment_version = 0;
  std::optional<std::string> last_comment_at;
  nlohmann::json ext = nullptr;  // set for an item that mirrors an outside source
  std::optional<std::string> trashed_at;
  std::optional<std::string> trashed_by;

  bool trashed() const { return trashed_at.has_value(); }
};

// The trash keeps an item 30 days: an item put there at or before TrashCutoff(now) is gone from
// every view and is deleted by the periodic purge.
inline constexpr std::chrono::days kTrashKeep{30};
std::string TrashCutoff(TimePoint now);

// The summary of a full body: the keys lists, filters and badges read for the type (task status
// and dates, event times, place coordinates, tag colour, ...), plus `ext` when set. Unknown types
// keep no keys.
nlohmann::json SummaryOf(std::string_view type, const nlohmann::json& body,
                         const nlohmann::json& ext = nullptr);

// The item, or nullopt when there is none. With for_update the row stays locked until the
// transaction ends (PostgreSQL; SQLite write transactions are serialised anyway).
// REQUIRES: inside Database::Run.
std::optional<ItemRecord> LoadItem(Tx& tx, std::string_view id, bool for_update = false);

// Inserts a new item (details are recomputed from body). Returns false, writing nothing, when
// the id is taken — also by a transaction that commits while this one waits for it.
bool InsertItem(Tx& tx, ItemRecord& item);

// Writes back title, icon, body, ext, version, the edit time and editor, and raises rev by one;
// details are recomputed from body. The caller raises version when the change is an edit.
void SaveItem(Tx& tx, ItemRecord& item);

}  // namespace korvalen::server
