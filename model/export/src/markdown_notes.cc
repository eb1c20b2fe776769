// Notes and checklists as Markdown files with front matter.
#include <algorithm>

#include "html_markdown.h"
#include "korvalen/export/formats.h"
#include "korvalen/model/note_html.h"
#include "manifest.h"
#include "text_util.h"

namespace korvalen::data_export {
namespace {

// Compact JSON quoting doubles as a YAML double-quoted string, so a colon, quote or line break in
// a title cannot break the front matter: home, "garden" becomes "home, \"garden\"".
std::string JsonString(const std::string& text) {
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Leaves the block open; the caller may add more keys and must then write the closing "---".
std::string FrontMatterStart(const json& item) {
  return "---\nid: " + Text(item, "id") + "\ntitle: " + JsonString(Text(item, "title")) +
         "\ncreated: " + Text(item, "created_at") + "\n";
}

std::string TitleHeading(const json& item) {
  return "\n# " + Text(item, "title") + "\n\n";
}

// Nothing without comments; else a "Комментарии" section with each comment's author, time and
// body. Starts with the line break that ends the text above it.
std::string CommentsBlock(const ExportIndex& index, const json& item) {
  const json& comments = index.Comments(Text(item, "id"));
  if (comments.empty()) return {};
  std::string out = "\n\n## Комментарии\n";
  for (const json& comment : comments) {
    std::string author = Text(comment, "author_name");
    if (author.empty()) author = "?";
    out += "\n**" + author + "**, " + Text(comment, "created_at") + ":\n\n";
    // No file lookup is passed for comments; only the note's own body gets one.
    out += internal::HtmlToMarkdown(model::AsNoteHtml(Text(comment, "body")), nullptr) + "\n";
  }
  return out;
}

// "../" per directory of the note's path ("notes/" included), then the target's path with each
// segment percent-encoded.
std::string RelativeLink(std::string_view from_path, std::string_view to_path) {
  // Both paths start at the archive root without a leading slash. From "notes/Work/Plan.md" to
  // "files/My photo.jpg" there are two slashes to climb, giving "../../files/My%20photo.jpg".
  std::string link;
  for (std::size_t n = std::count(from_path.begin(), from_path.end(), '/'); n > 0; --n) {
    link += "../";
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = to_path.find('/', start);
    // Encoding segment by segment keeps the slashes themselves unescaped. After the last slash the
    // count is huge, and substr limits it to the rest of the path.
    link += internal::PercentEncodeComponent(to_path.substr(start, slash - start));
    if (slash == std::string_view::npos) return link;
    link += '/';
    start = slash + 1;
  }
}

}  // namespace

std::string NoteMarkdown(const ExportIndex& index, const ArchiveLayout& layout, const json& note,
                         std::string_view note_path) {
  std::string out = FrontMatterStart(note);
  // Tags and the two flags have to be added before the "---" below, or they would land in the
  // note's text.
  if (const auto tags = index.TagTitles(Text(note, "id")); !tags.empty()) {
    out += "tags: [";
    for (std::size_t i = 0; i < tags.size(); ++i) out += (i ? ", " : "") + JsonString(tags[i]);
    out += "]\n";
  }
  if (Flag(note, "hidden")) out += "hidden: true\n";
  if (Flag(note, "trashed")) out += "in_trash: true\n";
  out += "---\n" + TitleHeading(note);
  // Gives the link from this note to a file's current version, or nothing when the layout has no
  // path for that file. It captures by reference, so it must not outlive this call.
  const internal::FileImageLink link_of =
      [&](std::string_view file_id) -> std::optional<std::string> {
    auto it = layout.current_file_paths.find(file_id);
    if (it == layout.current_file_paths.end()) return std::nullopt;
    return RelativeLink(note_path, it->second);
  };
  out += internal::HtmlToMarkdown(model::AsNoteHtml(Text(Fields(note), "body")), link_of);
  return out + CommentsBlock(index, note);
}

std::string ChecklistMarkdown(const ExportIndex& index, const json& list) {
  std::string out = FrontMatterStart(list) + "---\n" + TitleHeading(list);
  const json& rows = Fields(list).value("rows", json::array());
  bool first = true;
  // Rows that are not an array count as an empty list, which leaves just the heading and any
  // comments.
  for (const json& row : rows.is_array() ? rows : json::array()) {
    std::string text;
    // The preceding character of the source, not of the output: "bread\r\nand butter" turns '\r'
    // into a space and skips '\n', giving "bread and butter".
    char previous = '\0';
    for (char c : Text(row, "text")) {
      // Every line break becomes one space; CR LF counts as one break.
      if (!(c == '\n' && previous == '\r')) text += c == '\r' || c == '\n' ? ' ' : c;
      previous = c;
    }
    // The break goes before each row but the first, because CommentsBlock brings its own leading
    // line breaks.
    out += std::string(first ? "" : "\n") + "- [" + (Flag(row, "done") ? "x" : " ") + "] " + text;
    first = false;
  }
  return out + CommentsBlock(index, list);
}

}  // namespace korvalen::data_export
