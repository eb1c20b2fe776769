#include "korvalen/server/feeds/ical_parse.h"

namespace korvalen::server::feeds {

Result<ParsedCalendar> ParseCalendar(std::string_view) {
  return Status("FEED", "parse");
}

}  // namespace korvalen::server::feeds
