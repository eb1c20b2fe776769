// The history of items: one row per thing that happened to an item (created, updated, linked,
// unlinked, access and ownership changes, comments), recorded by the procedure that made the
// change, in the same transaction. Reads are the history procedure's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "korvalen/server/base/random.h"
#include "korvalen/server/store/database.h"

namespace korvalen::server {

struct HistoryRow {
  std::string item_id;
  std::string at;    // the action time (x-acted-at, else the server's time)
  int64_t pos = 0;   // order among rows of one call with the same time
  std::string what;  // "created", "updated", "linked", "unlinked", "owner_joined", ...
  nlohmann::json detail = nullptr;  // {status, by_name, text} where the kind has them
  std::optional<std::string> rel_kind;
  std::optional<std::string> rel_dir;  // "in" / "out", seen from item_id
  std::optional<std::string> other_id;
  std::optional<std::string> other_type;  // kept so a purged other item still has a name
  std::optional<std::string> level;
  std::optional<std::string> who_id;
};

void RecordHistory(Tx& tx, Random& random, const HistoryRow& row);

}  // namespace korvalen::server
