// The open formats, checked for their exact text where it is fixed, and read back by
// independent parsers (python3-icalendar, python3-vobject, email, csv, json).
#include "korvalen/export/formats.h"

#include <gtest/gtest.h>

#include "korvalen/time/instant.h"
#include "korvalen/time/zone.h"
#include "test_support.h"
#include "text_util.h"

namespace korvalen::data_export {
namespace {

using testing::SampleExport;

// DTSTAMP in the calendar has whole seconds, so the 123 milliseconds must not show up there.
constexpr Instant kExportedAt{
    std::chrono::milliseconds(1797399677123)};  // 2026-12-16T05:41:17.123Z

class FormatsTest : public ::testing::Test {
 protected:
  FormatsTest() : data_(SampleExport()), index_(data_), layout_(PlanLayout(index_)) {}

  // The reference points into layout_. An unknown id throws, which fails the test at once instead
  // of letting it work on a missing note.
  const ArchiveLayout::Named& Note(std::string_view id) const {
    for (const auto& note : layout_.notes) {
      if (Text(*note.item, "id") == id) return note;
    }
    throw std::out_of_range("no such note");
  }

  // Members are initialised in the order of their declaration, and each one is built from the one
  // before it: the index from the data, the layout from the index. Reordering them would build
  // from an object that does not exist yet.
  ExportData data_;
  ExportIndex index_;
  ArchiveLayout layout_;
};

// The whole text is compared, so blank lines and the final line break are fixed too. Comments
// follow the body in time order, and one without a known name is shown under a question mark.
TEST_F(FormatsTest, NoteHasFrontMatterBodyAndComments) {
  const auto& note = Note("n1");
  EXPECT_EQ(NoteMarkdown(index_, layout_, *note.item, note.path),
            "---\nid: n1\ntitle: \"Plan\"\ncreated: 2026-01-02T10:00:00.000Z\n---\n\n# Plan\n\n"
            "## Goals\n\nShip **it** and _rest_\n\n- one\n- two\n  - inner\n\n"
            "```cpp\nint x = 1;\n```\n\n"
            "## Комментарии\n\n"
            "**Bob**, 2026-01-02T11:00:00.000Z:\n\nLooks **good**\n\n"
            "**?**, 2026-01-02T12:00:00.000Z:\n\nplain\n\ntext\n");
}

// The lines for tags, hidden and in_trash appear here but not for n1, so they are written only
// when they apply. Tags are quoted because one contains a comma and quotes that would otherwise
// break the list. The note lies directly in notes/, so one step up reaches files/.
TEST_F(FormatsTest, NoteListsTagsStateAndPointsImagesAtExportedFiles) {
  const auto& note = Note("n4");
  EXPECT_EQ(NoteMarkdown(index_, layout_, *note.item, note.path),
            "---\nid: n4\ntitle: \"Идеи\"\ncreated: 2026-01-05T10:00:00.000Z\n"
            "tags: [\"важное\", \"home, \\\"garden\\\"\"]\nhidden: true\nin_trash: true\n---\n\n"
            "# Идеи\n\nSee ![photo](../files/Photo.JPG) and [вложение]");
}

TEST_F(FormatsTest, ImageLinksClimbOutOfTheNotesFolderAndEncodeSegments) {
  ArchiveLayout layout;
  // Only this map is filled, as it is what turns the file id in the image tag into a path. The
  // tag's own src plays no part.
  layout.current_file_paths["f"] = "files/Docs/Отчёт (V2) #1.pdf";
  const json note = {{"id", "n"},
                     {"title", nullptr},
                     {"created_at", "t"},
                     {"fields", {{"body", "<p><img data-file=\"f\" src=\"ignored\"></p>"}}}};
  // The note lies three folders deep in notes/A/B, hence three steps up. Each path segment is
  // encoded by itself, so slashes stay while a space becomes %20 and # becomes %23. The round
  // brackets are escaped with backslashes, since a bare one could end the Markdown link. The null
  // title reads as an empty one.
  EXPECT_EQ(NoteMarkdown(index_, layout, note, "notes/A/B/x.md"),
            "---\nid: n\ntitle: \"\"\ncreated: t\n---\n\n# \n\n"
            "![](../../../files/Docs/%D0%9E%D1%82%D1%87%D1%91%D1%82%20\\(V2\\)%20%231.pdf)");
}

// A ticked row gets [x] and an open one [ ]. Front matter and comments have the same form as in a
// note.
TEST_F(FormatsTest, ChecklistHasOneLinePerRow) {
  EXPECT_EQ(ChecklistMarkdown(index_, *index_.Item("l1")),
            "---\nid: l1\ntitle: \"Покупки\"\ncreated: 2026-01-06T10:00:00.000Z\n---\n\n"
            "# Покупки\n\n- [x] молоко\n- [ ] bread and butter\n\n## Комментарии\n\n"
            "**Анна**, 2026-01-06T11:00:00.000Z:\n\nok\n");
}

// Parent k2 comes first because rows follow the data, not the hierarchy. Its row is mostly empty
// cells, which are still written so that the columns line up. For k1 a set flag reads yes and an
// unset one stays empty.
TEST_F(FormatsTest, TasksCsvQuotesAndJoinsProjects) {
  EXPECT_EQ(TasksCsv(index_),
            "\xEF\xBB\xBF"
            "id,title,status,priority,start_date,due_date,start_at,due_at,timezone,rrule,"
            "completed_at,parent_task_id,projects,tags,hidden,in_trash,created_at\r\n"
            "k2,Parent,todo,,,,,,,,,,,,,,2026-01-01T00:00:00.000Z\r\n"
            "k1,\"Call, \"\"Bob\"\"\",in_progress,3,,,,2026-02-01T09:00:00.000Z,Europe/Berlin,"
            "FREQ=WEEKLY,,k2,\"Alpha; Beta, Gamma\",важное,yes,,2026-01-07T10:00:00.000Z\r\n");
}

// The From header is written even without a sender. The subject has 15 Cyrillic letters and 2
// spaces, so 32 bytes and 44 Base64 characters; with its 12 characters of framing it makes 56,
// which fits one encoded word.
TEST_F(FormatsTest, MailWithoutSenderAndWithCyrillicSubject) {
  const std::string message = MailMessage(*index_.Item("m1"));
  EXPECT_EQ(message,
            "From: \r\nTo: me@example.org\r\nDate: Tue, 03 Feb 2026 04:05:06 GMT\r\n"
            "Subject: =?UTF-8?B?" +
                internal::Base64("Привет из отпуска") +
                "?=\r\n"
                "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n"
                "Content-Transfer-Encoding: base64\r\n\r\n" +
                internal::Base64("<p>Тело письма</p>") + "\r\n");
}

TEST_F(FormatsTest, MailBodyLinesAndLongSubjectsStayWithinLimits) {
  json mail = *index_.Item("m2");
  // The title is 40 + 2 + 24 + 60 = 126 characters long, so it cannot fit on one header line. It
  // also holds a line break that would start a header of its own if it were copied as it stands.
  mail["title"] = std::string(40, 'x') + "\r\nBcc: victim@example.org " + std::string(60, 'z');
  // 500 bytes become 668 Base64 characters, so the body has to be broken into lines too.
  mail["fields"]["body"] = std::string(500, 'b');
  mail["fields"]["from_addr"] = "evil@example.org\r\nBcc: x@example.org";
  const std::string message = MailMessage(mail);
  EXPECT_EQ(message.find("\r\nBcc:"), std::string::npos) << "no header can be injected";
  // Visits each line that ends in CR LF and measures it without those two characters. Headers and
  // body are held to the same limit of 78.
  for (std::size_t start = 0, end; (end = message.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    EXPECT_LE(end - start, 78u) << message.substr(start, end - start);
  }
}

// Semicolons and commas separate parts in a vCard and so get a backslash, while quotes stay as
// they are. N always has five parts, which is why a contact without name parts still gets four
// semicolons.
TEST_F(FormatsTest, VcardEscapesAndFolds) {
  const std::string vcf = ContactsVcf(index_);
  EXPECT_NE(vcf.find("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Анна Петрова\r\nN:Петрова;Анна;;;\r\n"),
            std::string::npos)
      << vcf;
  EXPECT_NE(vcf.find("ORG:ООО \"Ромашка\"\\; филиал\r\nTITLE:Engineer\\, senior\r\nUID:c1\r\n"),
            std::string::npos)
      << vcf;
  EXPECT_NE(vcf.find("FN:Bob\r\nN:;;;;\r\nUID:c2\r\nEND:VCARD\r\n"), std::string::npos) << vcf;
}

// RFC 5545 does not allow COUNT and UNTIL in one rule, so adding the cut-off means dropping the
// count. The last rule has no successor and keeps COUNT=50. It becomes an event with its own UID,
// e1-r1, because its time, length and place differ from those of the first.
TEST_F(FormatsTest, CalendarCutsEarlierRulesBeforeTheNextRuleInTheEventsZone) {
  const std::string ics = CalendarIcs(index_, kExportedAt);
  // The rule from 2 March governs until the rule from 1 June: one second before midnight of
  // 1 June in Berlin (summer time, UTC+2) is 21:59:59 UTC on 31 May. Its COUNT goes away.
  // Times are Berlin wall clocks with TZID; UNTIL stays in UTC, as RFC 5545 wants with a TZID.
  EXPECT_NE(ics.find("UID:e1@korvalen\r\nDTSTAMP:20261216T054117Z\r\nSUMMARY:Standup\\; daily\r\n"
                     "DTSTART;TZID=Europe/Berlin:20260302T090000\r\n"
                     "DTEND;TZID=Europe/Berlin:20260302T093000\r\n"
                     "RRULE:FREQ=WEEKLY;BYDAY=MO;UNTIL=20260531T215959Z\r\n"
                     "EXDATE;TZID=Europe/Berlin:20260309T090000\r\nLOCATION:Room 1\r\nEND:VEVENT\r\n"),
            std::string::npos)
      << ics;
  EXPECT_NE(
      ics.find("UID:e1-r1@korvalen\r\nDTSTAMP:20261216T054117Z\r\nSUMMARY:Standup\\; daily\r\n"
               "DTSTART;TZID=Europe/Berlin:20260601T090000\r\n"
               "DTEND;TZID=Europe/Berlin:20260601T091500\r\n"
               "RRULE:FREQ=WEEKLY;BYDAY=MO;COUNT=50\r\nLOCATION:Room 2\r\n"),
      std::string::npos)
      << ics;
  // The zone is described once, before the events.
  const std::size_t zone = ics.find("BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n");
  // If the zone were missing, find would give npos, which is not less than any position, so this
  // check covers that case too.
  EXPECT_LT(zone, ics.find("BEGIN:VEVENT")) << ics;
  EXPECT_EQ(ics.find("BEGIN:VTIMEZONE", zone + 1), std::string::npos) << ics;
}

// The timed cases show the shift. In January Berlin is one hour ahead, so 08:59:59 becomes
// 07:59:59 UTC. In July it is two hours ahead, and a bare date means the end of that local day, so
// 23:59:59 becomes 21:59:59. With an empty zone the value is taken as UTC and stays the same.
TEST(CalendarUntilTest, UntilIsWrittenAsReadersTakeIt) {
  // Stored UNTIL values are the series' wall clock (the events code compares them so); readers
  // want a date for all-day series and a UTC instant for timed ones.
  const struct {
    const char* fields;
    // The expected line runs from RRULE: to the line break, so an extra, lost or moved part also
    // fails, such as the INTERVAL that follows UNTIL.
    const char* rrule_line;
  } kCases[] = {
      {R"({"is_all_day": true, "start_date": "2026-01-05", "rrule": "FREQ=WEEKLY;UNTIL=20260301T235959Z"})",
       "RRULE:FREQ=WEEKLY;UNTIL=20260301\r\n"},
      {R"({"is_all_day": true, "start_date": "2026-01-05", "rrule": "FREQ=WEEKLY;UNTIL=20260301"})",
       "RRULE:FREQ=WEEKLY;UNTIL=20260301\r\n"},
      {R"({"timezone": "Europe/Berlin", "starts_at": "2026-01-05T08:00:00.000Z",
           "rrule": "FREQ=DAILY;UNTIL=20260110T085959Z;INTERVAL=2"})",
       "RRULE:FREQ=DAILY;UNTIL=20260110T075959Z;INTERVAL=2\r\n"},
      {R"({"timezone": "Europe/Berlin", "starts_at": "2026-07-05T08:00:00.000Z",
           "rrule": "FREQ=DAILY;UNTIL=20260710"})",
       "RRULE:FREQ=DAILY;UNTIL=20260710T215959Z\r\n"},
      {R"({"timezone": "", "starts_at": "2026-01-05T08:00:00.000Z",
           "rrule": "FREQ=DAILY;UNTIL=20260110T085959Z"})",
       "RRULE:FREQ=DAILY;UNTIL=20260110T085959Z\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.fields);
    ExportData data;
    data.items = json::array(
        {{{"id", "u"}, {"type", "event"}, {"title", "U"}, {"fields", json::parse(c.fields)}}});
    // The temporary index lives until the end of this statement, and the returned string does not
    // depend on it.
    const std::string ics = CalendarIcs(ExportIndex(data), kExportedAt);
    EXPECT_NE(ics.find(c.rrule_line), std::string::npos) << ics;
  }
}

