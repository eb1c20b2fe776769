// The device copy and its synchronisation for the signed-in user: the copy in memory and in the
// vault, the full load from the Backend (stamp first, bodies and threads only when their revision
// changed, "meta" written last), the stamp check, the replacement of the copy with its comparison
// (changes others made, ignoring this client's own), and the outbox with its router, sender and
// vault writes. Readers get the copy with the outbox laid over it.
// REQUIRES for every method: the engine loop thread. Callbacks run on the loop thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvalen/client/backend.h"
#include "korvalen/model/core_snapshot.h"
#include "korvalen/platform/clock.h"
#include "korvalen/platform/random.h"
#include "korvalen/runtime/event_loop.h"
#include "korvalen/sync/blob_writer.h"
#include "korvalen/sync/change_tracker.h"
#include "korvalen/sync/merge_pending.h"
#include "korvalen/sync/outbox.h"
#include "korvalen/sync/outbox_sender.h"
#include "korvalen/sync/refresh_triggers.h"
#include "korvalen/sync/rpc_router.h"
#include "korvalen/sync/seen_keeper.h"
#include "korvalen/vault/vault_service.h"

namespace korvalen::sync {

inline constexpr int64_t kFreshMillis = 600'000;  // own changes are not reported for 10 min
inline constexpr int64_t kQuietMillis = 1'500;    // no refresh this soon after queueing
inline constexpr size_t kBodyChunk = 500;         // ids per sync_bodies
inline constexpr size_t kBodyChunksAhead = 2;     // fetched chunks waiting for the vault, at most
inline constexpr size_t kThreadChunk = 100;       // anchors per sync_messages

// The changes between two copies of one user, leaving out items this client changed itself
// (fresh-marked, or at a version it had confirmed).
ChangeSet CompareSnapshots(const model::CoreSnapshot& before, const model::CoreSnapshot& after,
                           const std::function<bool(const std::string&)>& fresh,
                           const std::map<std::string, int64_t>& confirmed);

// "content|comments|inbox|trash|session#seen" from a sync_stamp_all answer.
std::string SyncStampOf(const nlohmann::json& answer);

class SyncService {
 public:
  struct Deps {
    runtime::EventLoop& loop;
    client::Backend& backend;
    vault::VaultService& vaults;
    std::shared_ptr<platform::Clock> clock;
    std::shared_ptr<platform::Random> random;
    std::function<bool()> has_session;
  };
  // "outbox.changed" (the outbox queries), "sync.snapshot" (the copy was replaced),
  // "sync.changes" (the tracker found changes others made), "sync.seen" (the seen marks changed),
  // "sync.progress" (a full load moved on; see load_progress()).
  using Listener = std::function<void(const std::string& event)>;

  explicit SyncService(Deps deps);

  // Switches device-copy mode on for `user_id`: restores the outbox and opens the copy from the
  // vault; `done` runs once both are in memory. Nothing is sent or loaded by this call.
  void Activate(const std::string& user_id, std::function<void(Status)> done = nullptr);
  // Switches it off (sign-out, user change); the copy stays in the vault.
  void Deactivate();
  bool active() const { return !user_id_.empty(); }
  // Active and the outbox is back from the vault: from here on changes are queued.
  bool ready() const { return ready_; }
  const std::string& user() const { return user_id_; }
  void OnEvent(Listener listener) { listener_ = std::move(listener); }
  // How far the running full load is: {phase, done, total}, with phase "stamp", "bundle",
  // "bodies", "threads" or "write" and done/total the items (bodies) or threads fetched of those
  // to fetch (0 and 0 in the other phases); null while no load runs.
  const nlohmann::json& load_progress() const { return load_progress_; }

  RpcRouter& router() { return router_; }
  Outbox& outbox() { return outbox_; }
  OutboxSender& sender() { return sender_; }
  ChangeTracker& tracker() { return tracker_; }
  RefreshTriggers& triggers() { return triggers_; }
  const SeenMarks& seen_marks() const { return seen_.marks(); }

  // Loads everything from the Backend; callers share a running load.
  void FullLoad(std::function<void(Status)> done = nullptr);
  // The user's Refresh: waits for a running load, then loads again (so what the user changed
  // just before is in it).
  void ManualRefresh(std::function<void(Status)> done);
  // Compares stamps: same → nothing; only seen marks moved → the seen update; else a full load.
  void CheckStamp(std::function<void(Status)> done = nullptr);
  // A refresh wanted by a change: held back within the quiet window after queueing.
  void RequestRefresh() { triggers_.RequestRefresh(); }

  // The unmerged copy, or null.
  const model::CoreSnapshot* snapshot() const { return snapshot_.get(); }
  // The copy as readers see it (the outbox and the seen marks laid over it), recording a read of
  // `tag`; null without a copy. Readers share one immutable merged value, built again only after
  // the copy, the outbox or the seen marks changed; a reader may keep it as long as it likes.
  std::shared_ptr<const model::CoreSnapshot> ReadSnapshot(const std::string& tag);
  // Replaces the copy: compares (same user), reconciles the outbox, notifies.
  void SetSnapshot(std::optional<model::CoreSnapshot> snapshot);

  void FreshMark(const std::string& item_id);
  bool IsFresh(const std::string& item_id) const;
  void ConfirmVersion(const std::string& item_id, int64_t version);
  // The seam the realtime client calls on a notice or after subscribing again.
  void StampCheckSoon() { triggers_.StampCheckSoon(); }
  // Marks an item (or only its comments) seen at the versions the copy shows; false when there
  // is no such item or it was seen that far already.
  bool MarkSeen(const std::string& item_id, SeenMode mode);

  // Reads one stored body from the vault, with the outbox's pending edits over it.
  void ReadBody(const std::string& item_id, std::function<void(Result<nlohmann::json>)> done);

 private:
  void Emit(const std::string& event);
  // Writes the outbox as it is now; `done` (if any) learns whether it landed.
  void SaveOutbox(std::function<void(Status)> done);
  void FinishLoad(Status status);

  Deps d_;
  std::string user_id_;
  uint64_t activation_ = 0;  // drops answers that arrive after a user change
  bool ready_ = false;
  std::shared_ptr<const model::CoreSnapshot> snapshot_;
  // The last merged view and what it was built from.
  struct Merged {
    std::shared_ptr<const model::CoreSnapshot> base;
    uint64_t outbox = 0;
    uint64_t seen = 0;
    std::shared_ptr<const model::CoreSnapshot> view;
  } merged_;
  std::string snapshot_user_;
  int64_t snapshot_read_since_ = 0;           // when the load of the copy began reading (clock ms)
  std::map<std::string, int64_t> fresh_;      // item id -> expiry (ms)
  std::map<std::string, int64_t> confirmed_;  // item id -> highest version confirmed here
  SeenKeeper seen_;
  int64_t quiet_until_ = 0;
  ChangeTracker tracker_;
  Outbox outbox_;
  BlobWriter outbox_writer_;
  uint64_t handed_counter_ = 0;   // the outbox change last handed to outbox_writer_
  uint64_t written_counter_ = 0;  // the newest outbox change known to be on the device
  OutboxSender sender_;
  RpcRouter router_;
  std::vector<std::function<void(Status)>> load_waiters_;
  bool loading_ = false;
  nlohmann::json load_progress_;
  Listener listener_;
  RefreshTriggers triggers_;
};

}  // namespace korvalen::sync
