// The device copy of one user's data: the item rows, their relations and access, the manifest of
// bodies and comment threads, the intake list, the trash, the session block and the load metadata.
// Each member is stored as a vault blob of the same name.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvalen/model/access_row.h"
#include "korvalen/model/inbox_entry.h"
#include "korvalen/model/item_row.h"
#include "korvalen/model/relation.h"
#include "korvalen/model/session.h"
#include "korvalen/model/trash_entry.h"

namespace korvalen::model {

// Per item, the revision of its body and of its comment thread; the copy refetches a body or a
// thread only when its revision differs.
struct ManifestEntry {
  std::string id;
  std::int64_t rev = 0;
  std::int64_t msg_rev = 0;  // 0 (or absent on the wire): no comments
  nlohmann::json extra = nlohmann::json::object();

  bool HasComments() const { return msg_rev != 0; }
};

// The full form of one item as the copy keeps it, keyed by item id and stored with the `rev` of its
// manifest entry. `details` is the type's full form.
struct ItemBody {
  std::int64_t version = 1;
  nlohmann::json details = nlohmann::json::object();
  nlohmann::json extra = nlohmann::json::object();
};

struct SnapshotMeta {
  std::string at;                    // when the copy was last loaded
  std::int64_t objects = 0;          // manifest entries
  std::int64_t fetched = 0;          // bodies fetched by that load
  std::int64_t dropped = 0;          // bodies dropped by that load
  std::optional<std::string> stamp;  // the sync stamp the copy corresponds to
  std::int64_t bytes = 0;            // vault size
  nlohmann::json extra = nlohmann::json::object();
};

struct CoreSnapshot {
  std::vector<ItemRow> core;  // every item the user sees that is not in the trash
  std::vector<Relation> relations;
  std::vector<AccessRow> access;
  std::vector<ManifestEntry> manifest;
  std::optional<std::vector<InboxEntry>> inbox;
  std::optional<std::vector<TrashEntry>> trash;
  std::optional<std::vector<ItemRow>> trashCore;  // rows of the items in the trash
  std::optional<SessionBlock> session;
  SnapshotMeta meta;
  nlohmann::json extra = nlohmann::json::object();
};

// The snapshot's member names, which are also the names of their vault blobs.
inline constexpr std::array<std::string_view, 9> kSnapshotMembers = {
    "core", "relations", "access", "manifest", "inbox", "trash", "trashCore", "session", "meta"};

void to_json(nlohmann::json& j, const ManifestEntry& entry);
void from_json(const nlohmann::json& j, ManifestEntry& entry);
void to_json(nlohmann::json& j, const ItemBody& body);
void from_json(const nlohmann::json& j, ItemBody& body);
void to_json(nlohmann::json& j, const SnapshotMeta& meta);
void from_json(const nlohmann::json& j, SnapshotMeta& meta);
// Optional members are left out of the JSON when absent.
void to_json(nlohmann::json& j, const CoreSnapshot& snapshot);
void from_json(const nlohmann::json& j, CoreSnapshot& snapshot);

}  // namespace korvalen::model