// Both rules of each event meet on 1 February, so the first may run through 31 January at the
// latest. Event a already ends on 10 January and keeps that date, since the cut-off may only
// shorten a series. Event b would run until 1 March and is cut.
TEST(CalendarCutOffTest, KeepsAnEarlierUntilAndCutsAllDayRulesTheDayBefore) {
  ExportData data;
  data.items = json::parse(R"([
    {"id": "a", "type": "event", "title": "A", "fields": {"is_all_day": true, "rules": [
      {"fromDay": "2026-01-05", "startDate": "2026-01-05", "rrule": "FREQ=DAILY;UNTIL=20260110"},
      {"fromDay": "2026-02-01", "startDate": "2026-02-01", "rrule": "FREQ=DAILY"}]}},
    {"id": "b", "type": "event", "title": "B", "fields": {"is_all_day": true, "rules": [
      {"fromDay": "2026-01-05", "startDate": "2026-01-05", "rrule": "FREQ=DAILY;UNTIL=20260301;INTERVAL=2"},
      {"fromDay": "2026-02-01", "startDate": "2026-02-01", "rrule": "FREQ=DAILY"}]}},
    {"id": "c", "type": "event", "title": "C", "fields": {"timezone": "Not/A_Zone", "rules": [
      {"fromDay": "2026-01-05", "startsAt": "2026-01-05T10:00:00Z", "rrule": "FREQ=DAILY"},
      {"fromDay": "2026-02-01", "startsAt": "2026-02-01T10:00:00Z", "rrule": "FREQ=DAILY"}]}}
  ])");
  const std::string ics = CalendarIcs(ExportIndex(data), kExportedAt);
  EXPECT_NE(ics.find("RRULE:FREQ=DAILY;UNTIL=20260110\r\n"), std::string::npos) << ics;
  // The old UNTIL is taken out and the new one added at the end, so INTERVAL now comes before it.
  EXPECT_NE(ics.find("RRULE:FREQ=DAILY;INTERVAL=2;UNTIL=20260131\r\n"), std::string::npos) << ics;
  // The zone name is unknown, so the day is reckoned in UTC, and the cut-off is one second before
  // 1 February begins there. A timed event needs an instant here, not just a date.
  EXPECT_NE(ics.find("RRULE:FREQ=DAILY;UNTIL=20260131T235959Z\r\n"), std::string::npos) << ics;
}

