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

}  // namespace korvalen::data_export::internal
