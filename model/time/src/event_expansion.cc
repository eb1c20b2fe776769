/*
 * Turns stored events into the occurrences that touch a time window. For each row, ExpandEvents
 * gathers an EventContext with the exceptions indexed by day, skips the event if EventSpan finds
 * no start, and hands its rules to EmitRepeating; an event without rules, or whose first rule
 * cannot be evaluated, goes to EmitSingle instead. Rules are evaluated on floating values, meaning
 * wall-clock time or calendar days without a zone, and SeriesFrame converts to and from real
 * instants. This keeps a 09:00 meeting at 09:00 when its zone changes its offset. Exceptions are
 * applied last, to each planned occurrence.
 */
#include "korvalen/time/event_expansion.h"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "json_fields.h"
#include "korvalen/time/event_rules.h"
#include "korvalen/time/rrule.h"

namespace korvalen::time {
namespace {

using internal::Text;
using nlohmann::json;

// Exceptions of one event by day.
using ExceptionIndex = std::map<std::string, const json*, std::less<>>;

// How a series maps instants to the floating values its rules are evaluated on, and back.
class SeriesFrame {
 public:
  SeriesFrame(bool all_day, const Zone& zone, const Zone& device)
      : all_day_(all_day), zone_(zone), device_(device) {}

  // An all-day series uses the device's calendar, and any instant within a day collapses to that
  // day. A timed one uses the event's own zone: 2026-03-29T07:00Z becomes 09:00 for Berlin. With
  // an unknown zone the instant passes through, so the series repeats on UTC time.
  Millis ToFloating(Millis instant) const {
    if (all_day_) return StartOfUtcDay(device_.WallClock(instant));
    return zone_.valid() ? zone_.WallClock(instant) : instant;
  }
  // The way back depends on the date: 09:00 in Berlin is 08:00Z on 28 March 2026 and 07:00Z on the
  // 29th, after the change to summer time. All-day values become the device's local midnight.
  Millis ToInstant(Millis floating) const {
    if (all_day_) return LocalMidnight(StartOfUtcDay(floating), device_);
    return zone_.valid() ? zone_.WallToInstant(floating) : floating;
  }

