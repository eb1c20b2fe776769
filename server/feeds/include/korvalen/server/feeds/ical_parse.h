// Reading a subscribed calendar: an iCalendar text from the outside world becomes one event per
// UID in the details the events code stores. Every size is bounded before anything big is built.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvalen/model/status.h"

namespace korvalen::server::feeds {

// The most events (distinct UIDs) one calendar may hold.
inline constexpr std::size_t kMaxFeedEvents = 5000;

struct ParsedEvent {
  std::string uid;
  std::string title;
  nlohmann::json details;  // EventDetails in the Backend's spelling: is_all_day, start_date,
                           // end_date (inclusive: a DATE DTEND minus one day), starts_at, ends_at,
                           // timezone (IANA; Windows names mapped through ICU; floating times in
                           // X-WR-TIMEZONE, else UTC), rrule (DAILY..YEARLY only, else dropped and
                           // the event kept once), exceptions (EXDATE → cancelled, RECURRENCE-ID →
                           // moved/retitled, Backend spelling with `day`), location_text (≤ 500),
                           // description (plain text, ≤ 10 000), status, ext: true
};

struct ParsedCalendar {
  std::optional<std::string> name;   // X-WR-CALNAME
  std::vector<ParsedEvent> events;   // one per UID, in input order
};

// Errors (Status code "FEED", message = the code): not_ical, parse, empty, too_many_events (> 5000).
Result<ParsedCalendar> ParseCalendar(std::string_view text);

}  // namespace korvalen::server::feeds
