// The outbox's decisions about failed sends: the class of a failure, and the automatic
// resolutions that ask the Backend whether a change is in fact already there. Each function here
// decides from answers already read; the send loop (outbox_sender.h) does the reading.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvalen/sync/outbox_types.h"

namespace korvalen::sync {

// The class of a failure from its text ("CODE:detail" or any message); `offline` when the device
// knows it has no connection. Tested in order: stale, gone, quota, invalid, mfa, auth, rights,
// network, other.
FailureReason ClassifyFailure(std::string_view text, bool offline = false);

// StaleResolver: whether an edit refused as stale is already what the Backend holds. `card` is
// the get_card answer; returns the card's version when every value the edit sets equals the
// card's (and every cleared field is null), else nullopt ("unknown": the failure stands).
// Only edits whose change is a plain patch, and set_task_occurrences, are resolved.
std::optional<int64_t> ResolveStale(std::string_view fn, const nlohmann::json& args,
                                    const nlohmann::json& card);

// Equality of two values as the stale check sees them: null only equals null (or absent); two
// strings that both read as instants compare as instants; objects and lists by their JSON text.
bool SameValue(const nlohmann::json& a, const nlohmann::json& b);

// SeenVersionGuard, first step: the ids whose version now (`bodies`: sync_bodies rows with
// `id` and `version`) differs from the version the user saw.
std::vector<std::string> ChangedSinceSeen(const std::map<std::string, int64_t>& seen,
                                          const nlohmann::json& bodies);

enum class GuardVerdict { kGoAhead, kDone, kStale };
// Second step: `listed` are the ids now in the trash (for a trash) or hidden (for a hide).
GuardVerdict JudgeChanged(const std::vector<std::string>& changed, size_t all_ids,
                          const std::set<std::string>& listed);

// PartialApplyResolver: the ids of a trash or restore that still need it. `trashed` are the ids
// in the trash now; `missing` are the ids whose card is not readable (a restore still needs them).
std::vector<std::string> RemainingIds(std::string_view act, const std::vector<std::string>& ids,
                                      const std::set<std::string>& trashed,
                                      const std::set<std::string>& missing);

// The message of a failed group with any leading upper-case code and colon removed.
std::string MessageWithoutCode(std::string_view message);

}  // namespace korvalen::sync