 private:
  bool all_day_;
  Zone zone_;
  Zone device_;
};

// An absent text gives no day, which lets EmitRepeating skip a rule without a start.
std::optional<Millis> DayOf(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return internal::DayPrefix(*text);
}

std::optional<Millis> InstantOf(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return ParseInstant(*text);
}

// Lives for one pass of the loop in ExpandEvents. It holds a reference to the details, and the
// index points into the details and the listed exceptions, so it must not outlive any of them.
struct EventContext {
  const json& details;
  std::size_t index;
  std::string id;
  std::string title;
  bool all_day;
  Zone zone;
  ExceptionIndex exceptions;
};

// Own exceptions go in first and listed ones after, so a listed row replaces the event's own for
// the same day. Within one list the last row of a day wins. The index stores pointers, not copies.
ExceptionIndex IndexExceptions(const json& details, const std::string& event_id,
                               std::string_view zone, const json* listed) {
  ExceptionIndex index;
  if (const json* own = internal::Array(details, "exceptions")) {
    for (const json& exception : *own) index[ExceptionDay(exception, zone)] = &exception;
  }
  if (listed != nullptr && listed->is_array()) {
    for (const json& exception : *listed) {
      // The listed rows may cover many events, so those of other events are passed over.
      if (Text(exception, "itemId", "item_id") == event_id) {
        index[ExceptionDay(exception, zone)] = &exception;
      }
    }
  }
  // Rows that tell no day all land under the empty key. Removing it also keeps size() right, which
  // EmitRepeating uses as its slack.
  index.erase("");
  return index;
}

// The event's own start and end as instants (all-day days at the device's midnight).
struct Span {
  Millis start = 0;
  std::optional<Millis> end;
  Millis last_moment = 0;  // inclusive end used for window tests
};

// Returns nothing when the event has no start of its own; ExpandEvents then leaves the event out,
// even if it has rules.
std::optional<Span> EventSpan(const EventContext& event, const Zone& device) {
  Span span;
  if (event.all_day) {
    const auto start_day = internal::DayPrefix(Text(event.details, "start_date"));
    if (!start_day) return std::nullopt;
    const auto end_day = internal::DayPrefix(Text(event.details, "end_date"));
    span.start = LocalMidnight(*start_day, device);
    // The end is the midnight that begins the last day, so the last day itself still has to be
    // added for the window test.
    if (end_day) span.end = LocalMidnight(*end_day, device);
    // Runs to one millisecond before the midnight after the last day. For 4 to 6 December in
    // Berlin that is 22:59:59.999Z on the 6th. Taking the next day's local midnight, not adding 24
    // hours to an instant, keeps this right on days of 23 or 25 hours.
    span.last_moment = LocalMidnight(end_day.value_or(*start_day) + kDay, device) - 1;
    return span;
  }
  const auto start = internal::InstantField(event.details, "starts_at");
  if (!start) return std::nullopt;
  span.start = *start;
  span.end = internal::InstantField(event.details, "ends_at");
  span.last_moment = span.end.value_or(*start);
  return span;
}

void EmitSingle(const EventContext& event, const Span& span, Millis from, Millis to,
                const Zone& device, std::vector<EventOccurrence>& out) {
  // Both ends of the window are inclusive: an event that starts exactly at its end or finishes
  // exactly at its start is kept.
  if (span.start > to || span.last_moment < from) return;
  EventOccurrence occurrence;
  occurrence.event_index = event.index;
  occurrence.event_id = event.id;
  // The plain id without a "#" part tells a single event from an occurrence of a series.
  // Exceptions are not consulted here.
  occurrence.occ_key = event.id;
  occurrence.day =
      event.all_day
          ? LocalDay(span.start, device)
          : FormatDay((event.zone.valid() ? event.zone : Zone::Utc()).WallClock(span.start));
  occurrence.title = event.title;
  occurrence.start = span.start;
  occurrence.end = span.end;
  const std::string_view location = Text(event.details, "location_text");
  if (!location.empty()) occurrence.location_text = std::string(location);
  out.push_back(std::move(occurrence));
}

// Turns empty text into no value, so that a blank location falls through to the next source.
std::optional<std::string> NonEmpty(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// Expands one event's rules; returns false when its first rule could not be evaluated.
bool EmitRepeating(const EventContext& event, const std::vector<EventRule>& rules, Millis from,
                   Millis to, const ExpandOptions& options, const Zone& device,
                   std::vector<EventOccurrence>& out) {
  const SeriesFrame frame(event.all_day, event.zone, device);
  // Shared by all rules of the event, so a split series yields no more than an unsplit one.
  std::size_t budget = options.cap_per_event;
  bool first_evaluated = true;
  for (std::size_t r = 0; r < rules.size() && budget > 0; ++r) {
    const EventRule& rule = rules[r];
    const auto governs_from = ParseDay(rule.from_day);
    // A rule governs until the next one's first day, which requires the rules to be in order of
    // from_day.
    const std::optional<Millis> governs_until =
        r + 1 < rules.size() ? ParseDay(rules[r + 1].from_day) : std::nullopt;

    // First occurrence (floating) and length of the rule's occurrences.
    Millis first = 0;
    Millis length = 0;    // timed: milliseconds
    int length_days = 0;  // all-day: calendar days
    if (event.all_day) {
      const auto start_day = DayOf(rule.start_date);
      // Skipping a rule for want of a start leaves first_evaluated true, so this alone does not
      // turn the event into a single one.
      if (!start_day) continue;
      first = *start_day;
      if (const auto end_day = DayOf(rule.end_date)) {
        // Counted in days, so 30 to 31 December gives 1. An end before the start counts as 0.
        length_days = static_cast<int>(std::max<std::int64_t>(0, (*end_day - *start_day) / kDay));
      }
    } else {
      const auto start = InstantOf(rule.starts_at);
      if (!start) continue;
      first = frame.ToFloating(*start);
      // Elapsed time, so an hour stays an hour across a change of offset. An end before the start
      // counts as 0.
      if (const auto end = InstantOf(rule.ends_at)) length = std::max<Millis>(0, *end - *start);
    }

    // Occurrences that began before the window but last into it are found too.
    Millis window_from = frame.ToFloating(from) - (event.all_day ? length_days * kDay : length);
    Millis window_to = frame.ToFloating(to);
    if (governs_from) window_from = std::max(window_from, *governs_from);
    // The window is inclusive, so one millisecond is taken off: with a next rule from 10 December,
    // this one stops at the last millisecond of the 9th.
    if (governs_until) window_to = std::min(window_to, *governs_until - 1);
    // Cancelled occurrences are dropped after evaluation and would use up results. With a budget
    // of 3 and 2 exceptions, 5 results are requested, so 3 remain even if both are cancelled.
    const std::size_t slack = options.with_cancelled ? 0 : event.exceptions.size();
    const auto results = EvaluateRule(rule.rrule, first, window_from, window_to, budget + slack);
    if (!results) {
      // Only the first rule decides whether the event falls back to a single one. A later rule
      // that fails is left out and the others stand.
      if (r == 0) first_evaluated = false;
      continue;
    }
    for (const Millis result : *results) {
      // The slack can bring in more results than the budget allows.
      if (budget == 0) break;
      EventOccurrence occurrence;
      // The day of the planned start in the series' own frame, which is also the key of the
      // exception index.
      occurrence.day = FormatDay(result);
      const Millis planned = frame.ToInstant(result);
      // An all-day end is counted in calendar days and converted separately, so it falls on a
      // local midnight whatever the offset does in between. A zero length means no end.
      const std::optional<Millis> planned_end =
          event.all_day ? (length_days > 0 ? std::optional<Millis>(frame.ToInstant(
                                                 StartOfUtcDay(result) + length_days * kDay))
                                           : std::nullopt)
                        : (length > 0 ? std::optional<Millis>(planned + length) : std::nullopt);
      // The window was cut on wall-clock values, which can differ from elapsed time around a
      // change of offset, so the end is checked again on real instants.
      if (!event.all_day && planned_end.value_or(planned) < from) continue;

      const auto found = event.exceptions.find(occurrence.day);
      const json* exception = found != event.exceptions.end() ? found->second : nullptr;
      occurrence.cancelled = exception != nullptr && internal::Flag(*exception, "cancelled");
      // Skipped before the budget is charged, which is what the slack above allows for.
      if (occurrence.cancelled && !options.with_cancelled) continue;

      occurrence.event_index = event.index;
      occurrence.event_id = event.id;
      // Built from the planned start, so the key stays the same when an exception moves the
      // occurrence.
      occurrence.occ_key =
          event.id + "#" + (event.all_day ? occurrence.day : FormatInstant(planned));
      occurrence.recurring = true;
      // The rule implied by the event's fields has an empty id and leaves rule_id unset.
      if (!rule.id.empty()) occurrence.rule_id = rule.id;
      occurrence.start = planned;
      occurrence.end = planned_end;
      if (exception != nullptr) {
        // A moved occurrence: its own start, and its own end or none.
        std::optional<Millis> moved_start = internal::InstantField(*exception, "startsAt");
        if (!moved_start) moved_start = internal::InstantField(*exception, "starts_at");
        std::optional<Millis> moved_end = internal::InstantField(*exception, "endsAt");
        if (!moved_end) moved_end = internal::InstantField(*exception, "ends_at");
        // An all-day occurrence can also be moved by date; its days then begin at the device's
        // midnight.
        if (event.all_day && !moved_start) {
          if (const auto day = internal::DayPrefix(Text(*exception, "startDate", "start_date"))) {
            moved_start = LocalMidnight(*day, device);
            const auto end_day = internal::DayPrefix(Text(*exception, "endDate", "end_date"));
            moved_end =
                end_day ? std::optional<Millis>(LocalMidnight(*end_day, device)) : std::nullopt;
          }
        }
        // A move replaces start and end together. Without an end of its own the moved occurrence
        // has none, and an end without a start changes nothing.
        if (moved_start) {
          occurrence.start = *moved_start;
          occurrence.end = moved_end;
        }
      }
      const std::string_view own_title =
          exception != nullptr ? Text(*exception, "title") : std::string_view();
      occurrence.title = own_title.empty() ? event.title : std::string(own_title);
      occurrence.location_text = exception != nullptr
                                     ? NonEmpty(Text(*exception, "locationText", "location_text"))
                                     : std::nullopt;
      // The location comes from the exception, then the rule, then the event, whichever has one
      // first.
      if (!occurrence.location_text) occurrence.location_text = rule.location_text;
      if (!occurrence.location_text) {
        occurrence.location_text = NonEmpty(Text(event.details, "location_text"));
      }
      out.push_back(std::move(occurrence));
      --budget;
    }
  }
  return first_evaluated;
}

}  // namespace

// The result is grouped by event in input order and is not sorted by time across events. The cap
// in the options applies to each event separately.
std::vector<EventOccurrence> ExpandEvents(const json& events, Millis from, Millis to,
                                          const ExpandOptions& options, const Zone& device) {
  std::vector<EventOccurrence> out;
  if (!events.is_array()) return out;
  // Static because EventContext keeps a reference to the details. A row without a details object
  // reads as empty, has no start and is skipped.
  static const json kEmpty = json::object();
  for (std::size_t i = 0; i < events.size(); ++i) {
    const json& row = events[i];
    const auto details_it = row.is_object() ? row.find("details") : row.end();
    const json& details = row.is_object() && details_it != row.end() && details_it->is_object()
                              ? *details_it
                              : kEmpty;
    const std::string id(Text(row, "id"));
    const std::string_view zone_name = Text(details, "timezone");
    EventContext event{details,
                       i,
                       id,
                       std::string(Text(row, "title")),
                       internal::Flag(details, "is_all_day"),
                       Zone::Find(zone_name),
                       IndexExceptions(details, id, zone_name, options.exceptions)};
    const auto span = EventSpan(event, device);
    if (!span) continue;
    const std::vector<EventRule> rules = EffectiveRules(details);
    // EmitSingle also takes over when the first rule cannot be evaluated, so an event with a
    // broken rule still shows at its own start.
    if (rules.empty() || !EmitRepeating(event, rules, from, to, options, device, out)) {
      EmitSingle(event, *span, from, to, device, out);
    }
  }
  return out;
}

}  // namespace korvalen::time
