// The engine operations of the task screens (docs/engine-api.md, "Tasks"): the editor's form and
// save, status changes of tasks and of single occurrences with the dialogs they need, the
// missed and occurrence lists, completing with subtasks and the trash, and the zones the editor
// offers. They read tasks through the card and write through `items.call`, so the device copy's
// outbox queues every change exactly as a screen's own call would.
// REQUIRES: every operation runs on the engine loop thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "korvalen/platform/clock.h"
#include "korvalen/time/zone.h"
#include "operation_args.h"

namespace korvalen::client {

class TaskOperations {
 public:
  struct Deps {
    std::shared_ptr<platform::Clock> clock;
    std::function<std::string()> zone_preference;  // the `time.zone` preference
    // The item's card, read without counting as a view the user saw (a status changed from a
    // row must not take a card's refresh arrows away).
    std::function<void(const std::string& id, Engine::Reply)> read_card;
  };

  explicit TaskOperations(Deps deps) : d_(std::move(deps)) {}

  // Adds the operations; `ops` must already hold items.call, items.list and errors.text, which
  // these operations go through.
  void Register(Operations& ops);

 private:
  using Done = std::function<void(Result<nlohmann::json>)>;

  time::Millis Now() const;
  std::string ViewerZone() const;
  // The task's card, or NOT_FOUND when the user cannot read it.
  void Card(const std::string& id, Done done);
  void Call(const std::string& fn, nlohmann::json args, Done done);
  // What the complete dialog shows: the open repeating subtasks and the trash option.
  void CompleteInfo(const std::string& id, const std::string& status, Done done);
  // Gives each subtask `status` (failures collected), then sends the task's own change
  // `task_args`, then trashes it when asked, remembering the status it had before.
  void Complete(const std::string& id, const std::string& status,
                const std::vector<std::string>& subtasks, bool trash,
                const nlohmann::json& previous_status, nlohmann::json task_args, Done done);
  void Save(const nlohmann::json& args, Done done);
  void SetStatus(const std::string& id, const std::string& status,
                 const std::optional<std::string>& occurrence, Done done);

  struct CompleteRun;

  Deps d_;
  Operations* ops_ = nullptr;
  std::map<std::string, nlohmann::json> status_before_trash_;
};

}  // namespace korvalen::client