// Everything exported, read back by the independent parsers.
class ReadBackTest : public FormatsTest {
 protected:
  void SetUp() override {
    // A line this long has to be folded in the calendar file, so the read-back shows whether the
    // parts join up again without loss.
    json long_event = {{"id", "e3"},
                       {"type", "event"},
                       {"title", std::string(192, 'L')},  // "SUMMARY:" + 192 = 200 characters
                       {"fields", {{"starts_at", "2026-05-01T10:00:00.000Z"}}}};
    data_.items.push_back(long_event);
    // The fixture's own index and layout were built before e3 was added and do not know it, so the
    // files are written from a new index.
    const ExportIndex index(data_);
    const auto dir = temp_.path();
    testing::WriteFile(dir / "calendar.ics", CalendarIcs(index, kExportedAt));
    testing::WriteFile(dir / "contacts.vcf", ContactsVcf(index));
    testing::WriteFile(dir / "tasks.csv", TasksCsv(index));
    testing::WriteFile(dir / "places.csv", PlacesCsv(index));
    testing::WriteFile(dir / "places.geojson", PlacesGeoJson(index));
    // The loop binds to a member of the temporary layout, which keeps the whole layout alive until
    // the loop ends.
    for (const auto& mail : PlanLayout(index).mail) {
      testing::WriteFile(dir / mail.path, MailMessage(*mail.item));
    }
    const auto result = testing::RunPythonReader("read_formats.py", dir);
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to use an
    // empty read_.
    ASSERT_EQ(result.exit_code, 0) << result.output;
    read_ = json::parse(result.output);
  }

