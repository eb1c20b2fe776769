/*
 * Keeps string entries in a sorted map and mirrors the whole map to one JSON file. A real change
 * marks the store dirty and starts a write unless one is running; the worker gets a snapshot, and
 * its completion returns to the loop. There it either writes again for changes made meanwhile or
 * releases the waiting flushes. All state is touched on the loop thread alone, so there are no
 * locks.
 */
#include "korvalen/storage/local_store.h"

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "korvalen/storage/atomic_file.h"

namespace korvalen::storage {

using Entries = std::map<std::string, std::string, std::less<>>;

namespace {

// Missing file: empty. Unreadable JSON: empty, and the damaged bytes are kept aside for a person
// to look at instead of being overwritten by the next write.
Entries ReadEntries(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, bad text gives a discarded value, which is not an object. An empty file
  // takes that path too.
  const nlohmann::json parsed = nlohmann::json::parse(text.str(), nullptr, false);
  Entries entries;
  if (!parsed.is_object()) {
    std::error_code ignored;
    std::filesystem::rename(file, file.string() + ".damaged", ignored);
    return entries;
  }
  for (const auto& [key, value] : parsed.items()) {
    // Entries are texts, so members of other types are skipped.
    if (value.is_string()) entries.emplace(key, value.get<std::string>());
  }
  return entries;
}

}  // namespace

LocalStore::LocalStore(std::filesystem::path file, runtime::EventLoop* loop)
    : file_(std::move(file)), loop_(loop), entries_(ReadEntries(file_)) {}

std::optional<std::string> LocalStore::Get(std::string_view key) const {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void LocalStore::Set(std::string_view key, std::string value) {
  auto it = entries_.find(key);
  // An unchanged value causes no disk write.
  if (it != entries_.end() && it->second == value) return;
  entries_.insert_or_assign(std::string(key), std::move(value));
  Changed();
}

void LocalStore::Remove(std::string_view key) {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return;
  entries_.erase(it);
  Changed();
}

std::vector<std::string> LocalStore::Keys() const {
  std::vector<std::string> keys;
  for (const auto& [key, value] : entries_) keys.push_back(key);
  return keys;
}

nlohmann::json LocalStore::GetJson(std::string_view key) const {
  const std::optional<std::string> text = Get(key);
  if (!text) return nullptr;
  nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
  return value.is_discarded() ? nlohmann::json() : value;
}

void LocalStore::SetJson(std::string_view key, const nlohmann::json& value) {
  Set(key, value.dump());
}

void LocalStore::Flush(std::function<void(Status)> done) {
  // With nothing outstanding the answer comes at once, inside this call, and repeats the last
  // write's status without trying again.
  if (file_.empty() || loop_ == nullptr || (!dirty_ && !writing_)) {
    done(last_write_);
    return;
  }
  flush_waiters_.push_back(std::move(done));
}

void LocalStore::Changed() {
  if (file_.empty() || loop_ == nullptr) return;
  dirty_ = true;
  ScheduleWrite();
}

void LocalStore::ScheduleWrite() {
  // One write at a time; a change made during a write stays in `dirty_` for the completion to pick
  // up.
  if (writing_ || !dirty_) return;
  writing_ = true;
  dirty_ = false;
  nlohmann::json object = nlohmann::json::object();
  // Copied here on the loop thread, so the worker never reads `entries_` while it changes.
  for (const auto& [key, value] : entries_) object[key] = value;
  auto bytes = std::make_shared<std::string>(object.dump());
  // The completion uses `this`, so the store must outlive a running write; waiting for Flush
  // ensures that.
  loop_->Offload<Status>([file = file_, bytes] { return ReplaceFileAtomically(file, *bytes); },
                         [this](Status status) {
                           writing_ = false;
                           last_write_ = status;
                           // Waiters stay queued through the follow-up write, because the one just
                           // finished lacks the newer changes.
                           if (dirty_) {
                             ScheduleWrite();
                             return;
                           }
                           // Taken out before the calls, so a waiter may call Set or Flush again
                           // without disturbing this iteration.
                           auto waiters = std::move(flush_waiters_);
                           flush_waiters_.clear();
                           for (auto& waiter : waiters) waiter(last_write_);
                         });
}

}  // namespace korvalen::storage
