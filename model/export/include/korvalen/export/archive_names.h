// Names and paths of the entries of the export archive: sanitised titles, folder paths from the
// item's collections, names unique ignoring case, and file names with version marks.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "korvalen/export/export_data.h"

namespace korvalen::data_export {

// Fallback words for titles that sanitise to nothing.
inline constexpr std::string_view kFolderFallback = "Папка";
inline constexpr std::string_view kFileFallback = "Файл";
inline constexpr std::string_view kNoteFallback = "Заметка";
inline constexpr std::string_view kChecklistFallback = "Чек-лист";
inline constexpr std::string_view kMailFallback = "Письмо";

// A title made safe as one path segment: \ / : * ? " < > | and control characters become "_",
// white-space runs one space, trimmed, cut to 120 UTF-16 code units (never inside a surrogate
// pair). An empty result, or one made only of full stops (which would climb out of the folder
// when unpacked), takes `fallback`.
std::string SafeName(std::string_view title, std::string_view fallback);

// Hands out names that differ from every earlier one ignoring case: on a clash " (2)", " (3)" ...
// goes before the extension (the part from the last full stop after the last slash).
class UniqueNames {
 public:
  std::string Claim(std::string_view name);

 private:
  std::set<std::string> taken_;  // case-folded
};

// "Title/Sub/" of the collections the item belongs to (nearest last), or "" when it is in none.
// Follows `belongs_to` to exported collections of the item's own family, at most 20 levels.
std::string FolderPath(const ExportIndex& index, const json& item);

// ".pdf" style extension (a full stop and 1 to 8 ASCII letters or digits) ending `name`, or "".
std::string_view Extension(std::string_view name);

// Whether `variant` (one of the file's `variants`) holds the file's current bytes: the head
// variant, else the one the file's details name.
bool IsCurrentVariant(const json& fields, const json& variants, const json& variant);

// Where every named entry of the archive goes, planned before any bytes are written so that
// notes can point at the files they embed.
struct ArchiveLayout {
  struct Named {
    const json* item;
    std::string path;
  };
  struct FileEntry {
    const json* item;
    const json* variant;
    std::string path;
  };
  std::vector<Named> notes;
  std::vector<Named> checklists;
  std::vector<Named> mail;
  std::vector<FileEntry> files;
  std::map<std::string, std::string, std::less<>> variant_paths;       // variant id -> path
  std::map<std::string, std::string, std::less<>> current_file_paths;  // file item id -> path
};

// Plans the names of notes, checklists, mail and file variants, in that order of uniqueness.
ArchiveLayout PlanLayout(const ExportIndex& index);

}  // namespace korvalen::data_export
