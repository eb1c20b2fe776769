// Text helpers the export formats share: UTF-8 walking, case folding, base64, percent-encoding,
// content-line folding and ISO 8601 instants. Internal to the export module.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvalen::data_export::internal {

using Instant = std::chrono::sys_time<std::chrono::milliseconds>;

// Code points of a UTF-8 text; each invalid byte reads as U+FFFD.
std::u32string DecodeUtf8(std::string_view text);
void AppendUtf8(std::string& out, char32_t code_point);
std::string EncodeUtf8(std::u32string_view text);

// Unicode simple case folding, for comparing names while ignoring case.
std::string FoldCase(std::string_view text);

std::string Base64(std::string_view bytes);

// encodeURIComponent: everything but letters, digits and - _ . ! ~ * ' ( ) is %XX-encoded.
std::string PercentEncodeComponent(std::string_view text);

// RFC 5545 folding of one content line: no physical line longer than 74 bytes, continuation
// lines start with one space, never inside a UTF-8 sequence. Appends the folded line and CR LF.
void AppendFoldedLine(std::string& out, std::string_view line);

// Backslash, semicolon and comma escaped with a backslash; line breaks as "\n".
std::string EscapeContentText(std::string_view text);

// ISO 8601 in UTC with milliseconds and Z: 2026-12-16T05:41:17.123Z.
std::string FormatIso(Instant instant);
// An ISO 8601 instant or a bare day (its UTC midnight), as the time module reads them.
std::optional<Instant> ParseIso(std::string_view text);

// Replaces CR and LF by spaces: for values written into a single header or content line.
std::string OneLine(std::string_view text);

}  // namespace korvalen::data_export::internal
