// What changed on the server since each view on screen last read: a generation counter raised by
// every detected batch of changes, the generation at which each item, comment thread and type
// last changed, the generation at which each view (tag) last read, and the views now shown.
// Screens ask whether a view is stale to show their refresh arrows. REQUIRES: the engine loop.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace korvalen::sync {

// One batch of changes found by comparing two copies.
struct ChangeSet {
  std::set<std::string> items;  // item ids, and "msg:<id>" for comment threads
  std::set<std::string> types;  // item types, "inbox", "*"
  bool empty() const { return items.empty() && types.empty(); }
};

struct WatchItem {
  std::string id;
  std::string type;
};

class ChangeTracker {
 public:
  int64_t generation() const { return generation_; }
  // Raises the generation once and stamps every key of `changes` with it.
  void Apply(const ChangeSet& changes);
  // A view (tag) read what it shows now.
  void RecordRead(const std::string& tag) { read_[tag] = generation_; }
  void Watch(const std::string& tag, std::vector<WatchItem> items, std::vector<std::string> types);
  void Unwatch(const std::string& tag) { watches_.erase(tag); }
  // The view has read and something it shows changed after that (for `type`'s family only when
  // given).
  bool IsStale(const std::string& tag, const std::string& type = {}) const;
  // Item types whose section has a stale view.
  std::set<std::string> StaleTypes() const;
  // The views of `type`'s family count as having read it now.
  void RefreshType(const std::string& type);
  // An item shown in some view changed after that view read it.
  bool HasUnseenChange(const std::string& item_id) const;

 private:
  struct WatchEntry {
    std::vector<WatchItem> items;
    std::vector<std::string> types;
  };
  // The later of the tag's and the "<tag>|<type>" key's read; -1 when never read.
  int64_t ReadFor(const std::string& tag, const std::string& type) const;
  bool WatchStale(const std::string& tag, const WatchEntry& watch, const std::string& family) const;

  int64_t generation_ = 0;
  std::map<std::string, int64_t> item_gen_;
  std::map<std::string, int64_t> type_gen_;
  std::map<std::string, int64_t> read_;
  std::map<std::string, WatchEntry> watches_;
};

// The family of keys a section of `type` covers: the type, "<type>_folder", and "folder" for files.
std::vector<std::string> TypeFamily(const std::string& type);

}  // namespace korvalen::sync
