// Small helpers the read procedures share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvalen/model/status.h"
#include "korvalen/model/timestamp.h"
#include "korvalen/server/store/database.h"

namespace korvalen::server {

// "?, ?, ?" with n placeholders, for an IN list whose values go as parameters.
std::string Placeholders(size_t n);

// The string list argument `name` (null reads as empty), each entry a UUID, at most `max` of
// them, repeats removed; else "BAD_ARG:<name>".
Result<std::vector<std::string>> IdList(const nlohmann::json& args, const char* name, size_t max);

// False for an item in the trash whose 30 days are over at `now` (gone from every view until
// the purge job deletes it); true for a live item or a kept trash entry.
bool TrashKept(const std::optional<std::string>& trashed_at, model::Instant now);

// Of `ids`, the rows of the items the user sees (a kept trash entry included): `i.id,
// i.trashed_at`, then `columns` of `items i`, in no particular order. Only the access rows of
// the asked items are read, so a call costs the same however many items the user holds.
Rows VisibleItemRows(Tx& tx, std::string_view user_id, model::Instant now,
                     const std::vector<std::string>& ids, std::string_view columns);

// The text, or null.
nlohmann::json Nullable(const std::optional<std::string>& text);

// A JSON object stored as text; anything else reads as an empty object.
nlohmann::json ParseStoredObject(const std::optional<std::string>& text);

// A stored JSON object as an answer carries it: `text` is the stored text when it holds an object
// with members (answers copy it as it stands), else empty; `value` is the object when parsing was
// asked for, else empty.
struct StoredObject {
  nlohmann::json value = nlohmann::json::object();
  std::string text;
};
StoredObject ReadStoredObject(const std::optional<std::string>& text, bool parse);

}  // namespace korvalen::server
