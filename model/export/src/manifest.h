// korvalen.json, the archive's main file: every exported item with its comments, exceptions,
// occurrences and file versions, the relations, and the inventory of the archive's entries.
#pragma once

#include <string>
#include <vector>

#include "korvalen/export/archive_names.h"
#include "korvalen/export/export_data.h"
#include "korvalen/export/zip_writer.h"

namespace korvalen::data_export::internal {

std::string ManifestJson(const ExportIndex& index, const ArchiveLayout& layout,
                         const std::vector<ZipEntryInfo>& entries, Instant written_at);

// JSON text with two-space indentation; invalid UTF-8 in strings becomes U+FFFD.
std::string PrettyJson(const json& value);

}  // namespace korvalen::data_export::internal
