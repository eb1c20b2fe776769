/*
 * Answers listings from a kept copy of the user's data while its version and time still fit, and
 * loads the data afresh otherwise. Get reads the version, asks Find, and on a miss runs
 * LoadUserData and hands the result to Keep. Find and Keep each take the mutex but the load runs
 * outside it, so two calls may load the same user at once. Drop takes no lock itself and counts on
 * its caller holding it.
 */
#include "sync/user_data_cache.h"

#include <algorithm>

#include "korvalen/model/trash_entry.h"
#include "sync/user_data.h"

namespace korvalen::server {
namespace {

constexpr UserDataParts kListingParts{.manifest = false, .details = DetailsLoad::kForListings};

size_t RowsOf(const model::CoreSnapshot& data) {
  return data.core.size() + (data.trashCore ? data.trashCore->size() : 0);
}

// When the first of the trash entries expires, taking its item out of the user's data.
model::Instant FirstExpiry(const model::CoreSnapshot& data) {
  model::Instant first = model::Instant::max();
  for (const model::TrashEntry& entry : *data.trash) {
    // An entry whose time does not parse sets no limit; with no entries the result stays at the
    // maximum and only a version change ends the copy.
    if (const auto revoked = model::ParseInstant(entry.revoked_at)) {
      first = std::min(first, *revoked + std::chrono::days(model::kTrashKeepDays));
    }
  }
  return first;
}

}  // namespace

std::shared_ptr<const model::CoreSnapshot> UserDataCache::Get(Tx& tx, std::string_view user_id,
                                                              model::Instant now, size_t max_rows) {
  // The version is read before the data: a change committed in between makes the copy look
  // older than it is, never newer.
  const auto row = tx.QueryOne("SELECT data_version FROM users WHERE id = ?", {user_id});
  // A missing user row gives -1, and what is loaded then is returned but not kept.
  const int64_t version = row ? row->Int(0) : -1;
  const std::string key(user_id);
  if (auto kept = Find(key, version, now)) return kept;
  auto data =
      std::make_shared<const model::CoreSnapshot>(LoadUserData(tx, user_id, now, kListingParts));
  const size_t rows = RowsOf(*data);
  if (row && rows <= max_rows) {
    Keep(key,
         {.version = version,
          .loaded_at = now,
          .expires_at = FirstExpiry(*data),
          .data = data,
          .rows = rows},
         max_rows);
  }
  return data;
}

std::shared_ptr<const model::CoreSnapshot> UserDataCache::Find(const std::string& user_id,
                                                               int64_t version,
                                                               model::Instant now) {
  std::lock_guard lock(mu_);
  const auto it = entries_.find(user_id);
  if (it == entries_.end()) return nullptr;
  Entry& entry = it->second;
  if (entry.version != version || now < entry.loaded_at || now >= entry.expires_at) {
    Drop(it);
    return nullptr;
  }
  recency_.splice(recency_.begin(), recency_, entry.recency);
  return entry.data;
}

void UserDataCache::Keep(const std::string& user_id, Entry entry, size_t max_rows) {
  std::lock_guard lock(mu_);
  if (const auto it = entries_.find(user_id); it != entries_.end()) {
    // Another call loaded the user meanwhile; the higher version is the newer copy.
    if (it->second.version > entry.version) return;
    Drop(it);
  }
  // With max_rows 100, 90 rows kept and 30 coming in, users are dropped from the back until at
  // most 70 rows remain. Get has already checked that the entry alone fits.
  while (!recency_.empty() && rows_ + entry.rows > max_rows) {
    Drop(entries_.find(recency_.back()));
  }
  recency_.push_front(user_id);
  entry.recency = recency_.begin();
  rows_ += entry.rows;
  entries_.emplace(user_id, std::move(entry));
}

void UserDataCache::Drop(std::unordered_map<std::string, Entry>::iterator it) {
  rows_ -= it->second.rows;
  // The list node goes first, because its iterator is stored in the map entry erased next.
  recency_.erase(it->second.recency);
  entries_.erase(it);
}

}  // namespace korvalen::server
