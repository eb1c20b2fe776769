// The send loop of the outbox: one run per operation group, sending its operations in order with
// the version the Backend last confirmed and the queueing time ("x-acted-at"), and resolving
// failures that only look like failures (a link that exists, a purge of what is gone, an edit the
// Backend already holds, a trash partly done elsewhere) before a group is marked failed.
// REQUIRES for every method: the engine loop thread.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvalen/client/backend.h"
#include "korvalen/model/core_snapshot.h"
#include "korvalen/runtime/event_loop.h"
#include "korvalen/sync/outbox.h"

namespace korvalen::sync {

// The trash or hide refused because the item changed after the user saw it.
inline constexpr char kSeenChangedMessage[] = "STALE: объект изменён после того, как вы его видели";
inline constexpr char kNoSessionMessage[] = "AUTH_NO_SESSION: на устройстве нет входа";

// Hooks other parts register for one procedure, run around sending its creates and edits.
struct RpcHooks {
  // Runs before sending; a failure fails the operation.
  std::function<void(const nlohmann::json& args, std::function<void(Status)> done)> before;
  std::function<void(const std::string& item_id, const nlohmann::json& args,
                     const nlohmann::json& result)>
      after;
  std::function<void(const nlohmann::json& args)> failed;
};

class OutboxSender {
 public:
  struct Deps {
    runtime::EventLoop& loop;
    Outbox& outbox;
    client::Backend& backend;
    std::shared_ptr<platform::Clock> clock;
    std::function<bool()> has_session;
    std::function<const model::CoreSnapshot*()> snapshot;  // the current unmerged copy or null
    std::function<void(const std::string& item_id)> fresh_mark;
    std::function<void(const std::string& item_id, int64_t version)> confirm_version;
    std::function<void(const std::string& fn)> action_done;
    // Runs its argument once the outbox as it is now is on the device, or its write failed
    // (null: at once). Every operation waits for a landed save before it is sent, so the Backend
    // never holds an operation the device does not know it queued, and after a crash at most the
    // one operation in flight can have reached the Backend with its answer unrecorded — and that
    // one the resolvers recognise. After a failed save the group waits and asks again.
    std::function<void(std::function<void(Status)>)> saved;
  };

  explicit OutboxSender(Deps deps);
  ~OutboxSender() { *alive_ = false; }

  // Starts a run for the group unless one is running or the group is not sending.
  void Start(const std::string& group_id);
  // Starts every sending group (after a retry of many, or once a user is set).
  void StartAll();
  // Calls `done` once the item's group is not being sent (at once when it is not).
  void WaitFor(const std::string& item_id, std::function<void()> done);
  void SetHooks(const std::string& fn, RpcHooks hooks) { hooks_[fn] = std::move(hooks); }
  // Forgets waiting callers and stops starting runs (sign-out, user change). Runs in flight end
  // at their next step.
  void Stop();
  void Resume() { stopped_ = false; }

 private:
  using Done = std::function<void()>;
  void Step(const std::string& id);
  // Sends `op`, the group's next operation, once its queueing is on the device.
  void Dispatch(const std::string& id, const QueuedOp& op);
  // Steps the group again after a failed save, with a growing pause.
  void RetrySave(const std::string& id);
  void Send(const std::string& id, const QueuedOp& op);
  void OnFailure(const std::string& id, const QueuedOp& op, const std::string& message);
  void Accept(const std::string& id, const QueuedOp& op, const nlohmann::json& result,
              std::optional<int64_t> resolved_version = std::nullopt);
  void Fail(const std::string& id, const QueuedOp& op, const std::string& message);
  void Finish(const std::string& id);
  // The group's next unsent operation is still `op` (nothing was discarded meanwhile).
  bool StillNext(const std::string& id, const QueuedOp& op);

  void GuardSeen(const QueuedOp& op, std::function<void(int verdict)> done);
  void ProbeRelation(const RelIntent& rel, std::function<void(std::optional<bool>)> done);
  void RemainingForPartial(const QueuedOp& op,
                           std::function<void(std::optional<std::vector<std::string>>)> done);
  void ResolveStaleEdit(const std::string& id, const QueuedOp& op,
                        std::function<void(std::optional<int64_t>)> done);

  Deps d_;
  std::map<std::string, RpcHooks> hooks_;
  std::map<std::string, std::vector<Done>> waiters_;
  std::map<std::string, std::chrono::milliseconds> save_backoff_;  // groups whose save failed
  bool stopped_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace korvalen::sync
