/*
 * Turns item rows into the JSON entries of the event list and the calendar grid. CollectEvents
 * splits events into JSON rows for time::ExpandEvents and facts worked out once per event; each
 * occurrence finds its facts by event_index, so ListEntries and GridEntries must get the very
 * EventSet their occurrences were expanded from. Both add task deadlines and birthdays taken
 * straight from the item rows, then sort. EventExpansions keeps the collected set and a few
 * expanded windows while the caller's generation number stays the same.
 */
#include "korvalen/events/event_entries.h"

#include <algorithm>
#include <tuple>

#include <unicode/unistr.h>

#include "korvalen/model/access_level.h"
#include "korvalen/time/calendar_entries.h"

namespace korvalen::events {
namespace {

using nlohmann::json;
using time::Millis;

// Drawn length of a timed event without an end; the list sends such an end as null.
constexpr Millis kUntimedGridLength = time::kHour;
constexpr Millis kTaskGridLength = 30 * time::kMinute;
constexpr int kListMonths = 24;
// A daily series has about 730 days in the list's 24 months, so this cap can end it before the
// window does.
constexpr std::size_t kListCap = 366;
constexpr std::size_t kListAllCap = 5000;

const json& DetailsOf(const model::ItemRow& row) {
  return row.details;
}

std::string TextOf(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An `ext` mark of any form but null or false.
bool IsExternal(const json& details) {
  // Even 0 or an empty object marks an event external, since a JSON number or object does not
  // equal a boolean.
  const auto it = details.find("ext");
  return it != details.end() && !it->is_null() && *it != false;
}

// Builds an object member by member: an initializer list would build every member twice, and
// lists and grids build tens of thousands of entries.
class Entry {
 public:
  template <class T>
  Entry& operator()(const char* key, T&& value) {
    object_.get_ref<json::object_t&>().emplace(key, std::forward<T>(value));
    return *this;
  }
  // Ends the builder's use: a moved-from json is null, and get_ref would throw on the next member.
  json Take() { return std::move(object_); }

 private:
  json object_ = json::object();
};

json Nullable(const std::optional<std::string>& text) {
  return text ? json(*text) : json();
}

json Nullable(const std::optional<Millis>& value) {
  return value ? json(*value) : json();
}

// Local midnight at the start of the device-local day of `instant`.
Millis StartOfLocalDay(Millis instant, const time::Zone& device) {
  return time::LocalMidnight(*time::ParseDay(time::LocalDay(instant, device)), device);
}

// Steps to the next calendar day before turning it into an instant, since a day with a clock
// change has 23 or 25 hours. In Berlin 28 March 2027 begins at 23:00Z and its next midnight is
// 22:00Z, 23 hours later. An instant that is itself a midnight gives the one a day later.
Millis NextLocalMidnight(Millis instant, const time::Zone& device) {
  const Millis day = *time::ParseDay(time::LocalDay(instant, device));
  return time::LocalMidnight(day + time::kDay, device);
}

// Case-folded text for "contains" searches in any script.
std::u16string Folded(const std::string& text) {
  // Needle and text must both pass through here to match. Full folding also maps ß to ss, so
  // "STRASSE" finds "Straße".
  icu::UnicodeString folded = icu::UnicodeString::fromUTF8(text).foldCase();
  return std::u16string(reinterpret_cast<const char16_t*>(folded.getBuffer()), folded.length());
}

struct Search {
  std::u16string needle;
  bool Matches(const std::string& title, const std::optional<std::string>& place) const {
    if (needle.empty()) return true;
    if (Folded(title).find(needle) != std::u16string::npos) return true;
    return place && Folded(*place).find(needle) != std::u16string::npos;
  }
};

// The moment an occurrence is over: the next local midnight after an all-day occurrence's last
// day; a timed one's end, or its start when it has none.
Millis EndedAt(const time::EventOccurrence& occurrence, bool all_day, const time::Zone& device) {
  // An all-day end lies in the last day itself, so a block of 6 and 7 January is over when the 8th
  // begins.
  if (all_day) return NextLocalMidnight(occurrence.end.value_or(occurrence.start), device);
  return occurrence.end.value_or(occurrence.start);
}

json TaskRowJson(const model::ItemRow& row) {
  return {{"id", row.id}, {"title", row.title.value_or("")}, {"details", row.details}};
}

// Each task deadline and birthday of `rows` from today up to `to`.
struct Deadline {
  time::DeadlineEntry entry;
  // Points into the caller's rows, which must outlive the result.
  const model::ItemRow* row;
};
std::vector<Deadline> Deadlines(std::span<const model::ItemRow> rows, Millis to,
                                const Viewpoint& at, time::DueSummaryCache& cache) {
  std::vector<Deadline> out;
  const Millis today = StartOfLocalDay(at.now, at.device);
  for (const model::ItemRow& row : rows) {
    std::vector<time::DeadlineEntry> entries;
    if (row.type == model::item_type::kTask) {
      entries = time::TaskDeadlines(TaskRowJson(row), to, at.now, at.device, cache);
    } else if (row.type == model::item_type::kContact && DetailsOf(row).contains("birthday")) {
      entries = time::BirthdayEntries(TaskRowJson(row), today, to, at.device);
    }
    for (time::DeadlineEntry& entry : entries) out.push_back({std::move(entry), &row});
  }
  return out;
}

// Only a missing level is replaced; an external row with a level of its own keeps it.
std::string LevelName(model::AccessLevel level, bool ext) {
  // Events of a subscription are read with a commenter's rights when no level is given.
  if (ext && level == model::AccessLevel::kNone) return "commenter";
  return std::string(model::ToString(level));
}

// An overdue task is listed under today, so a task's key takes `occ_date`: one made from `day`
// would change from one day to the next.
std::string DeadlineKey(const time::DeadlineEntry& entry) {
  if (entry.kind == "bday") return entry.item_id + "#" + entry.day;
  return entry.occ_date ? entry.item_id + "#" + *entry.occ_date : entry.item_id;
}

// The moment a deadline is shown at: its due, or today's start for one overdue.
Millis DeadlineMoment(const time::DeadlineEntry& entry, const Viewpoint& at) {
  return entry.overdue ? StartOfLocalDay(at.now, at.device) : entry.due;
}

}  // namespace

// Each event adds one element to `rows` and one to `facts`, in the same order, which keeps an
// occurrence's index good for both.
EventSet CollectEvents(std::span<const model::ItemRow> rows) {
  EventSet set;
  for (const model::ItemRow& row : rows) {
    if (row.type != model::item_type::kEvent) continue;
    const json& details = DetailsOf(row);
    EventFacts facts;
    facts.id = row.id;
    facts.version = row.version;
    facts.ext = IsExternal(details);
    facts.level = LevelName(row.my_level, facts.ext);
    facts.editable = !facts.ext && model::CanEdit(row.my_level);
    facts.cancelled = TextOf(details, "status") == "cancelled";
    // The json default makes value() hand back the member in whatever type it has, so the text
    // "true" reads as false instead of throwing.
    facts.all_day = details.value("is_all_day", json(false)) == true;
    // Parents of other types are passed over; an event without a folder keeps an empty list, which
    // HiddenByCalendars treats as its own case.
    for (const model::ParentRef& parent : row.parents) {
      if (parent.type == model::item_type::kEventFolder) facts.calendars.push_back(parent.id);
    }
    const std::string zone = TextOf(details, "timezone");
    // Unset for an all-day event and for a missing or unknown zone, which later gives a shift of 0
    // and a null zoneTime.
    if (!facts.all_day && time::IsValidZone(zone)) facts.zone = zone;
    set.rows.push_back({{"id", row.id}, {"title", row.title.value_or("")}, {"details", details}});
    set.facts.push_back(std::move(facts));
  }
  return set;
}

bool HiddenByCalendars(const std::vector<std::string>& calendars,
                       const std::set<std::string>& off) {
  if (off.empty()) return false;
  // all_of is true for an empty list, so without this line an event in no calendar would vanish as
  // soon as any calendar was off. "none" is the switch for such events.
  if (calendars.empty()) return off.contains("none");
  // One calendar still on is enough: an event in A and B shows with A off and hides with both off.
  return std::all_of(calendars.begin(), calendars.end(),
                     [&](const std::string& id) { return off.contains(id); });
}

// Rows are not compared, so the generation must change whenever they do. The reference is to a
// member that a call with another generation, or with 0, overwrites.
const EventSet& EventExpansions::Events(std::uint64_t generation,
                                        std::span<const model::ItemRow> rows) {
  if (generation == 0 || generation != events_generation_) {
    events_ = CollectEvents(rows);
    events_generation_ = generation;
  }
  return events_;
}

std::shared_ptr<const std::vector<time::EventOccurrence>> EventExpansions::Expand(
    std::uint64_t generation, const EventSet& events, Millis from, Millis to,
    const time::ExpandOptions& options, const time::Zone& device) {
  const auto expand = [&] {
    return std::make_shared<const std::vector<time::EventOccurrence>>(
        time::ExpandEvents(events.rows, from, to, options, device));
  };
  if (generation == 0) return expand();
  if (generation != generation_) {
    generation_ = generation;
    entries_.clear();
  }
  // Entry is the class's own record here, not the JSON builder above. The device zone belongs to
  // the key because all-day occurrences begin at its midnights.
  for (const Entry& e : entries_) {
    if (e.from == from && e.to == to && e.cap == options.cap_per_event &&
        e.with_cancelled == options.with_cancelled && e.device_zone == device.name()) {
      return e.occurrences;
    }
  }
  // A few windows are enough: the list, the grid's range and a day under the month grid.
  constexpr std::size_t kKept = 8;
  // Drops the window added first, not the one unused longest, since a hit does not move it. A
  // caller still holding the shared pointer keeps its occurrences.
  if (entries_.size() == kKept) entries_.erase(entries_.begin());
  entries_.push_back({from, to, options.cap_per_event, options.with_cancelled, device.name(),
                      expand()});
  return entries_.back().occurrences;
}

ListWindow ListWindowOf(const EventSet& events, bool all, const Viewpoint& at) {
  // Begins at today's midnight, not at now, so events that ended earlier today are still expanded;
  // ListEntries drops them unless `all` is set.
  ListWindow window{StartOfLocalDay(at.now, at.device), time::AddMonthsClamped(at.now, kListMonths)};
  if (!all) return window;
  for (const json& row : events.rows) {
    const json& details = row["details"];
    std::optional<Millis> start;
    if (const auto day = time::ParseDay(TextOf(details, "start_date"))) {
      start = time::LocalMidnight(*day, at.device);
    } else {
      start = time::ParseInstant(TextOf(details, "starts_at"));
    }
    // Only the beginning moves, and only backwards: the end stays 24 months after now.
    if (start) window.from = std::min(window.from, *start);
  }
  return window;
}

time::ExpandOptions ListExpandOptions(bool all) {
  time::ExpandOptions options;
  options.cap_per_event = all ? kListAllCap : kListCap;
  // Cancelled occurrences of a series are asked for only when everything is listed; the grid asks
  // for them in any case and marks them.
  options.with_cancelled = all;
  return options;
}

time::ExpandOptions GridExpandOptions() {
  time::ExpandOptions options;
  options.cap_per_event = kListCap;
  options.with_cancelled = true;
  return options;
}

// Compares the occurrence's start with now: 09:00 in Berlin is 03:00 in New York on 1 March 2027
// and 04:00 on 14 March, which gives 60. An event without a zone has nothing to compare.
int ShiftMinutes(const std::optional<std::string>& zone, Millis start, const Viewpoint& at) {
  if (!zone) return 0;
  return time::OffsetShiftMinutes(time::Zone::Find(*zone), at.viewer, at.device, start, at.now);
}

// The wall clock is an instant that reads as the zone's local time, so characters 11 to 15 of
// "2027-03-01T09:00:00.000Z" are the "09:00" wanted.
std::string ZoneTime(const std::string& zone, Millis instant) {
  return time::FormatInstant(time::ZoneWallClock(zone, instant)).substr(11, 5);
}

json ListEntries(const EventSet& events, const std::vector<time::EventOccurrence>& occurrences,
                 std::span<const model::ItemRow> rows, const ListRequest& request,
                 const ListWindow& window, const Viewpoint& at, time::DueSummaryCache& cache) {
  struct Placed {
    Millis moment;
    int rank;  // deadlines and birthdays before events at an equal moment
    json entry;
  };
  std::vector<Placed> placed;
  placed.reserve(occurrences.size());
  const Search search{Folded(request.search)};

  for (const time::EventOccurrence& occ : occurrences) {
    const EventFacts& facts = events.facts[occ.event_index];
    if (HiddenByCalendars(facts.calendars, request.calendars_off)) continue;
    // An event ending exactly now is still listed; the grid already counts it as past.
    if (!request.all && EndedAt(occ, facts.all_day, at.device) < at.now) continue;
    if (!search.Matches(occ.title, occ.location_text)) continue;
    const bool timed_mark = facts.zone.has_value();
    placed.push_back({occ.start, 1,
                      Entry()("kind", "event")("id", occ.event_id)("occKey", occ.occ_key)(
                          "title", occ.title)("start", occ.start)("end", Nullable(occ.end))(
                          "allDay", facts.all_day)("day", time::LocalDay(occ.start, at.device))(
                          "recurring", occ.recurring)("cancelled", occ.cancelled || facts.cancelled)(
                          "ext", facts.ext)("level", facts.level)("editable", facts.editable)(
                          "location", Nullable(occ.location_text))("calendars", facts.calendars)(
                          "version", facts.version)("shift", ShiftMinutes(facts.zone, occ.start, at))(
                          "zoneTime",
                          timed_mark ? json(ZoneTime(*facts.zone, occ.start)) : json())(
                          "zone", Nullable(facts.zone))
                          .Take()});
  }

  // Calendars that are off hide events only; deadlines and birthdays pass through the search
  // alone.
  for (Deadline& d : Deadlines(rows, window.to, at, cache)) {
    const time::DeadlineEntry& e = d.entry;
    if (!search.Matches(e.title, std::nullopt)) continue;
    const bool task = e.kind == "task";
    const bool ext = IsExternal(DetailsOf(*d.row));
    placed.push_back(
        {DeadlineMoment(e, at), 0,
         Entry()("kind", e.kind)("id", e.item_id)("occKey", DeadlineKey(e))("title", e.title)(
             "start", DeadlineMoment(e, at))("end", nullptr)("allDay", !e.timed)("day", e.day)(
             "recurring", e.occ_date.has_value())("cancelled", false)("ext", ext)(
             "level", LevelName(d.row->my_level, ext))(
             "editable", task && !ext && model::CanEdit(d.row->my_level))("location", nullptr)(
             "calendars", json::array())("version", d.row->version)("shift", 0)(
             "zoneTime", nullptr)("zone", nullptr)("overdue", e.overdue)("timed", e.timed)(
             "missed", e.missed)("occDate", Nullable(e.occ_date))(
             "status", task ? json(e.status) : json())(
             "priority", task ? json(e.priority) : json())("due", e.due)(
             "age", e.age ? json(*e.age) : json())
             .Take()});
  }

  // A task due at 08:00Z precedes an event starting then. Stable, so entries equal in both keep
  // the order of their input.
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    return std::tie(a.moment, a.rank) < std::tie(b.moment, b.rank);
  });
  json entries = json::array();
  entries.get_ref<json::array_t&>().reserve(placed.size());
  for (Placed& p : placed) entries.push_back(std::move(p.entry));
  return {{"entries", std::move(entries)}, {"horizon", time::ListHorizon(at.now, at.device)}};
}

