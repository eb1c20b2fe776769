/*
 * Tests the model's records through their JSON form: what is read, what is written back and what
 * is refused. The central check is that reading a record and writing it again yields equal JSON,
 * including members the record does not know at each nesting level. Further tests edit a record in
 * between, leave members out, or feed malformed text. The rest cover small rules on the records
 * themselves, such as change marks, relation keys, pending inbox ids and the days left in the
 * trash.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "korvalen/model/access_row.h"
#include "korvalen/model/core_snapshot.h"
#include "korvalen/model/inbox_entry.h"
#include "korvalen/model/item_card.h"
#include "korvalen/model/item_row.h"
#include "korvalen/model/json_parse.h"
#include "korvalen/model/relation.h"
#include "korvalen/model/session.h"
#include "korvalen/model/trash_entry.h"

namespace korvalen::model {
namespace {

using nlohmann::json;

// Reading starts from a default-constructed T, and the json constructor then calls the writer for
// T. Each instantiation has the same signature, so the case table can hold them as plain function
// pointers.
template <typename T>
json RoundTrip(const json& j) {
  return json(j.get<T>());
}

// A full item row with fields this build does not know at every level.
const char* const kItemRowJson = R"({
  "id": "7b1e", "type": "note", "title": "Плов", "icon": null, "version": 3,
  "created_at": "2026-12-01T10:00:00.000Z", "updated_at": "2026-12-02T10:00:00.000Z",
  "created_by": "u1", "updated_by": null, "my_level": "editor", "is_orphan": null,
  "parents": [{"id": "f1", "type": "note_folder", "pinned": true}],
  "hidden": false, "important": true, "comment_version": 2, "last_comment_at": null,
  "seen_version": 3, "seen_comment_version": 1, "details": {"body_len": 12, "ext": {"src": "x"}},
  "rel_kind": "belongs_to", "rel_dir": "in", "edges": [{"kind": "belongs_to", "dir": "in", "w": 1}],
  "colour_hint": "amber", "future": {"nested": [1, 2]}
})";

// Comparison is by full equality, so each text must contain the members its writer emits even when
// unset, which is why so many nulls are spelled out. Conversely, a member left out of a text must
// be one that the writer omits. The size 5000000000 does not fit in 32 bits and would come back
// changed from a narrower field. The two session records use different spellings for their offers,
// item_id in one and itemId in the other, and each must return its own.
TEST(RecordsJsonTest, EveryRecordRoundTripsWithFieldsItDoesNotKnow) {
  const struct {
    const char* name;
    json (*round_trip)(const json&);
    const char* text;
  } kCases[] = {
      {"ItemRow", RoundTrip<ItemRow>, kItemRowJson},
      {"Relation", RoundTrip<Relation>,
       R"({"from_id": "a", "to_id": "b", "kind": "tagged", "created_by": "u1", "since": 5})"},
      {"AccessRow", RoundTrip<AccessRow>,
       R"({"item_id": "i", "user_id": "u", "name": null, "level": "commenter", "state": "accepted",
           "by_id": "o", "by_name": "Olga", "note": "x"})"},
      {"InboxEntry", RoundTrip<InboxEntry>,
       R"({"id": "pending:9", "item_id": "9", "text": null, "created_at": "2026-12-01T10:00:00.000Z",
           "title": "scan.pdf", "storage_path": "u/9", "mime": "application/pdf",
           "size_bytes": 5000000000, "width": null, "height": null, "ocr": false})"},
      {"TrashEntry", RoundTrip<TrashEntry>,
       R"({"id": "t", "title": null, "type": "task", "revoked_at": "2026-12-01T10:00:00.000Z",
           "days_left": 15, "unseen": true, "last_at": null, "by": "me"})"},
      {"SessionBlock", RoundTrip<SessionBlock>,
       R"({"status": {"profile_item_id": "p", "approved": true},
           "hidden": [{"id": "h", "type": "note", "hidden_at": "2026-12-01T10:00:00.000Z", "z": 1}],
           "offers": [{"item_id": "o", "type": "task", "title": "Pay", "level": "editor",
                       "hidden": false, "from_name": "Ivan", "have": "reader", "msg": "hi"}],
           "pendingTasks": ["t1"], "mailHealth": {"stuck": 1}, "pendingUsers": 2, "v": 2})"},
      {"SessionSummary", RoundTrip<SessionSummary>,
       R"({"status": {}, "badges": {"task": 2, "changed:note": 1},
           "changed": [{"id": "a", "type": "note", "quiet": false, "why": "edit"}],
           "important": [], "commented": [{"id": "b", "type": "task", "quiet": true}],
           "hidden": [], "offers": [{"itemId": "o", "type": "list", "title": null, "level": "owner",
           "hidden": true, "fromName": null, "have": null}], "pendingTasks": [],
           "overdueTasks": 3, "mailHealth": null, "pendingUsers": null, "extraBadge": true})"},
      {"ItemCard", RoundTrip<ItemCard>,
       R"({"item": {"id": "n", "title": "T", "type": "note", "body": "<p>x</p>", "version": 4,
                    "created_at": "2026-12-01T10:00:00.000Z", "created_by": "u1",
                    "updated_at": "2026-12-02T10:00:00.000Z", "updated_by": "u2", "icon": null,
                    "locked": false},
           "details": {"body": "<p>x</p>"}, "my_level": "owner", "trashed_at": null,
           "creator": "Anna", "owners": [{"userId": "u1", "name": "Anna", "isMe": true}],
           "grantees": [{"userId": "u2", "displayName": null, "level": "reader", "state": "pending",
                         "byId": "u1", "byName": "Anna", "waitingFor": [{"id": "u3", "name": "B"}]}],
           "mentions": [], "counts": {"task": 2}, "trash_links": 1, "external": null,
           "chat": {"id": "c", "title": null, "kind": "direct", "other_id": "u2",
                    "other_name": "Bo", "other_accepted": true, "other_left": false},
           "reactions": {"+1": 2}})"},
      {"CoreSnapshot", RoundTrip<CoreSnapshot>,
       R"({"core": [], "relations": [{"from_id": "a", "to_id": "b", "kind": "belongs_to",
           "created_by": null}], "access": [], "manifest": [{"id": "a", "rev": 7, "msg_rev": 0,
           "etag": "q"}], "trash": [], "meta": {"at": "2026-12-01T10:00:00.000Z", "objects": 1,
           "fetched": 1, "dropped": 0, "stamp": "1|2|3|4|5#6", "bytes": 4096, "schema": 2},
           "drafts": {"n": "x"}})"},
      {"ItemBody", RoundTrip<ItemBody>,
       R"({"version": 2, "details": {"rows": [{"text": "milk", "done": false}]}, "rev": 4})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const json input = json::parse(c.text);
    // Objects compare by their members, so the order in which a writer sets the keys plays no
    // part.
    EXPECT_EQ(c.round_trip(input), input);
  }
}

// Covers the edit that the extra object exists for: a known member and the parent list change,
// while unknown ones must come back untouched. The first parent keeps its unknown member pinned
// although a second parent was appended after it. The nested ext survives for another reason, as
// details is held as raw JSON.
TEST(RecordsJsonTest, ReadModifyWriteKeepsUnknownFieldsAndTheEdit) {
  auto row = json::parse(kItemRowJson).get<ItemRow>();
  row.title = "Борщ";
  row.parents.push_back({.id = "f2", .type = "note_folder"});
  const json written = row;
  EXPECT_EQ(written["title"], "Борщ");
  EXPECT_EQ(written["colour_hint"], "amber");
  EXPECT_EQ(written["future"]["nested"], json({1, 2}));
  EXPECT_EQ(written["parents"][0]["pinned"], true);
  EXPECT_EQ(written["parents"][1]["id"], "f2");
  EXPECT_EQ(written["details"]["ext"]["src"], "x");
}

// Null and absent are mixed on purpose: the title is null and reads as unset, my_level is absent
// and keeps its default, and null details turn into an empty object. On writing, the unset title
// returns as null, but the relation members stay out.
TEST(RecordsJsonTest, MissingAndNullFieldsReadAsDefaults) {
  const auto row =
      json::parse(R"({"id": "a", "type": "task", "title": null, "details": null})").get<ItemRow>();
  EXPECT_EQ(row.title, std::nullopt);
  EXPECT_EQ(row.my_level, AccessLevel::kNone);
  EXPECT_TRUE(row.details.is_object());
  EXPECT_TRUE(row.parents.empty());
  EXPECT_EQ(row.edges, std::nullopt);

  const json written = row;
  EXPECT_FALSE(written.contains("rel_kind"));  // neighbourhood-only members stay out
  EXPECT_FALSE(written.contains("edges"));
  EXPECT_TRUE(written["title"].is_null());

  const auto snapshot = json::parse(R"({"core": [], "meta": {}})").get<CoreSnapshot>();
  const json snapshot_json = snapshot;
  // For these parts of a snapshot, absence must survive as absence and not turn into null or an
  // empty list.
  for (const char* absent : {"inbox", "trash", "trashCore", "session"}) {
    SCOPED_TRACE(absent);
    EXPECT_FALSE(snapshot_json.contains(absent));
  }
}

// The two codes separate text that is not JSON from JSON of the wrong shape. The shape faults
// arise at different depths: the row itself, a plain member, the details and an element of the
// parent list. A version given as the text 3 is refused and not converted.
TEST(RecordsJsonTest, MalformedInputIsAnErrorNotACrash) {
  const struct {
    const char* name;
    const char* text;
    const char* code;
  } kCases[] = {
      {"not an object", R"([1, 2])", "BAD_RECORD"},
      {"title of the wrong type", R"({"id": "a", "type": "task", "title": 5})", "BAD_RECORD"},
      {"details not an object", R"({"id": "a", "type": "task", "details": [1]})", "BAD_RECORD"},
      {"parent not an object", R"({"id": "a", "type": "task", "parents": ["f"]})", "BAD_RECORD"},
      {"version as text", R"({"id": "a", "type": "task", "version": "3"})", "BAD_RECORD"},
      {"truncated text", R"({"id": "a", )", "BAD_JSON"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto row = ParseJsonText<ItemRow>(c.text);
    // Must hold before the code is read, as only a failed result has one to compare. A failure
    // here ends the whole test, so later cases are not run.
    ASSERT_FALSE(row.ok());
    EXPECT_EQ(row.status().code(), c.code);
  }
  // The counterpart to the faults above: id and type alone make a readable row.
  EXPECT_TRUE(ParseJsonText<ItemRow>(R"({"id": "a", "type": "task"})").ok());
}

// The marks are independent comparisons of a version with its seen counterpart: 4 against 3 is
// changed, 3 against 3 is not. The chat row shows that its type suppresses the comment mark but
// leaves the change mark alone.
TEST(RecordsJsonTest, ChangedAndCommentedMarks) {
  const struct {
    const char* type;
    int version, seen_version, comment_version, seen_comment_version;
    bool changed, commented;
  } kCases[] = {
      {"note", 3, 3, 1, 1, false, false},
      {"note", 4, 3, 2, 1, true, true},
      {"chat", 4, 3, 9, 1, true, false},  // chats never count as commented
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    // Designated initializers must follow the order in which ItemRow declares its members, so
    // reordering them here does not compile.
    ItemRow row{.type = c.type,
                .version = c.version,
                .comment_version = c.comment_version,
                .seen_version = c.seen_version,
                .seen_comment_version = c.seen_comment_version};
    EXPECT_EQ(row.IsChanged(), c.changed);
    EXPECT_EQ(row.IsCommented(), c.commented);
  }
}

TEST(RecordsJsonTest, RelationKeyAndEdgeDirection) {
  const auto relation =
      json::parse(R"({"from_id": "a", "to_id": "b", "kind": "belongs_to"})").get<Relation>();
  EXPECT_EQ(relation.Key(), "a|b|belongs_to");
  EXPECT_EQ(json::parse(R"({"kind": "tagged", "dir": "out"})").get<Edge>().dir, EdgeDir::kOut);
  // An unknown direction reads as incoming and raises no error, which matches the default that
  // GroupOfRow takes for a missing one.
  EXPECT_EQ(json::parse(R"({"kind": "tagged", "dir": "sideways"})").get<Edge>().dir, EdgeDir::kIn);
}

// Keys arrive in snake case and must leave in camel case. The absent user_id at the end proves
// that the spelling read was not also kept as an unknown member. The person in waiting_for has no
// name, which is allowed.
TEST(RecordsJsonTest, GranteesFromTheBackendAreReadInSnakeCase) {
  const auto grantee = json::parse(R"({"user_id": "u2", "display_name": "Bo", "level": "editor",
      "state": "pending", "by_id": "u1", "by_name": "Anna", "waiting_for": [{"id": "u3"}]})")
                           .get<CardGrantee>();
  EXPECT_EQ(grantee.userId, "u2");
  EXPECT_EQ(grantee.displayName, "Bo");
  EXPECT_EQ(grantee.byName, "Anna");
  ASSERT_EQ(grantee.waitingFor.size(), 1u);
  const json written = grantee;
  EXPECT_EQ(written["userId"], "u2");
  EXPECT_FALSE(written.contains("user_id"));
}

// The pending state is carried by the id itself, so replacing the id with the bare 9f is enough to
// end it.
TEST(RecordsJsonTest, InboxStandInForAFileBeingCreated) {
  InboxEntry entry{.id = PendingInboxId("9f")};
  EXPECT_EQ(entry.id, "pending:9f");
  EXPECT_TRUE(entry.IsPendingFile());
  entry.id = "9f";
  EXPECT_FALSE(entry.IsPendingFile());
}

// A started day counts in full. One millisecond after trashing, slightly under 30 days remain and
// the result is still 30; one millisecond before the end it is 1. At exactly 30 days it reaches 0
// and stays there, so 400 days do not give a negative count.
TEST(TrashEntryTest, DaysLeftCountsUpToThirtyAndEndsAtZero) {
  const Instant revoked = *ParseInstant("2026-11-01T12:00:00.000Z");
  const auto day = std::chrono::days(1);
  const std::chrono::milliseconds ms(1);
  const struct {
    const char* name;
    Instant now;
    std::int64_t days_left;
  } kCases[] = {
      {"just trashed", revoked, 30},
      {"one millisecond later", revoked + ms, 30},
      {"29 days later", revoked + 29 * day, 1},
      {"one millisecond before 30 days", revoked + 30 * day - ms, 1},
      {"exactly 30 days", revoked + 30 * day, 0},
      {"long gone", revoked + 400 * day, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The time goes through its text form, so the one-millisecond cases also depend on that text
    // keeping milliseconds.
    TrashEntry entry{.id = "t", .revoked_at = FormatInstant(revoked)};
    EXPECT_EQ(TrashDaysLeft(entry, c.now), c.days_left);
    // The live list must agree with the count: an entry leaves it at the moment its days reach 0.
    EXPECT_EQ(LiveTrash({entry}, c.now).size(), c.days_left > 0 ? 1u : 0u);
  }
}

// Neither yesterday nor an empty text can be read as a time, so the stored days_left decides. It
// is still held at 0 or above, which turns -2 into 0. The live list follows the same fallback and
// therefore drops a, with 0 days, and keeps b, with 2.
TEST(TrashEntryTest, UnreadableTimeFallsBackToTheBackendsCount) {
  const Instant now = *ParseInstant("2026-12-16T00:00:00.000Z");
  EXPECT_EQ(TrashDaysLeft({.revoked_at = "yesterday", .days_left = 4}, now), 4);
  EXPECT_EQ(TrashDaysLeft({.revoked_at = "", .days_left = -2}, now), 0);
  const auto live = LiveTrash({{.id = "a", .revoked_at = "", .days_left = 0},
                               {.id = "b", .revoked_at = "", .days_left = 2}},
                              now);
  // Guards the index below, which would be out of range on an empty list.
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].id, "b");
}

}  // namespace
}  // namespace korvalen::model