  // An override shares its UID with the series and differs by its recurrence id. Without that
  // argument the event that has none is returned, which is the series itself.
  json Event(std::string_view uid, std::string_view recurrence_id = {}) const {
    for (const json& event : read_["calendar"]["events"]) {
      if (event["uid"] == uid &&
          (recurrence_id.empty() ? event["recurrence_id"].is_null()
                                 : event["recurrence_id"] == recurrence_id)) {
        return event;
      }
    }
    // ASSERT macros return without a value and so cannot be used in a function that returns one.
    // This records the failure and lets the function return.
    ADD_FAILURE() << "no event " << uid << " " << recurrence_id;
    return json::object();
  }

  testing::TempDir temp_;
  json read_;
};

TEST_F(ReadBackTest, CalendarReadsAsSplitSeriesWithOverrides) {
  EXPECT_EQ(read_["calendar"]["prodid"], "-//korvalen//export//RU");
  const json first = Event("e1@korvalen");
  EXPECT_EQ(first["summary"], "Standup; daily");
  EXPECT_EQ(first["dtstart"], "2026-03-02T09:00:00+01:00");
  // The parser gives rule parts as lists, hence the array around a single value.
  EXPECT_EQ(first["rrule"]["UNTIL"], json::array({"2026-05-31T21:59:59+00:00"}));
  EXPECT_FALSE(first["rrule"].contains("COUNT"));
  EXPECT_EQ(first["exdate"], json::array({"2026-03-09T09:00:00+01:00"}));

  // The recurrence id is the planned start at 09:00, which tells a reader which occurrence is
  // replaced. The new time of 11:00 appears only in dtstart.
  const json moved = Event("e1@korvalen", "2026-03-16T09:00:00+01:00");
  EXPECT_EQ(moved["summary"], "Standup (moved)");
  EXPECT_EQ(moved["dtstart"], "2026-03-16T11:00:00+01:00");

  const json second = Event("e1-r1@korvalen");
  EXPECT_EQ(second["rrule"]["COUNT"], json::array({50}));
  EXPECT_EQ(second["location"], "Room 2");
  // An override that changes only the title keeps the planned time and the rule's length.
  const json retitled = Event("e1-r1@korvalen", "2026-06-08T09:00:00+02:00");
  EXPECT_EQ(retitled["summary"], "Retitled only");
  EXPECT_EQ(retitled["dtstart"], "2026-06-08T09:00:00+02:00");
  // The override has no times of its own, so the end is the planned 09:00 plus the 15 minutes of
  // the second rule, not the 30 minutes of the first.
  EXPECT_EQ(retitled["dtend"], "2026-06-08T09:15:00+02:00");
  EXPECT_EQ(retitled["location"], "Garden");

  const json holiday = Event("e2@korvalen");
  EXPECT_EQ(holiday["dtstart"], "2026-12-30");
  // The end date of an all-day event is exclusive, so this one covers 30 and 31 December.
  EXPECT_EQ(holiday["dtend"], "2027-01-01");
  EXPECT_EQ(holiday["exdate"], json::array({"2027-12-30"}));

  EXPECT_EQ(Event("e3@korvalen")["summary"], std::string(192, 'L'));
}

