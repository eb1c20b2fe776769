// What the events section shows: the list's entries (occurrences, task deadlines and birthdays
// merged in one order) and the calendar grid's entries, built from the rows of a listing. The
// expansions behind them are kept per data generation and window, so a grid drawn again over
// unchanged data expands nothing.
// REQUIRES: one thread at a time per EventExpansions (the engine loop).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvalen/model/item_row.h"
#include "korvalen/time/due_summary.h"
#include "korvalen/time/event_expansion.h"
#include "korvalen/time/instant.h"
#include "korvalen/time/zone.h"

namespace korvalen::events {

// Who looks and when: the device's zone reads days, the viewer's zone (`time.zone`) compares
// clocks.
struct Viewpoint {
  time::Millis now = 0;
  time::Zone device = time::Zone::Utc();
  time::Zone viewer = time::Zone::Utc();
};

// What one listed event is, apart from its occurrences.
struct EventFacts {
  std::string id;
  std::int64_t version = 1;
  std::string level;  // the viewer's access level name
  bool ext = false;   // from a subscribed calendar: read-only
  bool editable = false;
  bool cancelled = false;  // the event's own status
  bool all_day = false;
  std::vector<std::string> calendars;  // ids of its parents of type event_folder
  std::optional<std::string> zone;     // a valid zone of a timed event
};

// The events of one listing, ready to expand: the rows as the expansion reads them and the
// facts of each, in the same order.
struct EventSet {
  nlohmann::json rows = nlohmann::json::array();  // [{id, title, details}]
  std::vector<EventFacts> facts;
};

// The events among `rows` (other types are skipped).
EventSet CollectEvents(std::span<const model::ItemRow> rows);

// True when an event with `calendars` is hidden by `off` (calendar ids, and "none" for events in
// no calendar): every one of its calendars is switched off.
bool HiddenByCalendars(const std::vector<std::string>& calendars,
                       const std::set<std::string>& off);

// The events and expansions of one listing of the events section (one query), kept while its data
// generation is the latest.
class EventExpansions {
 public:
  // The events among `rows` (CollectEvents). Rows of one generation must be the same rows: the
  // events are collected again only for a new generation (always for generation 0).
  const EventSet& Events(std::uint64_t generation, std::span<const model::ItemRow> rows);

  // The occurrences of `events` over [from, to]. `generation` names the data `events` came
  // from; a request repeated with the same generation, window and options is answered from
  // memory, and generation 0 is never kept. `events` must outlive the call only.
  std::shared_ptr<const std::vector<time::EventOccurrence>> Expand(
      std::uint64_t generation, const EventSet& events, time::Millis from, time::Millis to,
      const time::ExpandOptions& options, const time::Zone& device);

 private:
  struct Entry {
    time::Millis from, to;
    std::size_t cap;
    bool with_cancelled;
    std::string device_zone;
    std::shared_ptr<const std::vector<time::EventOccurrence>> occurrences;
  };
  std::uint64_t generation_ = 0;
  std::vector<Entry> entries_;  // of generation_, the most recent last
  std::uint64_t events_generation_ = 0;
  EventSet events_;
};

// The events list's request.
struct ListRequest {
  bool all = false;    // ended occurrences too, and cancelled ones
  std::string search;  // kept when the title or place contains it (any case); empty keeps all
  std::set<std::string> calendars_off;
};

// The list's window: [local start of today — with `all`, the earliest event start —, now + 2
// years].
struct ListWindow {
  time::Millis from = 0;
  time::Millis to = 0;
};
ListWindow ListWindowOf(const EventSet& events, bool all, const Viewpoint& at);
// The list expands 366 occurrences per event without cancelled ones; with `all` 5000 with them.
time::ExpandOptions ListExpandOptions(bool all);
// The grid expands 366 occurrences per event, cancelled ones included (drawn struck out).
time::ExpandOptions GridExpandOptions();

// {entries, horizon}: the occurrences in the window (ended ones only with `all`), the open tasks'
// deadlines and the birthdays from today on, by moment, a task or birthday before an event at an
// equal moment. `rows` are the listing's rows (tasks and contacts are read from them),
// `occurrences` the expansion of `events`.
nlohmann::json ListEntries(const EventSet& events,
                           const std::vector<time::EventOccurrence>& occurrences,
                           std::span<const model::ItemRow> rows, const ListRequest& request,
                           const ListWindow& window, const Viewpoint& at,
                           time::DueSummaryCache& cache);

// {entries}: what the grid draws over [from, to], ordered deadlines and birthdays first, then by
// start, longer first, all-day first, title. An all-day entry ends at the next local midnight
// after its last day, a timed one at its end or an hour after its start, a timed task that is
// not overdue 30 minutes after its due.
nlohmann::json GridEntries(const EventSet& events,
                           const std::vector<time::EventOccurrence>& occurrences,
                           std::span<const model::ItemRow> rows,
                           const std::set<std::string>& calendars_off, time::Millis from,
                           time::Millis to, const Viewpoint& at, time::DueSummaryCache& cache);

// The clock-change mark of a timed occurrence starting at `start` of an event in `zone`: the
// minutes by which the difference between the event's and the viewer's clocks changes from now
// to then (0: no mark).
int ShiftMinutes(const std::optional<std::string>& zone, time::Millis start, const Viewpoint& at);

// "HH:MM" of `instant` on the wall clock of `zone`.
std::string ZoneTime(const std::string& zone, time::Millis instant);

}  // namespace korvalen::events
