// The one door of every Backend procedure call the client makes. In device-copy mode the calls
// the outbox can queue become operations (applied to what readers see at once, sent later) and
// answer immediately with what the caller needs: a create's new id, an edit's new local version,
// an action's id, else null. Other calls go straight to the Backend, after waiting for the
// queued creation or edits of the item they touch. In direct mode every call goes straight to the
// Backend; only the client-chosen ids of creations remain.
// REQUIRES for every method: the engine loop thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "korvalen/client/backend.h"
#include "korvalen/model/core_snapshot.h"
#include "korvalen/platform/random.h"
#include "korvalen/sync/outbox.h"
#include "korvalen/sync/outbox_sender.h"

namespace korvalen::sync {

class RpcRouter {
 public:
  using Done = std::function<void(Result<nlohmann::json>)>;

  struct Deps {
    Outbox& outbox;
    OutboxSender& sender;
    client::Backend& backend;
    std::shared_ptr<platform::Random> random;
    std::function<bool()> device_copy;                     // device-copy mode is on
    std::function<const model::CoreSnapshot*()> snapshot;  // the unmerged copy or null
    std::function<void()> quiet;                           // a change was queued: hold refreshes
    std::function<void(const std::string& item_id)> fresh_mark;
    std::function<bool(const std::string& item_id)> unseen;
    // Calls `done` once the outbox as it is now is on the device (or its write failed).
    std::function<void(std::function<void(Status)> done)> after_saved;
  };

  explicit RpcRouter(Deps deps);

  // Calls procedure `name` with `args` (an object of "p_" arguments). A queued call answers once
  // the outbox holding it is written to the vault, so an answered change survives a crash.
  // Refusals: the Backend's "CODE:detail"; "TAG_EXISTS:<visible|hidden|trash>:<name>" for a tag
  // whose name the copy already has; "BAD_ARG:<name>" for a queueable call missing its item id;
  // the refusal of a task or event procedure's effect (Outbox::CheckPlanningEffect); in both
  // modes, the refusals of PrepareItemArgs, whose sanitised arguments are what is queued or sent.
  void Call(const std::string& name, nlohmann::json args, Done done);

 private:
  void Direct(const std::string& name, const nlohmann::json& args, Done done);
  void Queued(nlohmann::json result, Done done);
  // The tag-name check of a create_tag against the copy; OK when the name is free.
  Status CheckTagName(const nlohmann::json& args) const;

  Deps d_;
};

// A tag name as names compare: trimmed and lower-cased, in every script.
std::string NormalTagName(const std::string& name);

}  // namespace korvalen::sync
