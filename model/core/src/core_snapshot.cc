/*
 * Converts the core snapshot and its parts to and from JSON. Each writer starts from the members
 * kept in `extra` and then sets the named ones, and each reader ends by collecting the unnamed
 * ones, so members this code does not know survive a round trip. The snapshot functions rely on
 * the conversions of the nested types, the manifest entries and the meta block among them.
 */
#include "korvalen/model/core_snapshot.h"

#include "json_fields.h"

namespace korvalen::model {

using internal::Read;
using internal::WriteIfSet;
using internal::WriteNullable;

void to_json(nlohmann::json& j, const ManifestEntry& entry) {
  j = internal::StartWith(entry.extra);
  j["id"] = entry.id;
  j["rev"] = entry.rev;
  j["msg_rev"] = entry.msg_rev;
}

void from_json(const nlohmann::json& j, ManifestEntry& entry) {
  internal::RequireObject(j, "ManifestEntry");
  Read(j, "id", entry.id);
  Read(j, "rev", entry.rev);
  Read(j, "msg_rev", entry.msg_rev);
  entry.extra = internal::UnknownFields(j, {"id", "rev", "msg_rev"});
}

void to_json(nlohmann::json& j, const ItemBody& body) {
  j = internal::StartWith(body.extra);
  j["version"] = body.version;
  j["details"] = body.details;
}

void from_json(const nlohmann::json& j, ItemBody& body) {
  internal::RequireObject(j, "ItemBody");
  Read(j, "version", body.version);
  // Only the body's own members are sorted into known and unknown; whatever lies inside `details`
  // stays there.
  internal::ReadObject(j, "details", body.details);
  body.extra = internal::UnknownFields(j, {"version", "details"});
}

void to_json(nlohmann::json& j, const SnapshotMeta& meta) {
  j = internal::StartWith(meta.extra);
  j["at"] = meta.at;
  j["objects"] = meta.objects;
  j["fetched"] = meta.fetched;
  j["dropped"] = meta.dropped;
  WriteNullable(j, "stamp", meta.stamp);
  j["bytes"] = meta.bytes;
}

void from_json(const nlohmann::json& j, SnapshotMeta& meta) {
  internal::RequireObject(j, "SnapshotMeta");
  Read(j, "at", meta.at);
  Read(j, "objects", meta.objects);
  Read(j, "fetched", meta.fetched);
  Read(j, "dropped", meta.dropped);
  Read(j, "stamp", meta.stamp);
  Read(j, "bytes", meta.bytes);
  // A new meta field needs a write, a read and an entry here; without the entry it would count as
  // unknown as well.
  meta.extra =
      internal::UnknownFields(j, {"at", "objects", "fetched", "dropped", "stamp", "bytes"});
}

void to_json(nlohmann::json& j, const CoreSnapshot& snapshot) {
  j = internal::StartWith(snapshot.extra);
  j["core"] = snapshot.core;
  j["relations"] = snapshot.relations;
  j["access"] = snapshot.access;
  j["manifest"] = snapshot.manifest;
  // These four parts are optional. The others are assigned unconditionally, so even an empty one
  // appears in the output.
  WriteIfSet(j, "inbox", snapshot.inbox);
  WriteIfSet(j, "trash", snapshot.trash);
  WriteIfSet(j, "trashCore", snapshot.trashCore);
  WriteIfSet(j, "session", snapshot.session);
  j["meta"] = snapshot.meta;
}

void from_json(const nlohmann::json& j, CoreSnapshot& snapshot) {
  internal::RequireObject(j, "CoreSnapshot");
  Read(j, "core", snapshot.core);
  Read(j, "relations", snapshot.relations);
  Read(j, "access", snapshot.access);
  Read(j, "manifest", snapshot.manifest);
  Read(j, "inbox", snapshot.inbox);
  Read(j, "trash", snapshot.trash);
  Read(j, "trashCore", snapshot.trashCore);
  Read(j, "session", snapshot.session);
  Read(j, "meta", snapshot.meta);
  // The names come from a shared constant instead of a local list, so a part added to the reads
  // above has to be added there too.
  snapshot.extra = internal::UnknownFields(j, kSnapshotMembers);
}

}  // namespace korvalen::model