// The four occurrences fall on 12, 19 and 26 October and 2 November. If the series were written in
// UTC, all of them would start at 07:00 UTC and the last two would slip to 08:00 in Berlin.
TEST(CalendarZoneReadBackTest, WeeklySeriesStaysAtItsLocalTimeOverTheClockChange) {
  ExportData data;
  data.items = json::parse(R"([
    {"id": "w", "type": "event", "title": "Weekly", "fields": {"timezone": "Europe/Berlin",
     "starts_at": "2026-10-12T07:00:00.000Z", "ends_at": "2026-10-12T08:00:00.000Z",
     "rrule": "FREQ=WEEKLY;COUNT=4"}}
  ])");
  testing::TempDir temp;
  testing::WriteFile(temp.path() / "calendar.ics", CalendarIcs(ExportIndex(data), kExportedAt));
  const auto result = testing::RunPythonReader("read_formats.py", temp.path());
  ASSERT_EQ(result.exit_code, 0) << result.output;
  const json read = json::parse(result.output);
  std::vector<std::string> utc, berlin;
  for (const json& occurrence : read["calendar"]["occurrences"]) {
    const auto start = time::ParseInstant(occurrence["start"].get<std::string>());
    ASSERT_TRUE(start) << occurrence;
    // In 2026-10-12T07:00:00.000Z the five characters from position 11 are the hour and minute.
    utc.push_back(time::FormatInstant(*start).substr(11, 5));
    // The wall clock comes back as an instant whose UTC reading is the local time, so the same
    // formatting and cut apply.
    berlin.push_back(time::FormatInstant(time::ZoneWallClock("Europe/Berlin", *start)).substr(11, 5));
  }
  // Summer time until 25 October, winter time after: the same 09:00 in Berlin.
  EXPECT_EQ(utc, (std::vector<std::string>{"07:00", "07:00", "08:00", "08:00"}));
  EXPECT_EQ(berlin, (std::vector<std::string>{"09:00", "09:00", "09:00", "09:00"}));
}

