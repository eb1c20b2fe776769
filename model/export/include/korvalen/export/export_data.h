// The data of one account export, as collected from the Backend before the archive is written,
// and the lookups every converter and the archive planner share. Records keep the Backend's field
// names: items are `ItemRow`s extended with `trashed` and `fields` (the row's `details` overlaid by
// the stored body's `details`).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvalen::data_export {

using nlohmann::json;

// Everything the user owns, gathered before the archive is built.
struct ExportData {
  std::string user_id;
  json items = json::array();      // ItemRow + `trashed` + `fields`
  json relations = json::array();  // Relations whose both ends are exported items
  // Keyed by item id; each value is an array of the Backend's rows.
  std::map<std::string, json, std::less<>> comments;     // {id, author_name, created_at, ...}
  std::map<std::string, json, std::less<>> exceptions;   // event exception rows
  std::map<std::string, json, std::less<>> occurrences;  // stored task occurrence rows
  std::map<std::string, json, std::less<>> variants;     // FileVariant rows, Backend order
};

// Read-only lookups over an ExportData. REQUIRES: `data` outlives the index and is not changed.
class ExportIndex {
 public:
  explicit ExportIndex(const ExportData& data);

  const ExportData& data() const { return data_; }

  // The exported item with this id, or nullptr.
  const json* Item(std::string_view id) const;

  // Exported items of `type` that `from_id` points at with relations of `kind`, in relation order.
  std::vector<const json*> Targets(std::string_view from_id, std::string_view kind,
                                   std::string_view type) const;

  // Titles of the tags the item carries, in relation order.
  std::vector<std::string> TagTitles(std::string_view item_id) const;

  // The rows stored for an item; an empty array when there are none.
  const json& Comments(std::string_view item_id) const;
  const json& Exceptions(std::string_view item_id) const;
  const json& Occurrences(std::string_view item_id) const;
  const json& Variants(std::string_view item_id) const;

 private:
  const ExportData& data_;
  std::map<std::string, const json*, std::less<>> items_;
  std::map<std::string, std::vector<const json*>, std::less<>> relations_from_;
};

// Field access that tolerates missing and null values, as the Backend's rows need.
const json& Fields(const json& item);  // `fields`, else `details`, else an empty object
std::string Text(const json& object, std::string_view key);  // strings as they are, numbers
                                                             // written out, else ""
bool Flag(const json& object, std::string_view key);         // true only for a JSON true

// A file variant goes into the archive when it is not purged and has a storage path.
bool IsExportedVariant(const json& variant);
// A variant's `size_bytes`; 0 when absent or not a size.
std::uint64_t SizeBytes(const json& variant);

// What an export will hold, shown before the archive is built.
struct ExportPlan {
  std::size_t objects = 0;         // exported items
  std::size_t files = 0;           // exported file variants
  std::uint64_t bytes = 0;         // their total size
  std::uint64_t bytes_remote = 0;  // the part that must be downloaded
};

// Counts an export. `is_on_device` tells whether a variant's bytes are complete in the device's
// own file copies; without it every byte counts as remote.
ExportPlan PlanExport(
    const ExportData& data,
    const std::function<bool(const json& item, const json& variant)>& is_on_device = nullptr);

}  // namespace korvalen::data_export
