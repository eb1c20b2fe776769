/*
 * Converts inbox entries to and from JSON and derives a prefixed id from an item id. Reading first
 * insists on an object, then fills the known members and keeps the rest in extra; writing starts
 * from extra and lays the known members on top. The writer, the reader and the list of known names
 * therefore have to agree on the same keys.
 */
#include "korvalen/model/inbox_entry.h"

#include "json_fields.h"

namespace korvalen::model {

using internal::Read;
using internal::WriteNullable;

// The item id follows the prefix unchanged, so 9f becomes pending:9f.
std::string PendingInboxId(std::string_view item_id) {
  return std::string(InboxEntry::kPendingPrefix).append(item_id);
}

void to_json(nlohmann::json& j, const InboxEntry& entry) {
  j = internal::StartWith(entry.extra);
  j["id"] = entry.id;
  WriteNullable(j, "item_id", entry.item_id);
  WriteNullable(j, "text", entry.text);
  j["created_at"] = entry.created_at;
  WriteNullable(j, "title", entry.title);
  WriteNullable(j, "storage_path", entry.storage_path);
  WriteNullable(j, "mime", entry.mime);
  WriteNullable(j, "size_bytes", entry.size_bytes);
  WriteNullable(j, "width", entry.width);
  WriteNullable(j, "height", entry.height);
}

void from_json(const nlohmann::json& j, InboxEntry& entry) {
  internal::RequireObject(j, "InboxEntry");
  Read(j, "id", entry.id);
  Read(j, "item_id", entry.item_id);
  Read(j, "text", entry.text);
  Read(j, "created_at", entry.created_at);
  Read(j, "title", entry.title);
  Read(j, "storage_path", entry.storage_path);
  Read(j, "mime", entry.mime);
  Read(j, "size_bytes", entry.size_bytes);
  Read(j, "width", entry.width);
  Read(j, "height", entry.height);
  entry.extra =
      internal::UnknownFields(j, {"id", "item_id", "text", "created_at", "title", "storage_path",
                                  "mime", "size_bytes", "width", "height"});
}

}  // namespace korvalen::model
