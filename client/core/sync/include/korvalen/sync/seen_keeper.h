// The user's marks of what they have seen: recorded here at once (readers see them laid over the
// copy), kept in the vault blob "seen", sent to the Backend one by one in the background, and
// dropped once the copy itself shows them. A mark only ever rises.
// REQUIRES for every method: the engine loop thread. Callbacks run on the loop thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvalen/client/backend.h"
#include "korvalen/model/core_snapshot.h"
#include "korvalen/platform/clock.h"
#include "korvalen/sync/blob_writer.h"
#include "korvalen/sync/merge_pending.h"

namespace korvalen::sync {

// What a mark covers: the item and its comments, or the comments only.
enum class SeenMode { kItem, kComments };

class SeenKeeper {
 public:
  struct Deps {
    runtime::EventLoop& loop;
    client::Backend& backend;
    vault::VaultService& vaults;
    std::shared_ptr<platform::Clock> clock;
    // Whether sending may start now (signed in and not known to be offline).
    std::function<bool()> may_send;
    // Runs after every change of the marks.
    std::function<void()> changed;
  };

  explicit SeenKeeper(Deps deps);

  // The user whose marks these are; empty forgets them. Writes go to that user's vault.
  void SetUser(const std::string& user_id);
  // Takes the marks read from the vault blob "seen" ([[id, mark], ...]).
  void Restore(const nlohmann::json& blob);
  const SeenMarks& marks() const { return marks_; }
  // Raised by every change of the marks' versions (not of their `sent` flags).
  uint64_t generation() const { return generation_; }

  // Marks `id` seen at the versions its row in `snapshot` (core or trashCore) shows. Returns false
  // when the row is unknown or already seen that far (counting the marks held here), else records
  // the mark, starts sending and returns true.
  bool Mark(const model::CoreSnapshot& snapshot, const std::string& id, SeenMode mode);
  // Sends the unsent marks, one run at a time; stops at the first failure (retried on the next
  // mark, activation or return online). `done` runs when this run (or the running one) ends.
  void Send(std::function<void()> done = nullptr);
  // After a snapshot replacement: forgets sent marks the copy shows already, or whose item is gone.
  void Drop(const model::CoreSnapshot& snapshot);

 private:
  void Record(const std::string& id, int64_t v, int64_t cv);
  void SendNext();
  // Ends a sending run: saves what is left and answers everyone waiting for it.
  void FinishSending();
  void Save();
  nlohmann::json ToBlob() const;

  Deps d_;
  std::string user_id_;
  SeenMarks marks_;
  uint64_t generation_ = 0;
  BlobWriter writer_;
  bool sending_ = false;
  std::vector<std::function<void()>> send_waiters_;
};

}  // namespace korvalen::sync
