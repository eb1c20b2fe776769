// The client's small key/value store of texts ("prefs.cache", "status.cache", "kv.deviceId",
// the stored session, ...), kept in memory and mirrored to one file in the app data folder.
// Reads never touch the disk; each change is written off the loop thread, crash-safely (a
// temporary file, fsync, rename), and changes made while a write runs are coalesced into the
// next one. A store without a file is session-scoped: it lives as long as the process.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "korvalen/model/status.h"
#include "korvalen/runtime/event_loop.h"

namespace korvalen::storage {

class LocalStore {
 public:
  // A session-scoped store: nothing reaches the disk.
  LocalStore() = default;
  // Reads `file` now (a missing or unreadable file gives an empty store; a damaged one is
  // set aside as `file`.damaged so its bytes are not lost) and mirrors every later change to it
  // through `loop`'s workers. Call before the loop runs client code or from a worker.
  LocalStore(std::filesystem::path file, runtime::EventLoop* loop);

  // REQUIRES for every method below: the loop thread (or no loop at all).
  std::optional<std::string> Get(std::string_view key) const;
  void Set(std::string_view key, std::string value);
  void Remove(std::string_view key);
  std::vector<std::string> Keys() const;

  // The value parsed as JSON; a missing or malformed value gives null.
  nlohmann::json GetJson(std::string_view key) const;
  // Stores the JSON text of `value`.
  void SetJson(std::string_view key, const nlohmann::json& value);

  // Calls `done` on the loop thread once every change made so far is on disk, with the failure
  // of the last write if it failed. Immediately OK for a session-scoped store.
  void Flush(std::function<void(Status)> done);

 private:
  void Changed();
  void ScheduleWrite();

  std::filesystem::path file_;
  runtime::EventLoop* loop_ = nullptr;
  std::map<std::string, std::string, std::less<>> entries_;
  bool dirty_ = false;
  bool writing_ = false;
  Status last_write_;
  std::vector<std::function<void(Status)>> flush_waiters_;
};

}  // namespace korvalen::storage
