// The sync stamp: one short digest per part of a user's data, so that a client can tell with one
// small call whether its device copy is still current and which kind of reload it needs.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "korvalen/model/core_snapshot.h"

namespace korvalen::server {

struct SyncStamp {
  std::string content;   // items, their levels, personal flags and bodies, relations, access
  std::string comments;  // comment revisions and versions
  std::string inbox;     // the intake list
  std::string trash;     // the trash entries
  std::string session;   // hidden times, offers and the status record
  std::string seen;      // seen versions only
};

// Digests `data` (as LoadUserData gives it, details not needed, the session block with the
// status record) and the user's inbox entries. Each part is 16 hexadecimal digits that change
// whenever what the part covers changes for this user, and only then; data the user cannot see
// never enters it.
SyncStamp ComputeSyncStamp(const model::CoreSnapshot& data, const nlohmann::json& inbox);

void to_json(nlohmann::json& j, const SyncStamp& stamp);

}  // namespace korvalen::server
