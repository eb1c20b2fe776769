/*
 * Converts plain text to note HTML and prepares an incoming body for storing. NoteBodyToStore
 * measures the body, sanitises it, then measures the result, because sanitising can shrink or
 * lengthen it. AsNoteHtml is a separate path for bodies already stored and does not sanitise.
 */
#include <cctype>

#include "korvalen/model/note_html.h"
#include "korvalen/model/text.h"

namespace korvalen::model {
namespace {

// Room for what sanitising removes (attributes, scripts) while bounding the parser's work.
constexpr std::size_t kMaxIncomingNoteLength = 2 * kMaxNoteBodyLength;

void AppendEscaped(std::string& html, std::string_view text) {
  for (char c : text) {
    if (c == '&') {
      html += "&amp;";
    } else if (c == '<') {
      html += "&lt;";
    } else if (c == '>') {
      html += "&gt;";
    } else {
      html += c;
    }
  }
}

bool HasTag(std::string_view body) {
  for (std::size_t i = 0; i + 1 < body.size(); ++i) {
    // The cast matters: bytes of non-ASCII UTF-8 can be negative as char, which isalpha must not
    // be given. "<3" and "</p>" do not count as tags.
    if (body[i] == '<' && std::isalpha(static_cast<unsigned char>(body[i + 1]))) return true;
  }
  return false;
}

Status TooLong(std::size_t got) {
  return Status("BAD_ARG",
                "note_body_len:" + std::to_string(got) + ":" + std::to_string(kMaxNoteBodyLength));
}

}  // namespace

std::string PlainTextToNoteHtml(std::string_view text) {
  std::string html;
  html.reserve(text.size() + 16);
  // Runs once more after a final line feed, so "a\n" gives "<p>a</p><p></p>" and empty text gives
  // "<p></p>".
  for (;;) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    html += "<p>";
    AppendEscaped(html, line);
    html += "</p>";
    if (end == std::string_view::npos) return html;
    text.remove_prefix(end + 1);
  }
}

std::string AsNoteHtml(std::string_view body) {
  if (HasTag(body) || body.find('\n') == std::string_view::npos) return std::string(body);
  return PlainTextToNoteHtml(body);
}

Result<std::string> NoteBodyToStore(std::string_view body) {
  const auto incoming = Utf16Length(body);
  if (!incoming) return Status("BAD_ARG", "p_body");
  // Past 100000 units the body is refused unparsed, and the error carries the incoming length
  // instead of the sanitised one.
  if (*incoming > kMaxIncomingNoteLength) return TooLong(*incoming);
  auto html = SanitizeNoteHtml(body);
  if (!html) return Status("BAD_ARG", "p_body");
  const std::size_t length = *Utf16Length(*html);
  if (length > kMaxNoteBodyLength) return TooLong(length);
  return std::move(*html);
}

}  // namespace korvalen::model
