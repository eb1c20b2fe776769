// One chain of writes of one vault blob ("outbox", "seen") of the current user: writes land
// strictly in order, and a write still waiting when a newer value arrives is replaced by it (each
// value is the whole blob, so the last one is all that matters). A failed write is logged and the
// chain goes on. REQUIRES for every method: the engine loop thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvalen/model/status.h"
#include "korvalen/runtime/event_loop.h"
#include "korvalen/vault/vault_service.h"

namespace korvalen::sync {

class BlobWriter {
 public:
  // `log_tag` opens the diagnostic of a failed write ("[outbox]").
  BlobWriter(runtime::EventLoop& loop, vault::VaultService& vaults, std::string blob,
             std::string log_tag);

  // The user whose vault is written; empty: nothing is written (writes answer OK at once).
  void SetUser(std::string user_id);
  // Queues `value`; `done` runs once a write of this value or a newer one has landed or failed.
  void Write(nlohmann::json value, std::function<void(Status)> done = nullptr);
  // `done` runs once every value queued so far has landed or failed: at once when none is
  // waiting or being written. Lets a caller wait for a write already queued instead of
  // queueing the same value a second time.
  void Flushed(std::function<void(Status)> done);
  bool idle() const { return !writing_; }

 private:
  void WriteNext();

  runtime::EventLoop& loop_;
  vault::VaultService& vaults_;
  std::string blob_;
  std::string log_tag_;
  std::string user_id_;
  bool writing_ = false;
  std::optional<nlohmann::json> pending_;
  std::vector<std::function<void(Status)>> pending_waiters_;
  std::vector<std::function<void(Status)>> writing_waiters_;  // of the write in flight
};

}  // namespace korvalen::sync
