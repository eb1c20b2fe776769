// "Download my data" as the engine runs it: collect (on the loop, through the Backend and the
// device copy), show the plan, then build the archive and deliver it on a thread of its own, so
// neither the engine loop nor its workers wait on the disk, the save dialog or file reads.
//
// One export at a time. The collected data stays in memory between Collect and Save only; a
// save, a cancel or a failure drops it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "korvalen/client/backend.h"
#include "korvalen/export/archive_delivery.h"
#include "korvalen/export/collect_export.h"
#include "korvalen/model/status.h"
#include "korvalen/model/timestamp.h"
#include "korvalen/runtime/event_loop.h"
#include "korvalen/vault/vault.h"

namespace korvalen::data_export {

class ExportService {
 public:
  using Reply = std::function<void(Result<nlohmann::json>)>;
  struct Deps {
    runtime::EventLoop& loop;
    client::Backend& backend;
    // Where archives go; null where this platform offers none (Save fails "UNAVAILABLE").
    std::shared_ptr<ArchiveDestination> destination;
    std::function<model::Instant()> now;
    // "export.progress" events, always emitted on the loop thread.
    std::function<void(const std::string& event, const nlohmann::json& data)> emit;
  };

  explicit ExportService(Deps deps) : d_(std::move(deps)) {}
  // Cancels a running build and waits for its thread.
  ~ExportService();
  ExportService(const ExportService&) = delete;
  ExportService& operator=(const ExportService&) = delete;

  // REQUIRES for every method: the loop thread. Replies come on the loop thread.

  // Collects what `user_id` owns (`vault`: the user's device copy, or null) and replies with the
  // plan {objects, files, bytes, bytesRemote}. Progress: {stage: "collect", step}. Fails with
  // "BUSY" while another export runs, "CANCELLED", or the collection's failure.
  void Collect(const std::string& user_id, std::shared_ptr<vault::Vault> vault, Reply reply);

  // Builds the archive of the collected data and delivers it; replies {saved: true} once it is
  // written, {saved: false} when the user cancelled the save dialog. Progress: {stage: "build",
  // phase ("data", "files", "done"), done, total, bytes}. Fails with "BAD_STATE" when nothing is
  // collected, "BUSY", "UNAVAILABLE", "CANCELLED" (Cancel during the build; a file already
  // begun stays as far as it was written) or the build's or writer's failure.
  void Save(Reply reply);

  // Stops a running collection or build; nothing when idle. Collected data is dropped.
  void Cancel();

  // Drops collected data (sign-out, change of user) and cancels what runs.
  void Forget() { Cancel(); }

 private:
  enum class Stage { kIdle, kCollecting, kCollected, kBuilding };

  void JoinBuild();

  Deps d_;
  Stage stage_ = Stage::kIdle;
  std::uint64_t run_ = 0;  // drops answers of a cancelled run
  std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<CollectedExport> collected_;
  std::shared_ptr<vault::Vault> vault_;
  std::thread build_;
};

}  // namespace korvalen::data_export