json GridEntries(const EventSet& events, const std::vector<time::EventOccurrence>& occurrences,
                 std::span<const model::ItemRow> rows, const std::set<std::string>& calendars_off,
                 Millis from, Millis to, const Viewpoint& at, time::DueSummaryCache& cache) {
  struct Drawn {
    int order;
    Millis start, end;
    bool all_day;
    std::string title;
    json entry;
  };
  std::vector<Drawn> drawn;
  for (const time::EventOccurrence& occ : occurrences) {
    const EventFacts& facts = events.facts[occ.event_index];
    if (HiddenByCalendars(facts.calendars, calendars_off)) continue;
    // `past` is judged by this drawn end: an event at 07:00Z without an end is past from 08:00Z.
    const Millis end = facts.all_day ? NextLocalMidnight(occ.end.value_or(occ.start), at.device)
                                     : occ.end.value_or(occ.start + kUntimedGridLength);
    drawn.push_back(
        {1, occ.start, end, facts.all_day, occ.title,
         Entry()("id", occ.event_id)("occKey", occ.occ_key)("title", occ.title)(
             "start", occ.start)("end", end)("allDay", facts.all_day)("recurring", occ.recurring)(
             "cancelled", occ.cancelled || facts.cancelled)("past", end <= at.now)("task", false)(
             "bday", false)("overdue", false)("level", facts.level)("editable", facts.editable)(
             "ext", facts.ext)("order", 1)
             .Take()});
  }
  for (Deadline& d : Deadlines(rows, to, at, cache)) {
    const time::DeadlineEntry& e = d.entry;
    const bool task = e.kind == "task";
    // Overdue tasks, tasks without a time and birthdays fill the whole of `day` instead.
    const bool block = task && e.timed && !e.overdue;
    const Millis start =
        block ? e.due : time::LocalMidnight(*time::ParseDay(e.day), at.device);
    const Millis end = block ? e.due + kTaskGridLength : NextLocalMidnight(start, at.device);
    // Deadlines knows only the end of the range, so entries before it are dropped here; one that
    // just touches an edge stays.
    if (start > to || end < from) continue;
    const bool ext = IsExternal(DetailsOf(*d.row));
    Entry entry;
    entry("id", e.item_id)("occKey", DeadlineKey(e))("title", e.title)("start", start)(
        "end", end)("allDay", !block)("recurring", e.occ_date.has_value())("cancelled", false)(
        "past", end <= at.now)("task", task)("bday", !task)("overdue", e.overdue)(
        "level", LevelName(d.row->my_level, ext))(
        "editable", task && !ext && model::CanEdit(d.row->my_level))("ext", ext)("order", 0);
    if (task) entry("priority", e.priority);
    drawn.push_back({0, start, end, !block, e.title, entry.Take()});
  }
  // Lengths are compared with a and b swapped, which puts the longer first; !all_day puts all-day
  // first because false sorts before true. cref spares copying both titles in each comparison.
  std::stable_sort(drawn.begin(), drawn.end(), [](const Drawn& a, const Drawn& b) {
    // Deadlines first, then by start, the longer first, all-day first, then by title.
    return std::make_tuple(a.order, a.start, b.end - b.start, !a.all_day, std::cref(a.title)) <
           std::make_tuple(b.order, b.start, a.end - a.start, !b.all_day, std::cref(b.title));
  });
  json entries = json::array();
  entries.get_ref<json::array_t&>().reserve(drawn.size());
  for (Drawn& d : drawn) entries.push_back(std::move(d.entry));
  return {{"entries", std::move(entries)}};
}

}  // namespace korvalen::events
