/*
 * Decides which watched views show data that has changed since they were read. Apply raises one
 * counter and stamps the changed ids and types with it, while read_ holds the counter value at
 * which a tag, or one type within a tag, was last read. A view is stale when something it watches
 * has a stamp above the read that ReadFor finds for it.
 */
#include "korvalen/sync/change_tracker.h"

#include <algorithm>

namespace korvalen::sync {

// "file" gives file, file_folder and folder; "task" gives only task and task_folder.
std::vector<std::string> TypeFamily(const std::string& type) {
  std::vector<std::string> family = {type, type + "_folder"};
  if (type == "file") family.push_back("folder");
  return family;
}

void ChangeTracker::Apply(const ChangeSet& changes) {
  if (changes.empty()) return;
  ++generation_;
  for (const auto& id : changes.items) item_gen_[id] = generation_;
  for (const auto& type : changes.types) type_gen_[type] = generation_;
}

void ChangeTracker::Watch(const std::string& tag, std::vector<WatchItem> items,
                          std::vector<std::string> types) {
  watches_[tag] = WatchEntry{std::move(items), std::move(types)};
}

// The later of the two reads counts: with the tag read at 3 and its "task" key refreshed at 5, a
// task stamped 4 is not stale, but a note stamped 4 is. Without a read of the tag itself the keyed
// one is ignored.
int64_t ChangeTracker::ReadFor(const std::string& tag, const std::string& type) const {
  auto own = read_.find(tag);
  if (own == read_.end()) return -1;
  auto keyed = read_.find(tag + "|" + type);
  return keyed == read_.end() ? own->second : std::max(own->second, keyed->second);
}

bool ChangeTracker::WatchStale(const std::string& tag, const WatchEntry& watch,
                               const std::string& family) const {
  if (!read_.contains(tag)) return false;
  const std::vector<std::string> keys =
      family.empty() ? std::vector<std::string>{} : TypeFamily(family);
  auto in_family = [&](const std::string& type) {
    return keys.empty() || std::find(keys.begin(), keys.end(), type) != keys.end();
  };
  for (const auto& item : watch.items) {
    if (!in_family(item.type)) continue;
    auto gen = item_gen_.find(item.id);
    if (gen != item_gen_.end() && gen->second > ReadFor(tag, item.type)) return true;
  }
  for (const auto& type : watch.types) {
    if (!in_family(type)) continue;
    auto gen = type_gen_.find(type);
    if (gen != type_gen_.end() && gen->second > ReadFor(tag, type)) return true;
  }
  // "*" belongs to no family, so it counts only when no type is asked for, and only for views that
  // list types. RefreshType does not clear it, as the tag's own read is compared.
  if (family.empty() && !watch.types.empty()) {
    auto any = type_gen_.find("*");
    if (any != type_gen_.end() && any->second > read_.at(tag)) return true;
  }
  return false;
}

bool ChangeTracker::IsStale(const std::string& tag, const std::string& type) const {
  auto it = watches_.find(tag);
  return it != watches_.end() && WatchStale(tag, it->second, type);
}

std::set<std::string> ChangeTracker::StaleTypes() const {
  std::set<std::string> types;
  for (const auto& [tag, watch] : watches_) {
    for (const auto& item : watch.items) {
      if (WatchStale(tag, watch, item.type)) types.insert(item.type);
    }
    for (const auto& type : watch.types) {
      if (WatchStale(tag, watch, type)) types.insert(type);
    }
  }
  return types;
}

// Moves the keyed reads only, so a view stays stale for its other types.
void ChangeTracker::RefreshType(const std::string& type) {
  for (const auto& [tag, watch] : watches_) {
    for (const auto& key : TypeFamily(type)) read_[tag + "|" + key] = generation_;
  }
}

bool ChangeTracker::HasUnseenChange(const std::string& item_id) const {
  auto gen = item_gen_.find(item_id);
  if (gen == item_gen_.end()) return false;
  for (const auto& [tag, watch] : watches_) {
    for (const auto& item : watch.items) {
      if (item.id == item_id && gen->second > ReadFor(tag, item.type)) return true;
    }
  }
  return false;
}

}  // namespace korvalen::sync
