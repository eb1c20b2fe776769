// One entry of the intake list "To sort out": a text (no `item_id`) or an item waiting to be filed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvalen::model {

struct InboxEntry {
  std::string id;  // "pending:<item id>" while a file is being created into the inbox here
  std::optional<std::string> item_id;
  std::optional<std::string> text;
  std::string created_at;
  std::optional<std::string> title;
  std::optional<std::string> storage_path;
  std::optional<std::string> mime;
  std::optional<std::int64_t> size_bytes;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  nlohmann::json extra = nlohmann::json::object();

  // True for the stand-in of a file still being created on this device.
  bool IsPendingFile() const { return id.starts_with(kPendingPrefix); }

  static constexpr std::string_view kPendingPrefix = "pending:";
};

// The stand-in id of a file being created into the inbox on this device.
std::string PendingInboxId(std::string_view item_id);

void to_json(nlohmann::json& j, const InboxEntry& entry);
void from_json(const nlohmann::json& j, InboxEntry& entry);

}  // namespace korvalen::model