// The cards follow the order of the contacts in the data. The second has no addresses, and that
// must read as an empty list, not as one empty address.
TEST_F(ReadBackTest, ContactsReadAsVcards) {
  const json& cards = read_["contacts"];
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0]["fn"], "Анна Петрова");
  EXPECT_EQ(cards[0]["family"], "Петрова");
  EXPECT_EQ(cards[0]["given"], "Анна");
  EXPECT_EQ(cards[0]["emails"], json::array({"anna@example.org", "a.p@example.org"}));
  EXPECT_EQ(cards[0]["tels"], json::array({"+7 900 000-00-00"}));
  EXPECT_EQ(cards[0]["bday"], "1990-02-28");
  EXPECT_EQ(cards[0]["title"], "Engineer, senior");
  EXPECT_EQ(cards[0]["uid"], "c1");
  EXPECT_EQ(cards[1]["fn"], "Bob");
  EXPECT_EQ(cards[1]["emails"], json::array());
}

TEST_F(ReadBackTest, CsvTablesReadAsRows) {
  const json& tasks = read_["tasks.csv"];
  EXPECT_TRUE(tasks["bom"]);
  EXPECT_TRUE(tasks["crlf"]);
  // One header row and two tasks. Row 2 is k1, as its parent comes before it.
  ASSERT_EQ(tasks["rows"].size(), 3u);
  EXPECT_EQ(tasks["rows"][2][1], "Call, \"Bob\"");
  EXPECT_EQ(tasks["rows"][2][12], "Alpha; Beta, Gamma");

  const json& places = read_["places.csv"]["rows"];
  ASSERT_EQ(places.size(), 3u);
  EXPECT_EQ(places[0], json::parse(R"(["id","title","address","address2","city","region",
      "postal","country_code","lat","lng","category","created_at"])"));
  // Column 8 is the latitude. It is compared as text, so rounding or added digits would show.
  EXPECT_EQ(places[1][8], "55.7558");
  EXPECT_EQ(places[2][1], "Somewhere, \"else\"");
  // The line break lies inside a quoted cell, so it must not split the row or turn into CR LF.
  EXPECT_EQ(places[2][2], "line one\nline two");
}

