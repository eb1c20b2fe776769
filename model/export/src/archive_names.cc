/*
 * Plans the path of every note, checklist, mail item and exported file variant before any bytes
 * are written. For each item PlanLayout joins a top folder, the FolderPath of its collections and
 * a SafeName of its title, then passes the whole path through one shared UniqueNames. File
 * variants also get a version mark unless they are current, and an extension taken from their
 * stored file names. The layout keeps pointers into the export data, which must therefore stay
 * unchanged while the layout is used.
 */
#include "korvalen/export/archive_names.h"

#include <algorithm>
#include <cctype>

#include "text_util.h"

namespace korvalen::data_export {
namespace {

constexpr std::size_t kMaxNameUnits = 120;  // UTF-16 code units
constexpr int kMaxFolderDepth = 20;

bool IsReplaced(char32_t c) {
  return c <= 0x1F || std::u32string_view(U"\\/:*?\"<>|").find(c) != std::u32string_view::npos;
}

// Tabs and line breaks are not listed because SafeName has already turned control characters into
// "_" by the time it asks.
bool IsWhiteSpace(char32_t c) {
  return c == U' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// The result views string literals, so it stays valid after the caller's temporary `type` is gone.
// Types without an entry, such as tasks, give an empty view and so no folder.
std::string_view FolderTypeOf(std::string_view type) {
  static const std::map<std::string_view, std::string_view> kFolders = {
      {"event", "event_folder"}, {"list", "list_folder"},   {"note", "note_folder"},
      {"file", "folder"},        {"place", "place_folder"}, {"contact", "contact_folder"},
      {"chat", "chat_folder"},   {"mail", "mail_folder"}};
  auto it = kFolders.find(type);
  return it == kFolders.end() ? std::string_view() : it->second;
}

bool EndsWithIgnoringAsciiCase(std::string_view text, std::string_view suffix) {
  if (suffix.size() > text.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

}  // namespace

bool IsCurrentVariant(const json& fields, const json& variants, const json& variant) {
  const bool any_head = std::any_of(variants.begin(), variants.end(),
                                    [](const json& v) { return Flag(v, "is_head"); });
  // Once any variant is marked as head, the details' `variant_id` is ignored, even if it names
  // another variant.
  if (any_head) return Flag(variant, "is_head");
  const std::string current_id = Text(fields, "variant_id");
  // Without the emptiness test, a variant lacking an id would match details that name none.
  return !current_id.empty() && Text(variant, "variant_id") == current_id;
}

std::string SafeName(std::string_view title, std::string_view fallback) {
  std::u32string cleaned;
  bool in_space = false;
  for (char32_t c : internal::DecodeUtf8(title)) {
    if (IsReplaced(c)) c = U'_';
    if (IsWhiteSpace(c)) {
      in_space = true;
      continue;
    }
    // A space is written only when a further character follows, which trims both ends and shrinks
    // runs to one: " a/b  c " becomes "a_b c".
    if (in_space && !cleaned.empty()) cleaned.push_back(U' ');
    in_space = false;
    cleaned.push_back(c);
  }
  std::size_t units = 0, keep = 0;
  for (; keep < cleaned.size(); ++keep) {
    // Characters above 0xFFFF take two UTF-16 units. After 119 units such a character would make
    // 121, so it is dropped whole and the name ends at 119.
    units += cleaned[keep] > 0xFFFF ? 2 : 1;
    if (units > kMaxNameUnits) break;
  }
  cleaned.resize(keep);
  // Also true for an empty string, so this one test covers both cases that need the fallback.
  const bool only_dots = cleaned.find_first_not_of(U'.') == std::u32string::npos;
  return only_dots ? std::string(fallback) : internal::EncodeUtf8(cleaned);
}

std::string UniqueNames::Claim(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  // A full stop inside a folder name is no extension: a second "files/v1.2/readme" becomes
  // "files/v1.2/readme (2)".
  const std::size_t split =
      dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)
          ? dot
          : name.size();
  std::string candidate(name);
  // The insert both tests and reserves the name. Each candidate is rebuilt from the original, so
  // marks do not pile up: a third "a.md" tries "a (2).md" and settles on "a (3).md".
  for (int n = 2; !taken_.insert(internal::FoldCase(candidate)).second; ++n) {
    candidate = std::string(name.substr(0, split)) + " (" + std::to_string(n) + ")" +
                std::string(name.substr(split));
  }
  return candidate;
}

// Climbs from the item to its outermost collection, putting each title in front: "B/" first, then
// "A/B/". Folder names are not made unique, so collections with equal titles share a directory and
// Claim keeps their contents apart.
std::string FolderPath(const ExportIndex& index, const json& item) {
  const std::string_view folder_type = FolderTypeOf(Text(item, "type"));
  if (folder_type.empty()) return {};
  std::string path;
  std::set<std::string> visited = {Text(item, "id")};
  std::string current = Text(item, "id");
  for (int depth = 0; depth < kMaxFolderDepth; ++depth) {
    const json* next = nullptr;
    for (const json* folder : index.Targets(current, "belongs_to", folder_type)) {
      // Takes the first collection not yet seen, so a cycle of collections ends the walk instead
      // of repeating names up to the depth limit.
      if (!visited.contains(Text(*folder, "id"))) {
        next = folder;
        break;
      }
    }
    if (next == nullptr) break;
    current = Text(*next, "id");
    visited.insert(current);
    path = SafeName(Text(*next, "title"), kFolderFallback) + "/" + path;
  }
  return path;
}

std::string_view Extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view ext = name.substr(dot);
  const bool alnum = std::all_of(ext.begin() + 1, ext.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80;
  });
  // 2 to 9 counts the full stop: "a.tar.gz" gives ".gz", while a lone trailing full stop gives
  // nothing. The view points into `name`, so callers copy it before `name` changes or goes away.
  return ext.size() >= 2 && ext.size() <= 9 && alnum ? ext : std::string_view();
}

ArchiveLayout PlanLayout(const ExportIndex& index) {
  ArchiveLayout layout;
  UniqueNames names;
  const json& items = index.data().items;
  auto items_of = [&](std::string_view type, auto&& each) {
    for (const json& item : items) {
      if (Text(item, "type") == type) each(item);
    }
  };
  items_of("note", [&](const json& item) {
    const std::string name = SafeName(Text(item, "title"), kNoteFallback) + ".md";
    layout.notes.push_back({&item, names.Claim("notes/" + FolderPath(index, item) + name)});
  });
  items_of("list", [&](const json& item) {
    const std::string name = SafeName(Text(item, "title"), kChecklistFallback) + ".md";
    layout.checklists.push_back(
        {&item, names.Claim("checklists/" + FolderPath(index, item) + name)});
  });
  items_of("mail", [&](const json& item) {
    const json& fields = Fields(item);
    std::string date = Text(fields, "sent_at");
    if (date.empty()) date = Text(item, "created_at");
    // The first ten characters are the date part of an ISO timestamp, so messages within a folder
    // sort by day.
    const std::string name =
        date.substr(0, 10) + " " + SafeName(Text(item, "title"), kMailFallback) + ".eml";
    layout.mail.push_back({&item, names.Claim("mail/" + FolderPath(index, item) + name)});
  });
  items_of("file", [&](const json& item) {
    const json& fields = Fields(item);
    const json& variants = index.Variants(Text(item, "id"));
    std::string current_name = Text(fields, "original_filename");
    // Looks at variants that are not exported too, so the current file name is known even when its
    // bytes stay out of the archive.
    for (const json& variant : variants) {
      if (IsCurrentVariant(fields, variants, variant))
        current_name = Text(variant, "original_filename");
    }
    std::string base = SafeName(Text(item, "title"), kFileFallback);
    std::string ext(Extension(current_name));
    if (ext.empty()) ext = Extension(base);
    // Keeps the extension from doubling. Title "Report.PDF" with current file "scan.pdf" leaves
    // "Report" and yields "Report.pdf"; an older variant with ordinal 2 stored as "old.docx"
    // yields "Report (V2).docx".
    if (!ext.empty() && EndsWithIgnoringAsciiCase(base, ext)) base.resize(base.size() - ext.size());
    const std::string folder = "files/" + FolderPath(index, item);
    for (const json& variant : variants) {
      if (!IsExportedVariant(variant)) continue;
      const bool current = IsCurrentVariant(fields, variants, variant);
      std::string own_ext(Extension(Text(variant, "original_filename")));
      if (own_ext.empty()) own_ext = ext;
      const std::string mark = current ? "" : " (V" + Text(variant, "ordinal") + ")";
      std::string path = names.Claim(folder + base + mark + own_ext);
      // Records the claimed path, so links in notes match the name really used. A file whose
      // current variant is not exported gets no entry in current_file_paths.
      layout.variant_paths[Text(variant, "variant_id")] = path;
      if (current) layout.current_file_paths[Text(item, "id")] = path;
      layout.files.push_back({&item, &variant, std::move(path)});
    }
  });
  return layout;
}

}  // namespace korvalen::data_export
