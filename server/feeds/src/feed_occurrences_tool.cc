// Tests only: reads a calendar file with the feed reader, expands its events with the events
// code over a window and prints the occurrences as JSON, for the cross-check against an
// independent iCalendar reader.
//
// Usage: korvalen_feed_occurrences <file.ics> <from> <to>   (instants in ISO form)
// Prints [{uid, start, end, title, location}]: all-day occurrences as their first and last day,
// timed ones as UTC instants (a moment without an end ends where it starts); cancelled ones are
// left out.
#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "korvalen/server/feeds/ical_parse.h"
#include "korvalen/time/event_expansion.h"
#include "korvalen/time/instant.h"

namespace {

using korvalen::time::FormatDay;
using korvalen::time::FormatInstant;
using nlohmann::json;

int Run(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: korvalen_feed_occurrences <file.ics> <from> <to>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const auto parsed = korvalen::server::feeds::ParseCalendar(bytes.str());
  const auto from = korvalen::time::ParseInstant(argv[2]);
  const auto to = korvalen::time::ParseInstant(argv[3]);
  if (!parsed.ok() || !from || !to) {
    std::cerr << "cannot read: " << parsed.status().message() << "\n";
    return 1;
  }
  json rows = json::array();
  for (const auto& event : parsed->events) {
    rows.push_back({{"id", event.uid}, {"title", event.title}, {"details", event.details}});
  }
  korvalen::time::ExpandOptions options;
  options.cap_per_event = 5000;
  json out = json::array();
  for (const auto& occurrence : korvalen::time::ExpandEvents(
           rows, *from, *to, options, korvalen::time::Zone::Utc())) {
    const json& details = rows[occurrence.event_index]["details"];
    if (details["status"] == "cancelled") continue;
    const bool all_day = details["is_all_day"];
    const korvalen::time::Millis end = occurrence.end.value_or(occurrence.start);
    out.push_back({{"uid", occurrence.event_id},
                   {"start", all_day ? FormatDay(occurrence.start) : FormatInstant(occurrence.start)},
                   {"end", all_day ? FormatDay(end) : FormatInstant(end)},
                   {"title", occurrence.title},
                   {"location", occurrence.location_text ? json(*occurrence.location_text)
                                                         : json(nullptr)}});
  }
  std::cout << out.dump(1) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return Run(argc, argv);
}