TEST_F(ReadBackTest, GeoJsonHoldsOnlyPlacesWithCoordinates) {
  const json& geo = read_["places.geojson"];
  EXPECT_EQ(geo["type"], "FeatureCollection");
  // The table above has two places, but only one of them has coordinates; the other is left out
  // instead of being placed at zero.
  ASSERT_EQ(geo["features"].size(), 1u);
  const json& feature = geo["features"][0];
  // GeoJSON puts longitude before latitude, the reverse of the column order in places.csv.
  EXPECT_EQ(feature["geometry"]["coordinates"], json::array({37.6173, 55.7558}));
  EXPECT_EQ(feature["properties"]["id"], "pl1");
  // A missing value is kept as a null property, so the key is still there for readers.
  EXPECT_TRUE(feature["properties"]["address2"].is_null());
}

TEST_F(ReadBackTest, MailReadsAsMessages) {
  const json& cyrillic = read_["mail"]["2026-02-03 Привет из отпуска.eml"];
  EXPECT_EQ(cyrillic["subject"], "Привет из отпуска");
  EXPECT_EQ(cyrillic["to"], json::array({"me@example.org"}));
  EXPECT_EQ(cyrillic["body"], "<p>Тело письма</p>");

  // The reader keys messages by file name alone; this one lies in the folder mail/Inbox.
  const json& report = read_["mail"]["2026-01-31 Quarterly report.eml"];
  // The name contains a comma, which separates addresses in this header. It must be quoted in the
  // message, or it would be read as two senders.
  EXPECT_EQ(report["from_names"], json::array({"Ivanov, Ivan"}));
  EXPECT_EQ(report["from_addresses"], json::array({"ivan@example.org"}));
  EXPECT_EQ(report["to"], json::array({"a@example.org", "b@example.org"}));
  EXPECT_EQ(report["cc"], json::array({"c@example.org"}));
  EXPECT_EQ(report["date"], "2026-01-31T23:59:58+00:00");
  EXPECT_EQ(report["message_id"], "<abc@example.org>");
  EXPECT_EQ(report["content_type"], "text/html");
  // The parser notes format errors here without failing, so an empty list is needed to know that
  // the message is well formed.
  EXPECT_EQ(report["defects"], json::array());
}

}  // namespace
}  // namespace korvalen::data_export
