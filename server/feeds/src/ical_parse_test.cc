// The iCalendar reader over small calendars as publishers write them: zones, floating times,
// durations, exceptions, all-day ends, texts from outside, and bodies that are not calendars.
#include "korvalen/server/feeds/ical_parse.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace korvalen::server::feeds {
namespace {

using nlohmann::json;

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(KORVALEN_FEEDS_TESTDATA) + "/" + name, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

const ParsedEvent* Find(const ParsedCalendar& calendar, std::string_view uid) {
  for (const ParsedEvent& event : calendar.events) {
    if (event.uid == uid) return &event;
  }
  return nullptr;
}

// `count` events, each with an alarm that carries a UID of its own (which is not an event's).
std::string Events(std::size_t count, std::string_view end = "END:VCALENDAR\r\n") {
  std::string body = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
  for (std::size_t i = 0; i < count; ++i) {
    body += "BEGIN:VEVENT\r\nUID:e" + std::to_string(i) +
            "\r\nDTSTART:20260101T100000Z\r\nSUMMARY:x\r\nBEGIN:VALARM\r\nUID:a" +
            std::to_string(i) + "\r\nACTION:DISPLAY\r\nTRIGGER:-PT5M\r\nEND:VALARM\r\nEND:VEVENT\r\n";
  }
  return body + std::string(end);
}

TEST(IcalParseTest, BodiesThatAreNotUsableCalendarsFail) {
  const struct {
    std::string name;
    std::string body;
    std::string error;
  } kCases[] = {
      {"nothing", "", "empty"},
      {"white space", " \r\n\t", "empty"},
      {"a sign-in page", Fixture("sign_in_page.html"), "not_ical"},
      {"a vCard", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nEND:VCARD\r\n", "not_ical"},
      {"cut off", Fixture("truncated.ics"), "parse"},
      {"cut off after whole events", Events(2, ""), "parse"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto parsed = ParseCalendar(c.body);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.status(), Status("FEED", c.error));
  }
}

TEST(IcalParseTest, MoreThanFiveThousandEventsFailBeforeParsing) {
  const auto most = ParseCalendar(Events(kMaxFeedEvents));
  ASSERT_TRUE(most.ok());
  EXPECT_EQ(most->events.size(), kMaxFeedEvents);

  EXPECT_EQ(ParseCalendar(Events(kMaxFeedEvents + 1)).status(), Status("FEED", "too_many_events"));
  // The count comes before libical builds anything: a body that libical would refuse (it is
  // cut off) still fails for its size.
  EXPECT_EQ(ParseCalendar(Events(kMaxFeedEvents + 1, "")).status(),
            Status("FEED", "too_many_events"));

  // Changed occurrences share their event's UID and do not count as events.
  std::string repeated = "BEGIN:VCALENDAR\r\n";
  for (int i = 0; i < 6000; ++i) {
    repeated += "BEGIN:VEVENT\r\nUID:same\r\nRECURRENCE-ID:20260101T100000Z\r\n"
                "DTSTART:20260101T100000Z\r\nEND:VEVENT\r\n";
  }
  EXPECT_TRUE(ParseCalendar(repeated + "END:VCALENDAR\r\n").ok());
}

// One expected value of one parsed event, by JSON pointer into {uid, title, details}.
struct Expectation {
  const char* fixture;
  const char* uid;
  const char* pointer;
  json value;
};

TEST(IcalParseTest, EventsReadAsTheEventsCodeStoresThem) {
  const Expectation kCases[] = {
      // A zone named by IANA keeps its wall clock over the clock change; UNTIL becomes the wall
      // clock the events code compares with (09:00 Berlin = 08:00 UTC in November).
      {"berlin_clock_change.ics", "weekly-standup@example.com", "/details/starts_at",
       "2026-10-12T07:00:00.000Z"},
      {"berlin_clock_change.ics", "weekly-standup@example.com", "/details/ends_at",
       "2026-10-12T07:30:00.000Z"},
      {"berlin_clock_change.ics", "weekly-standup@example.com", "/details/timezone",
       "Europe/Berlin"},
      {"berlin_clock_change.ics", "weekly-standup@example.com", "/details/rrule",
       "FREQ=WEEKLY;BYDAY=MO;UNTIL=20261109T090000Z"},
      {"berlin_clock_change.ics", "weekly-standup@example.com", "/details/location_text",
       "Room 4, second floor"},
      {"berlin_clock_change.ics", "weekly-standup@example.com", "/details/is_all_day", false},
      {"berlin_clock_change.ics", "weekly-standup@example.com", "/details/ext", true},
      {"berlin_clock_change.ics", "weekly-standup@example.com", "/details/status", "confirmed"},
      {"berlin_clock_change.ics", "weekly-standup@example.com", "/details/exceptions",
       json::array()},
      // A Windows zone name maps to its IANA zone; a name nobody knows reads as UTC.
      {"windows_zone.ics", "040000008200E00074C5B7101A82E008000000001", "/details/timezone",
       "Europe/Berlin"},
      {"windows_zone.ics", "040000008200E00074C5B7101A82E008000000001", "/details/starts_at",
       "2026-03-23T09:00:00.000Z"},
      {"windows_zone.ics", "unknown-zone@example.com", "/details/timezone", "UTC"},
      {"windows_zone.ics", "unknown-zone@example.com", "/details/starts_at",
       "2026-04-01T12:00:00.000Z"},
      {"windows_zone.ics", "unknown-zone@example.com", "/details/ends_at", nullptr},
      // Floating times live in X-WR-TIMEZONE (07:00 New York, still winter time on 2 March).
      {"floating_wr_timezone.ics", "floating-yoga@example.com", "/details/timezone",
       "America/New_York"},
      {"floating_wr_timezone.ics", "floating-yoga@example.com", "/details/starts_at",
       "2026-03-02T12:00:00.000Z"},
      // DURATION: hours are elapsed time (5 h over the night that gains an hour ends at 03:30
      // local), days are calendar days (25 h that day), all-day days count the start.
      {"durations.ics", "night-shift@example.com", "/details/ends_at", "2026-10-25T02:30:00.000Z"},
      {"durations.ics", "day-long@example.com", "/details/ends_at", "2026-10-25T11:00:00.000Z"},
      {"durations.ics", "retreat@example.com", "/details/start_date", "2026-11-05"},
      {"durations.ics", "retreat@example.com", "/details/end_date", "2026-11-07"},
      {"durations.ics", "retreat@example.com", "/details/timezone", nullptr},
      // EXDATE cancels, RECURRENCE-ID moves, retitles, relocates or cancels one occurrence;
      // an instance that repeats the series unchanged stores nothing.
      {"exceptions.ics", "daily-sync@example.com", "/details/exceptions",
       json::parse(R"js([
         {"day": "2026-01-06", "original_start": "2026-01-06T08:00:00.000Z", "original_date": null,
          "cancelled": true, "starts_at": null, "ends_at": null, "start_date": null,
          "end_date": null, "title": null, "location_text": null},
         {"day": "2026-01-07", "original_start": "2026-01-07T08:00:00.000Z", "original_date": null,
          "cancelled": true, "starts_at": null, "ends_at": null, "start_date": null,
          "end_date": null, "title": null, "location_text": null},
         {"day": "2026-01-09", "original_start": "2026-01-09T08:00:00.000Z", "original_date": null,
          "cancelled": true, "starts_at": null, "ends_at": null, "start_date": null,
          "end_date": null, "title": null, "location_text": null},
         {"day": "2026-01-08", "original_start": "2026-01-08T08:00:00.000Z", "original_date": null,
          "cancelled": false, "starts_at": "2026-01-08T10:00:00.000Z",
          "ends_at": "2026-01-08T10:30:00.000Z", "start_date": null, "end_date": null,
          "title": "Sync (late)", "location_text": "Garden"},
         {"day": "2026-01-12", "original_start": "2026-01-12T08:00:00.000Z", "original_date": null,
          "cancelled": true, "starts_at": null, "ends_at": null, "start_date": null,
          "end_date": null, "title": null, "location_text": null},
         {"day": "2026-01-13", "original_start": "2026-01-13T08:00:00.000Z", "original_date": null,
          "cancelled": false, "starts_at": null, "ends_at": null, "start_date": null,
          "end_date": null, "title": "Sync with guests", "location_text": null}])js")},
      {"exceptions.ics", "holidays@example.com", "/details/exceptions",
       json::parse(R"js([
         {"day": "2026-06-08", "original_start": null, "original_date": "2026-06-08",
          "cancelled": true, "starts_at": null, "ends_at": null, "start_date": null,
          "end_date": null, "title": null, "location_text": null},
         {"day": "2026-06-15", "original_start": null, "original_date": "2026-06-15",
          "cancelled": false, "starts_at": null, "ends_at": null, "start_date": "2026-06-16",
          "end_date": "2026-06-18", "title": null, "location_text": null}])js")},
      {"exceptions.ics", "holidays@example.com", "/details/end_date", "2026-06-02"},
      // An occurrence shared without its series stands alone.
      {"exceptions.ics", "lonely-instance@example.com", "/details/starts_at",
       "2026-02-10T16:00:00.000Z"},
      {"exceptions.ics", "lonely-instance@example.com", "/details/rrule", nullptr},
      // A DATE end is exclusive; the stored end day is inclusive. An all-day series runs
      // through its UNTIL day.
      {"date_ends.ics", "one-day@example.com", "/details/end_date", "2026-07-04"},
      {"date_ends.ics", "no-end@example.com", "/details/end_date", "2026-07-10"},
      {"date_ends.ics", "new-year@example.com", "/details/start_date", "2026-12-30"},
      {"date_ends.ics", "new-year@example.com", "/details/end_date", "2026-12-31"},
      {"date_ends.ics", "new-year@example.com", "/details/rrule", "FREQ=YEARLY;UNTIL=20281230T235959Z"},
      {"date_ends.ics", "new-year@example.com", "/details/is_all_day", true},
      // Texts from outside stay text; a cancelled event says so; an hourly series is kept once.
      {"texts.ics", "talk@example.com", "/title", "Talk, with questions"},
      {"texts.ics", "talk@example.com", "/details/description",
       "<script>alert(1)</script>\nSecond line; with a \\ backslash"},
      {"texts.ics", "called-off@example.com", "/details/status", "cancelled"},
      {"texts.ics", "called-off@example.com", "/details/description", nullptr},
      {"texts.ics", "hourly@example.com", "/details/rrule", nullptr},
      {"texts.ics", "hourly@example.com", "/details/starts_at", "2026-04-22T08:00:00.000Z"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + c.uid + " " + c.pointer);
    const auto parsed = ParseCalendar(Fixture(c.fixture));
    ASSERT_TRUE(parsed.ok()) << parsed.status().message();
    const ParsedEvent* event = Find(*parsed, c.uid);
    ASSERT_NE(event, nullptr);
    const json seen = {{"uid", event->uid}, {"title", event->title}, {"details", event->details}};
    EXPECT_EQ(seen.value(json::json_pointer(c.pointer), json("<missing>")), c.value);
  }
}

TEST(IcalParseTest, ImpossibleTimesAreLeftOut) {
  const struct {
    const char* name;
    const char* lines;
    json ends_at;  // "<no event>" when the event is dropped
  } kCases[] = {
      {"an end before the start", "DTSTART:20260101T100000Z\r\nDTEND:20260101T090000Z", nullptr},
      {"a duration of millennia", "DTSTART:20260101T100000Z\r\nDURATION:P99999999W", nullptr},
      {"a negative duration", "DTSTART:20260101T100000Z\r\nDURATION:-PT1H", nullptr},
      {"a plain duration", "DTSTART:20260101T100000Z\r\nDURATION:PT90M", "2026-01-01T11:30:00.000Z"},
      {"no start", "DTEND:20260101T090000Z", "<no event>"},
      {"a start that is no time", "DTSTART:20261341T100000Z", "<no event>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto parsed = ParseCalendar(std::string("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:u\r\n") +
                                      c.lines + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    ASSERT_TRUE(parsed.ok());
    if (c.ends_at == "<no event>") {
      EXPECT_TRUE(parsed->events.empty());
    } else {
      ASSERT_EQ(parsed->events.size(), 1u);
      EXPECT_EQ(parsed->events[0].details["ends_at"], c.ends_at);
    }
  }
}

TEST(IcalParseTest, CalendarKeepsItsNameAndEventOrder) {
  const auto parsed = ParseCalendar(Fixture("texts.ics"));
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->name, "Club <b>news</b>");
  ASSERT_EQ(parsed->events.size(), 3u);
  EXPECT_EQ(parsed->events[0].uid, "talk@example.com");
  EXPECT_EQ(parsed->events[2].uid, "hourly@example.com");
  EXPECT_EQ(ParseCalendar(Fixture("durations.ics"))->name, std::nullopt);
}

TEST(IcalParseTest, TextsAreCutByUtf16UnitsAndRepaired) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  const std::string body = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:u\r\nDTSTART:20260101T100000Z\r\n"
                           "SUMMARY:" + std::string(299, 'a') + emoji + "\r\n"
                           "LOCATION:" + std::string(600, 'b') + "\r\n"
                           "DESCRIPTION:bad \xC3( byte and " + std::string(12000, 'c') + "\r\n"
                           "END:VEVENT\r\nEND:VCALENDAR\r\n";
  const auto parsed = ParseCalendar(body);
  ASSERT_TRUE(parsed.ok());
  ASSERT_EQ(parsed->events.size(), 1u);
  const ParsedEvent& event = parsed->events[0];
  EXPECT_EQ(event.title, std::string(299, 'a'));  // the pair would pass 300: left out whole
  EXPECT_EQ(event.details["location_text"], std::string(500, 'b'));
  const std::string description = event.details["description"];
  EXPECT_TRUE(description.starts_with("bad \xEF\xBF\xBD( byte")) << description.substr(0, 20);
  EXPECT_NO_THROW(event.details.dump());
}

}  // namespace
}  // namespace korvalen::server::feeds
