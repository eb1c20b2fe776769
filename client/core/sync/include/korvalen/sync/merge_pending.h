// What readers see: the device copy with the outbox's queued changes and the seen marks laid over
// it, in three layers — creates, edits and relations; personal states (trash, restore, purge,
// hide) and seen marks; then one-off actions.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "korvalen/model/core_snapshot.h"
#include "korvalen/sync/outbox.h"

namespace korvalen::sync {

// A mark that the user has seen an item (and its comments) up to these versions.
struct SeenMark {
  int64_t v = 0;  // seen version
  std::string at;
  int64_t cv = 0;  // seen comment version
  std::string cat;
  bool sent = false;
};
using SeenMarks = std::map<std::string, SeenMark>;

void to_json(nlohmann::json& j, const SeenMark& mark);
void from_json(const nlohmann::json& j, SeenMark& mark);

// `now` is the instant (wire form) given to items trashed here. Returns `snapshot` itself when
// the outbox is empty and there are no seen marks.
model::CoreSnapshot MergePending(const model::CoreSnapshot& snapshot, const Outbox& outbox,
                                 const SeenMarks& seen, const std::string& now);

}  // namespace korvalen::sync
