// Large answers (listings, the bundle) written straight into their JSON text, row by row, instead
// of being built as a JSON tree first and then dumped: a tree costs one allocation per member of
// every row, which for a hundred thousand rows outweighs the reading itself. The text is the same,
// byte for byte, as nlohmann::json's dump of the records (sorted keys, no ASCII escaping, invalid
// UTF-8 replaced), so a client cannot tell the two apart.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "korvalen/model/access_row.h"
#include "korvalen/model/core_snapshot.h"
#include "korvalen/model/item_row.h"
#include "korvalen/model/relation.h"

namespace korvalen::server {

// Appends `text` as a JSON string.
void AppendJsonString(std::string& out, std::string_view text);

// Appends any JSON value as the HTTP layer dumps it.
void AppendJson(std::string& out, const nlohmann::json& value);

// Append one record each, as json(record).dump() writes it.
void AppendItemRow(std::string& out, const model::ItemRow& row);
void AppendRelation(std::string& out, const model::Relation& relation);
void AppendAccessRow(std::string& out, const model::AccessRow& row);
void AppendManifestEntry(std::string& out, const model::ManifestEntry& entry);

// Appends the records as a JSON array, with `append` writing each.
template <typename Record, typename Append>
void AppendArray(std::string& out, std::span<const Record> records, Append append) {
  out += '[';
  for (size_t i = 0; i < records.size(); ++i) {
    if (i > 0) out += ',';
    append(out, records[i]);
  }
  out += ']';
}

}  // namespace korvalen::server
