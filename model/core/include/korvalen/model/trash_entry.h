// One item in the trash. The trash keeps an item 30 days; an entry whose days left reach 0 is
// gone from every view and count.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvalen/model/item_type.h"
#include "korvalen/model/timestamp.h"

namespace korvalen::model {

struct TrashEntry {
  std::string id;
  std::optional<std::string> title;
  ItemType type;
  std::string revoked_at;  // when it was put in the trash
  std::int64_t days_left = 0;
  bool unseen = false;
  std::optional<std::string> last_at;
  nlohmann::json extra = nlohmann::json::object();
};

inline constexpr int kTrashKeepDays = 30;

// ceil((revoked_at + 30 days - now) / 1 day), never below 0. When `revoked_at` is not a readable
// instant, the Backend's `days_left` is trusted instead (also never below 0).
std::int64_t TrashDaysLeft(const TrashEntry& entry, Instant now);

// The entries still kept at `now`, in their order, with `days_left` recomputed.
std::vector<TrashEntry> LiveTrash(std::vector<TrashEntry> entries, Instant now);

void to_json(nlohmann::json& j, const TrashEntry& entry);
void from_json(const nlohmann::json& j, TrashEntry& entry);

}  // namespace korvalen::model
