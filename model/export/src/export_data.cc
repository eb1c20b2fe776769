/*
 * Gives the exporters tolerant read access to loosely typed JSON rows and totals up what an export
 * will contain. ExportIndex maps ids to items and groups relations by their source, so that a
 * lookup goes from an item through its relations to the target items. The free functions read
 * single values and answer missing or mistyped ones with an empty value instead of throwing.
 * PlanExport combines both to count files and bytes.
 */
#include "korvalen/export/export_data.h"

namespace korvalen::data_export {
namespace {

const json& EmptyArray() {
  static const json kEmpty = json::array();
  return kEmpty;
}

// Returns a reference either to the stored rows or to one shared empty array that lives until the
// program ends, so callers can loop without a check.
const json& RowsOf(const std::map<std::string, json, std::less<>>& rows, std::string_view id) {
  auto it = rows.find(id);
  return it != rows.end() && it->second.is_array() ? it->second : EmptyArray();
}

}  // namespace

// The maps point into the item and relation arrays, so neither array may grow or be reordered
// while the index is in use. If an id occurs twice, emplace keeps the first item.
ExportIndex::ExportIndex(const ExportData& data) : data_(data) {
  for (const json& item : data_.items) {
    if (item.is_object()) items_.emplace(Text(item, "id"), &item);
  }
  for (const json& relation : data_.relations) {
    if (relation.is_object()) relations_from_[Text(relation, "from_id")].push_back(&relation);
  }
}

const json* ExportIndex::Item(std::string_view id) const {
  auto it = items_.find(id);
  return it == items_.end() ? nullptr : it->second;
}

// Results keep the order in which the relations are stored. A relation whose target is absent or
// of another type is skipped, so the returned pointers are never null.
std::vector<const json*> ExportIndex::Targets(std::string_view from_id, std::string_view kind,
                                              std::string_view type) const {
  std::vector<const json*> targets;
  auto it = relations_from_.find(from_id);
  if (it == relations_from_.end()) return targets;
  for (const json* relation : it->second) {
    if (Text(*relation, "kind") != kind) continue;
    const json* target = Item(Text(*relation, "to_id"));
    if (target != nullptr && Text(*target, "type") == type) targets.push_back(target);
  }
  return targets;
}

std::vector<std::string> ExportIndex::TagTitles(std::string_view item_id) const {
  std::vector<std::string> titles;
  for (const json* tag : Targets(item_id, "tagged", "tag")) titles.push_back(Text(*tag, "title"));
  return titles;
}

const json& ExportIndex::Comments(std::string_view id) const {
  return RowsOf(data_.comments, id);
}
const json& ExportIndex::Exceptions(std::string_view id) const {
  return RowsOf(data_.exceptions, id);
}
const json& ExportIndex::Occurrences(std::string_view id) const {
  return RowsOf(data_.occurrences, id);
}
const json& ExportIndex::Variants(std::string_view id) const {
  return RowsOf(data_.variants, id);
}

const json& Fields(const json& item) {
  static const json kEmpty = json::object();
  // The first key that holds an object wins, so a null under fields still lets details be used.
  for (const char* key : {"fields", "details"}) {
    auto it = item.find(key);
    if (it != item.end() && it->is_object()) return *it;
  }
  return kEmpty;
}

// Numbers are written as JSON prints them, so 3 gives "3". Booleans, nulls, arrays and objects
// give an empty string, just like a missing key.
std::string Text(const json& object, std::string_view key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  if (it == object.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number()) return it->dump();
  return {};
}

// Only a JSON true counts; the string "true" or the number 1 gives false.
bool Flag(const json& object, std::string_view key) {
  if (!object.is_object()) return false;
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

bool IsExportedVariant(const json& variant) {
  return !Flag(variant, "purged") && !Text(variant, "storage_path").empty();
}

// Negative, missing and non-numeric sizes count as 0, and fractions are cut off: 1536.7 gives
// 1536.
std::uint64_t SizeBytes(const json& variant) {
  if (!variant.is_object()) return 0;
  auto it = variant.find("size_bytes");
  if (it == variant.end()) return 0;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_float() && it->get<double>() > 0)
    return static_cast<std::uint64_t>(it->get<double>());
  return 0;
}

ExportPlan PlanExport(const ExportData& data,
                      const std::function<bool(const json&, const json&)>& is_on_device) {
  ExportIndex index(data);
  ExportPlan plan;
  plan.objects = data.items.size();
  for (const json& item : data.items) {
    if (Text(item, "type") != "file") continue;
    for (const json& variant : index.Variants(Text(item, "id"))) {
      if (!IsExportedVariant(variant)) continue;
      const std::uint64_t size = SizeBytes(variant);
      ++plan.files;
      plan.bytes += size;
      // Without a callback each exported version counts as remote. Purged versions and those with
      // no storage path never get this far.
      if (!is_on_device || !is_on_device(item, variant)) plan.bytes_remote += size;
    }
  }
  return plan;
}

}  // namespace korvalen::data_export
