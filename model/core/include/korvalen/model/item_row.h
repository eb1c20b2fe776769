// The item as a listing carries it (`list_my_core`, `sync_bundle`, the local evaluation of the
// device copy), in the Backend's field names. `details` is the type's summary object, kept as JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvalen/model/access_level.h"
#include "korvalen/model/item_type.h"
#include "korvalen/model/relation.h"

namespace korvalen::model {

// A container or collection an item belongs to.
struct ParentRef {
  std::string id;
  ItemType type;
  nlohmann::json extra = nlohmann::json::object();
};

struct ItemRow {
  std::string id;  // empty only in a held-counter row (see listing.h)
  ItemType type;
  std::optional<std::string> title;
  std::optional<std::string> icon;
  std::int64_t version = 1;
  std::string created_at;  // ISO 8601 UTC with millis and Z, kept as sent
  std::string updated_at;
  std::optional<std::string> created_by;
  std::optional<std::string> updated_by;
  AccessLevel my_level = AccessLevel::kNone;
  std::optional<bool> is_orphan;  // nullopt when the request did not ask
  std::vector<ParentRef> parents;
  bool hidden = false;
  bool important = false;
  std::int64_t comment_version = 0;
  std::optional<std::string> last_comment_at;
  std::int64_t seen_version = 0;
  std::int64_t seen_comment_version = 0;
  nlohmann::json details = nlohmann::json::object();
  // `details` as JSON text, when the reader had it (the Backend reads it from its store): an
  // answer copies the text rather than writing `details` out again. Empty when not kept; whoever
  // changes `details` clears it.
  std::string details_text;
  // Only in a neighbourhood listing around a host item; left out of the JSON when unset.
  std::optional<RelationKind> rel_kind;
  std::optional<EdgeDir> rel_dir;
  std::optional<std::vector<Edge>> edges;
  // Fields this build does not know; null (as an empty object) from readers that know there are
  // none.
  nlohmann::json extra = nlohmann::json::object();

  // The item changed since the user last saw it.
  bool IsChanged() const { return version > seen_version; }
  // The comments changed since the user last saw them; chats never count as commented.
  bool IsCommented() const;
};

void to_json(nlohmann::json& j, const ParentRef& parent);
void from_json(const nlohmann::json& j, ParentRef& parent);
void to_json(nlohmann::json& j, const ItemRow& row);
// Missing fields keep their defaults; a present field of the wrong type throws
// nlohmann::json::type_error (use ParseJson in json_parse.h for a Result).
void from_json(const nlohmann::json& j, ItemRow& row);

}  // namespace korvalen::model
