/*
 * Converts list rows and their parent references to and from JSON, and decides whether a row has
 * unseen comments. A row read from JSON passes each parent to the ParentRef functions, so both
 * levels keep their own unknown members. Most unset members are written as null, but the id and
 * the three relation members are left out, because their absence carries meaning for code that
 * receives the row.
 */
#include "korvalen/model/item_row.h"

#include "json_fields.h"

namespace korvalen::model {

using internal::Read;
using internal::WriteIfSet;
using internal::WriteNullable;

// Chats and chat folders are excluded whatever their counters say. A note with comment_version 2
// and seen_comment_version 1 gives true, while a chat with 9 and 1 gives false.
bool ItemRow::IsCommented() const {
  return !IsChatType(type) && comment_version > seen_comment_version;
}

void to_json(nlohmann::json& j, const ParentRef& parent) {
  j = internal::StartWith(parent.extra);
  j["id"] = parent.id;
  j["type"] = parent.type;
}

void from_json(const nlohmann::json& j, ParentRef& parent) {
  internal::RequireObject(j, "parent");
  Read(j, "id", parent.id);
  Read(j, "type", parent.type);
  parent.extra = internal::UnknownFields(j, {"id", "type"});
}

void to_json(nlohmann::json& j, const ItemRow& row) {
  j = internal::StartWith(row.extra);
  // A row without an id is a counter of held items, which SplitListing recognises by the empty id.
  // Leaving the key out keeps such a row in the form it was read from.
  if (!row.id.empty()) j["id"] = row.id;
  j["type"] = row.type;
  WriteNullable(j, "title", row.title);
  WriteNullable(j, "icon", row.icon);
  j["version"] = row.version;
  j["created_at"] = row.created_at;
  j["updated_at"] = row.updated_at;
  WriteNullable(j, "created_by", row.created_by);
  WriteNullable(j, "updated_by", row.updated_by);
  j["my_level"] = row.my_level;
  WriteNullable(j, "is_orphan", row.is_orphan);
  j["parents"] = row.parents;
  j["hidden"] = row.hidden;
  j["important"] = row.important;
  j["comment_version"] = row.comment_version;
  WriteNullable(j, "last_comment_at", row.last_comment_at);
  j["seen_version"] = row.seen_version;
  j["seen_comment_version"] = row.seen_comment_version;
  j["details"] = row.details;
  // These three belong to rows read as neighbours of another item. Writing them as null would add
  // relation members to ordinary list rows that came without them.
  WriteIfSet(j, "rel_kind", row.rel_kind);
  WriteIfSet(j, "rel_dir", row.rel_dir);
  WriteIfSet(j, "edges", row.edges);
}

void from_json(const nlohmann::json& j, ItemRow& row) {
  internal::RequireObject(j, "ItemRow");
  Read(j, "id", row.id);
  // For members that are not optional, an absent or null value leaves the field as it was. Reading
  // into a fresh row therefore gives the defaults, while reading into a used one keeps its older
  // values.
  Read(j, "type", row.type);
  Read(j, "title", row.title);
  Read(j, "icon", row.icon);
  Read(j, "version", row.version);
  Read(j, "created_at", row.created_at);
  Read(j, "updated_at", row.updated_at);
  Read(j, "created_by", row.created_by);
  Read(j, "updated_by", row.updated_by);
  Read(j, "my_level", row.my_level);
  Read(j, "is_orphan", row.is_orphan);
  Read(j, "parents", row.parents);
  Read(j, "hidden", row.hidden);
  Read(j, "important", row.important);
  Read(j, "comment_version", row.comment_version);
  Read(j, "last_comment_at", row.last_comment_at);
  Read(j, "seen_version", row.seen_version);
  Read(j, "seen_comment_version", row.seen_comment_version);
  // Null and absent both give {}, so later lookups such as the held counter can search details
  // without first testing its type.
  internal::ReadObject(j, "details", row.details);
  Read(j, "rel_kind", row.rel_kind);
  Read(j, "rel_dir", row.rel_dir);
  Read(j, "edges", row.edges);
  // This list has to match the reads above: a name listed here but not read would be lost on the
  // next write.
  row.extra = internal::UnknownFields(j, {"id",
                                          "type",
                                          "title",
                                          "icon",
                                          "version",
                                          "created_at",
                                          "updated_at",
                                          "created_by",
                                          "updated_by",
                                          "my_level",
                                          "is_orphan",
                                          "parents",
                                          "hidden",
                                          "important",
                                          "comment_version",
                                          "last_comment_at",
                                          "seen_version",
                                          "seen_comment_version",
                                          "details",
                                          "rel_kind",
                                          "rel_dir",
                                          "edges"});
}

}  // namespace korvalen::model
