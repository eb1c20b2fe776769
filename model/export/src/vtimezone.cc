/*
 * Has ICU write the zone's rules as text, joins its folded lines back into whole ones and passes
 * each to AppendFoldedLine. `out` is touched only by that last loop, so an unknown zone or an ICU
 * error leaves it unchanged.
 */
#include "vtimezone.h"

#include <unicode/vtzone.h>

#include <memory>
#include <vector>

#include "text_util.h"

namespace korvalen::data_export::internal {

void AppendVTimezone(std::string& out, std::string_view zone, time::Millis from) {
  const std::unique_ptr<icu::VTimeZone> vtimezone(icu::VTimeZone::createVTimeZoneByID(
      icu::UnicodeString::fromUTF8(icu::StringPiece(zone.data(), static_cast<int32_t>(zone.size())))));
  if (!vtimezone) return;
  icu::UnicodeString written;
  UErrorCode status = U_ZERO_ERROR;
  // 366 days reach back a full year even across a leap day.
  vtimezone->write(static_cast<UDate>(from - 366 * time::kDay), written, status);
  if (U_FAILURE(status)) return;
  std::string text;
  written.toUTF8String(text);
  // ICU writes content lines of its own; they are unfolded and written again through the one
  // folding rule.
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.starts_with("X-TZINFO")) continue;  // ICU's own note of its data
    if ((line.front() == ' ' || line.front() == '\t') && !lines.empty()) {
      // Only the one folding character is dropped; further leading blanks belong to the content.
      lines.back().append(line.substr(1));
    } else {
      lines.emplace_back(line);
    }
  }
  for (const std::string& line : lines) AppendFoldedLine(out, line);
}

}  // namespace korvalen::data_export::internal
