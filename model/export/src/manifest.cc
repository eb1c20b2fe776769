/*
 * Builds the manifest's JSON text from the collected data, the archive layout and the list of
 * entries. ManifestJson writes the outer object by hand as a string and turns each item into a
 * JSON object of its own through ItemObject, which calls Versions for files. PrettyJson dumps
 * these parts and Nested shifts them to their depth, so that the pieces join into one evenly
 * indented document. The layout must be filled in beforehand, because version paths are looked up
 * in it.
 */
#include "manifest.h"

#include "text_util.h"

namespace korvalen::data_export::internal {
namespace {

// Turns a missing key into an explicit null, so the objects built here keep the same keys whatever
// the source lacks.
json ValueOrNull(const json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? json() : *it;
}

json Versions(const ExportIndex& index, const ArchiveLayout& layout, const json& item) {
  json versions = json::array();
  const json& variants = index.Variants(Text(item, "id"));
  for (const json& variant : variants) {
    if (!variant.is_object()) continue;
    auto path = layout.variant_paths.find(Text(variant, "variant_id"));
    // A version with no file of its own in the archive stays listed, with a null path.
    versions.push_back({
        {"variant_id", ValueOrNull(variant, "variant_id")},
        {"number", ValueOrNull(variant, "ordinal")},
        {"current", IsCurrentVariant(Fields(item), variants, variant)},
        {"created_at", ValueOrNull(variant, "created_at")},
        {"created_by_name", ValueOrNull(variant, "created_by_name")},
        {"original_filename", ValueOrNull(variant, "original_filename")},
        {"mime", ValueOrNull(variant, "mime")},
        {"size_bytes", ValueOrNull(variant, "size_bytes")},
        {"sha256", ValueOrNull(variant, "sha256")},
        {"deleted", Flag(variant, "purged")},
        {"compressed_from", ValueOrNull(variant, "derived_from")},
        {"max_side", ValueOrNull(variant, "max_side")},
        {"path", IsExportedVariant(variant) && path != layout.variant_paths.end()
                     ? json(path->second)
                     : json()},
    });
  }
  return versions;
}

json ItemObject(const ExportIndex& index, const ArchiveLayout& layout, const json& item) {
  const std::string id = Text(item, "id");
  const std::string type = Text(item, "type");
  // A copy, because storage_path is removed from it and the collected data must stay as it is.
  json fields = Fields(item);
  fields.erase("storage_path");
  json object = {
      {"id", ValueOrNull(item, "id")},
      {"type", ValueOrNull(item, "type")},
      {"title", ValueOrNull(item, "title")},
      {"icon", ValueOrNull(item, "icon")},
      {"created_at", ValueOrNull(item, "created_at")},
      {"created_by", ValueOrNull(item, "created_by")},
      {"hidden", Flag(item, "hidden")},
      {"in_trash", Flag(item, "trashed")},
      {"important", ValueOrNull(item, "important")},
      {"fields", std::move(fields)},
      {"comments", index.Comments(id)},
  };
  // Exceptions and occurrences appear only when there are some, whereas comments, and versions of
  // a file, are written even when empty.
  if (type == "event" && !index.Exceptions(id).empty()) object["exceptions"] = index.Exceptions(id);
  if (type == "task" && !index.Occurrences(id).empty()) {
    object["occurrences"] = index.Occurrences(id);
  }
  if (type == "file") object["versions"] = Versions(index, layout, item);
  return object;
}

}  // namespace

// The replace handler matters: by default dump throws on invalid UTF-8, and one bad string would
// stop the whole manifest.
std::string PrettyJson(const json& value) {
  return value.dump(2, ' ', false, json::error_handler_t::replace);
}

// `text` with every line after the first indented by `spaces`, to nest a dumped value.
std::string Nested(const std::string& text, std::size_t spaces) {
  // Cannot alter a dumped value: JSON escapes line breaks inside strings, so each '\n' seen here
  // is layout.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '\n') out.append(spaces, ' ');
  }
  return out;
}

std::string ManifestJson(const ExportIndex& index, const ArchiveLayout& layout,
                         const std::vector<ZipEntryInfo>& entries, Instant written_at) {
  // Written member by member and item by item, so that only one item's object exists at a time
  // beside the collected data.
  std::string out = "{\n";
  // Ends with a comma, so it fits only members that have another one after them; "entries" comes
  // last and is written without it.
  auto member = [&](std::string_view key, const json& value) {
    out += "  " + PrettyJson(key) + ": " + Nested(PrettyJson(value), 2) + ",\n";
  };
  member("format", "korvalen-export");
  member("format_version", 1);
  member("exported_at", FormatIso(written_at));
  member("user_id", index.data().user_id);
  out += "  \"items\": [";
  bool first = true;
  for (const json& item : index.data().items) {
    if (!item.is_object()) continue;
    out += first ? "\n    " : ",\n    ";
    out += Nested(PrettyJson(ItemObject(index, layout, item)), 4);
    first = false;
  }
  // With no items the bracket closes on the same line as "[]"; otherwise it goes on its own line
  // under the last item.
  out += first ? "],\n" : "\n  ],\n";
  member("relations", index.data().relations);
  json inventory = json::array();
  for (const ZipEntryInfo& entry : entries) {
    inventory.push_back({{"path", entry.path}, {"size", entry.size}, {"sha256", entry.sha256}});
  }
  out += "  \"entries\": " + Nested(PrettyJson(inventory), 2) + "\n}";
  return out;
}

}  // namespace korvalen::data_export::internal
