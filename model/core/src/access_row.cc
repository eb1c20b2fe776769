/*
 * Converts an access row to and from JSON. Writing starts from the extra members and then sets the
 * named ones, so a typed field wins over an extra of the same name.
 */
#include "korvalen/model/access_row.h"

#include "json_fields.h"

namespace korvalen::model {

using internal::Read;
using internal::WriteNullable;

void to_json(nlohmann::json& j, const AccessRow& row) {
  j = internal::StartWith(row.extra);
  j["item_id"] = row.item_id;
  j["user_id"] = row.user_id;
  WriteNullable(j, "name", row.name);
  j["level"] = row.level;
  j["state"] = row.state;
  WriteNullable(j, "by_id", row.by_id);
  WriteNullable(j, "by_name", row.by_name);
}

void from_json(const nlohmann::json& j, AccessRow& row) {
  internal::RequireObject(j, "AccessRow");
  Read(j, "item_id", row.item_id);
  Read(j, "user_id", row.user_id);
  Read(j, "name", row.name);
  Read(j, "level", row.level);
  Read(j, "state", row.state);
  Read(j, "by_id", row.by_id);
  Read(j, "by_name", row.by_name);
  // Keep this list in step with the reads above; a name left out would be treated as unknown.
  row.extra = internal::UnknownFields(
      j, {"item_id", "user_id", "name", "level", "state", "by_id", "by_name"});
}

}  // namespace korvalen::model
