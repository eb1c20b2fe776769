// HTML to Markdown as conventional converters write it: ATX headings, fenced code blocks,
// "-" bullets, "**" strong, "_" emphasis. Parsed with gumbo, an HTML5-conformant parser.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvalen::data_export::internal {

// Given the file item id of an embedded image (`data-file`), the link to write for it, or
// nullopt when the file is not available (the image then becomes "[вложение]").
using FileImageLink = std::function<std::optional<std::string>(std::string_view file_id)>;

std::string HtmlToMarkdown(std::string_view html, const FileImageLink& file_image_link);

// A body with no tag but a line feed is plain text: one paragraph per line, & < > escaped.
// Anything else is taken as HTML unchanged.
std::string AsNoteHtml(std::string_view body);

}  // namespace korvalen::data_export::internal
