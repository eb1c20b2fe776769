// The diagnostic consistency checks: they ask the Backend the same questions the device copy
// answers locally (listings, neighbourhoods, cards and bodies) and report every difference. They
// change nothing. Operations `check.core`, `check.host`, `check.cards` (docs/engine-api.md).
// REQUIRES: every operation runs on the engine loop thread.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "korvalen/client/backend.h"
#include "korvalen/platform/clock.h"
#include "korvalen/sync/sync_service.h"
#include "operation_args.h"

namespace korvalen::client {

// The differences between the Backend's rows and the local rows of one question, matched by id:
// {server, local, missing (only the Backend's), extra (only local), differ: [{row, fields}]}.
// Rows are named "<type> <title>", or "<type>" with `anonymous`. `ignored` fields are left out of
// the comparison.
nlohmann::json CompareRowSets(const nlohmann::json& server, const nlohmann::json& local,
                              bool anonymous, const std::vector<std::string>& ignored = {});

class ConsistencyCheck {
 public:
  struct Deps {
    Backend& backend;
    sync::SyncService& sync;
    std::shared_ptr<platform::Clock> clock;
  };
  explicit ConsistencyCheck(Deps deps) : d_(deps) {}
  void Register(Operations& ops);

 private:
  Deps d_;
};

}  // namespace korvalen::client
