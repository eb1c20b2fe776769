/*
 * Recomputes how many days a trash entry has left, drops the expired ones, and maps entries to and
 * from JSON while keeping keys it does not know.
 */
#include "korvalen/model/trash_entry.h"

#include <algorithm>

#include "json_fields.h"

namespace korvalen::model {

using internal::Read;
using internal::WriteNullable;

std::int64_t TrashDaysLeft(const TrashEntry& entry, Instant now) {
  const auto revoked = ParseInstant(entry.revoked_at);
  // A revocation time that does not parse leaves only the stored count to go by, raised to 0 if
  // negative.
  if (!revoked) return std::max<std::int64_t>(entry.days_left, 0);
  constexpr std::int64_t kDayMs = 86'400'000;
  const std::int64_t remaining_ms = (*revoked + std::chrono::days(kTrashKeepDays) - now).count();
  if (remaining_ms <= 0) return 0;
  // Rounds up, so an entry stays live through its last partial day: 1 ms left gives 86'400'000 /
  // 86'400'000 = 1, and one day plus 1 ms gives 2.
  return (remaining_ms + kDayMs - 1) / kDayMs;
}

std::vector<TrashEntry> LiveTrash(std::vector<TrashEntry> entries, Instant now) {
  for (auto& entry : entries) entry.days_left = TrashDaysLeft(entry, now);
  std::erase_if(entries, [](const TrashEntry& entry) { return entry.days_left <= 0; });
  return entries;
}

void to_json(nlohmann::json& j, const TrashEntry& entry) {
  j = internal::StartWith(entry.extra);
  j["id"] = entry.id;
  WriteNullable(j, "title", entry.title);
  j["type"] = entry.type;
  j["revoked_at"] = entry.revoked_at;
  j["days_left"] = entry.days_left;
  j["unseen"] = entry.unseen;
  WriteNullable(j, "last_at", entry.last_at);
}

void from_json(const nlohmann::json& j, TrashEntry& entry) {
  internal::RequireObject(j, "TrashEntry");
  Read(j, "id", entry.id);
  Read(j, "title", entry.title);
  Read(j, "type", entry.type);
  Read(j, "revoked_at", entry.revoked_at);
  Read(j, "days_left", entry.days_left);
  Read(j, "unseen", entry.unseen);
  Read(j, "last_at", entry.last_at);
  // A field newly read above must be named here too, or it is also kept in `extra` as unknown.
  entry.extra = internal::UnknownFields(
      j, {"id", "title", "type", "revoked_at", "days_left", "unseen", "last_at"});
}

}  // namespace korvalen::model
