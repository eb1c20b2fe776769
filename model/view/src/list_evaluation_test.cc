/*
 * Evaluates listings over one hand-written snapshot and compares the ids, orphan marks, state
 * times, held counts and link details with lists worked out by hand. Fixture turns the JSON
 * constants into the snapshot, Query turns argument text into a ListQuery, and Ids and Row read
 * the result. Each test builds its own snapshot and evaluates it as user u1 at the fixed instant
 * kNow. The expected lists depend on the dates, links and order of the fixture rows, so changing
 * one row can affect several cases.
 */
#include "korvalen/view/list_evaluation.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace korvalen::view {
namespace {

using nlohmann::json;

// A mixed set of items as one user sees them on 2026-12-16; the default window starts on
// 2026-11-24. Rows are created in this order, one minute apart.
const char* const kCore = R"([
  {"id": "proj", "type": "project"},
  {"id": "t_open", "type": "task", "details": {"status": "todo", "due_date": "2026-12-20"}},
  {"id": "t_done", "type": "task", "details": {"status": "done", "due_date": "2026-12-01"}},
  {"id": "t_nodue", "type": "task"},
  {"id": "n1", "type": "note"},
  {"id": "f_hidden", "type": "file", "hidden": true},
  {"id": "n_hidden", "type": "note", "hidden": true},
  {"id": "ev_now", "type": "event", "details": {"start_date": "2026-12-16"}},
  {"id": "ev_past", "type": "event", "details": {"start_date": "2026-10-01"}},
  {"id": "ev_weekly3", "type": "event",
   "details": {"starts_at": "2026-11-22T10:00:00.000Z", "rrule": "FREQ=WEEKLY;COUNT=3"}},
  {"id": "ev_until", "type": "event",
   "details": {"start_date": "2026-10-01", "rrule": "FREQ=WEEKLY;UNTIL=20261117"}},
  {"id": "ev_future", "type": "event", "details": {"start_date": "2027-03-01"}},
  {"id": "c_bday", "type": "contact", "details": {"birthday": "1990-05-01", "linked_user_id": "u2"}},
  {"id": "c_nested", "type": "contact"},
  {"id": "c_none", "type": "contact"},
  {"id": "t_assigned", "type": "task", "details": {"assignees": [{"id": "u2"}]}},
  {"id": "nf", "type": "note_folder"},
  {"id": "chat1", "type": "chat"}
])";

const char* const kTrashCore = R"([
  {"id": "trash_note", "type": "note"},
  {"id": "trash_old", "type": "note"}
])";

// n1 has two links to proj, so one neighbour row must carry both. ev_now is linked only to
// c_nested, so it is found around c_bday only by way of the nested contact. t_assigned has no link
// here: its tie to c_bday is the user id u2, found in its assignees and in the contact's
// linked_user_id.
const char* const kRelations = R"([
  {"from_id": "t_open", "to_id": "proj", "kind": "belongs_to"},
  {"from_id": "t_done", "to_id": "proj", "kind": "belongs_to"},
  {"from_id": "f_hidden", "to_id": "n1", "kind": "embedded_in"},
  {"from_id": "n_hidden", "to_id": "n1", "kind": "connected_to"},
  {"from_id": "c_nested", "to_id": "c_bday", "kind": "private_belongs_to"},
  {"from_id": "ev_now", "to_id": "c_nested", "kind": "attending"},
  {"from_id": "trash_note", "to_id": "proj", "kind": "belongs_to"},
  {"from_id": "n1", "to_id": "proj", "kind": "belongs_to"},
  {"from_id": "nf", "to_id": "proj", "kind": "belongs_to"},
  {"from_id": "n1", "to_id": "nf", "kind": "belongs_to"},
  {"from_id": "n1", "to_id": "proj", "kind": "connected_to"}
])";

model::CoreSnapshot Fixture() {
  model::CoreSnapshot data;
  // Shared by both calls of rows, so creation times run on from the live rows into the trash: proj
  // gets minute 00, chat1 17 and trash_note 18. The expected ids follow this order. The hour never
  // advances, so the times are valid for at most 60 rows.
  int minute = 0;
  const auto rows = [&](const char* text) {
    auto list = json::parse(text).get<std::vector<model::ItemRow>>();
    for (auto& row : list) {
      row.created_at = "2026-11-01T00:" + std::string(minute < 10 ? "0" : "") +
                       std::to_string(minute) + ":00.000Z";
      ++minute;
    }
    return list;
  };
  data.core = rows(kCore);
  data.trashCore = rows(kTrashCore);
  data.relations = json::parse(kRelations).get<std::vector<model::Relation>>();
  // trash_note was revoked six days before kNow and is expected in the trash; trash_old, revoked
  // almost 45 days before, is expected to have dropped out.
  data.trash = json::parse(R"([
      {"id": "trash_note", "type": "note", "revoked_at": "2026-12-10T08:00:00.000Z"},
      {"id": "trash_old", "type": "note", "revoked_at": "2026-11-01T08:00:00.000Z"}])")
                   .get<std::vector<model::TrashEntry>>();
  data.access = json::parse(R"([{"item_id": "chat1", "user_id": "u2", "level": "reader",
                                 "state": "accepted"}])")
                    .get<std::vector<model::AccessRow>>();
  // Only f_hidden gets a hiding time. n_hidden is hidden by the flag on its row alone, which
  // covers a hidden item without a known time.
  data.session = json::parse(R"({"hidden": [{"id": "f_hidden", "type": "file",
                                            "hidden_at": "2026-12-01T09:00:00.000Z"}]})")
                     .get<model::SessionBlock>();
  return data;
}

const model::Instant kNow = *model::ParseInstant("2026-12-16T06:00:00.000Z");

// Uses the real parser, so the cases also obey its argument rules. EXPECT stands here because
// ASSERT needs a function returning void; after a failed parse the test goes on with a default
// query and the failure recorded.
ListQuery Query(const char* args) {
  auto query = ParseListQuery(json::parse(args));
  EXPECT_TRUE(query.ok()) << query.status().message();
  return query.ok() ? *query : ListQuery{};
}

std::vector<std::string> Ids(const model::Listing& listing) {
  std::vector<std::string> ids;
  for (const auto& row : listing.items) ids.push_back(row.id);
  return ids;
}

// The reference points into listing, which must outlive it. A missing id records a failure and
// yields a static empty row, so the reference stays valid after the return.
const model::ItemRow& Row(const model::Listing& listing, std::string_view id) {
  for (const auto& row : listing.items) {
    if (row.id == id) return row;
  }
  ADD_FAILURE() << "no row " << id;
  static const model::ItemRow kNone;
  return kNone;
}

using Ids_ = std::vector<std::string>;

// ev_weekly3 starts before the 2026-11-24 window, but its three occurrences fall on 11-22, 11-29
// and 12-06, so two lie inside. ev_until last occurs on 2026-11-12, so it is missing from that
// window and present in October. chat1 is in no expected list, not even with show-all.
TEST(ListEvaluationTest, ListingParameters) {
  const auto data = Fixture();
  // A link in either direction ends orphanhood: c_bday is no orphan because c_nested points to it.
  // An assignee is not a link, so t_assigned stays an orphan. The calendar case wants a due date
  // on tasks and a birthday on contacts, which drops t_nodue, t_assigned, c_nested and c_none.
  const struct {
    const char* name;
    const char* args;
    Ids_ ids;
  } kCases[] = {
      {"default window: no hidden, finished or past events",
       R"({"p_from": "2026-11-24"})",
       {"proj", "t_open", "t_nodue", "n1", "ev_now", "ev_weekly3", "ev_future", "c_bday",
        "c_nested", "c_none", "t_assigned", "nf"}},
      {"show-all",
       R"({"p_show_all": true})",
       {"proj", "t_open", "t_done", "t_nodue", "n1", "f_hidden", "n_hidden", "ev_now", "ev_past",
        "ev_weekly3", "ev_until", "ev_future", "c_bday", "c_nested", "c_none", "t_assigned", "nf"}},
      {"one type",
       R"({"p_types": ["task"], "p_from": "2026-11-24"})",
       {"t_open", "t_nodue", "t_assigned"}},
      {"a type and its collection",
       R"({"p_types": ["note", "note_folder"], "p_show_all": true})",
       {"n1", "n_hidden", "nf"}},
      {"orphans only",
       R"({"p_orphans": true, "p_from": "2026-11-24"})",
       {"t_nodue", "ev_weekly3", "ev_future", "c_none", "t_assigned"}},
      {"non-orphans, show-all",
       R"({"p_orphans": false, "p_show_all": true})",
       {"proj", "t_open", "t_done", "n1", "f_hidden", "n_hidden", "ev_now", "c_bday", "c_nested",
        "nf"}},
      {"calendar",
       R"({"p_calendar": true, "p_types": ["event", "task", "contact"],
                       "p_from": "2026-11-24"})",
       {"t_open", "ev_now", "ev_weekly3", "ev_future", "c_bday"}},
      {"window with an end",
       R"({"p_types": ["event"], "p_from": "2026-11-24",
                                 "p_to": "2026-12-31T00:00:00.000Z"})",
       {"ev_now", "ev_weekly3"}},
      {"a past month",
       R"({"p_types": ["event"], "p_from": "2026-10-01", "p_to": "2026-10-31"})",
       {"ev_past", "ev_until"}},
      {"newest first",
       R"({"p_types": ["task"], "p_desc": true})",
       {"t_assigned", "t_nodue", "t_open"}},
      {"trash: kept entries only", R"({"p_state": "trash", "p_show_all": true})", {"trash_note"}},
      {"hidden", R"({"p_state": "hidden", "p_show_all": true})", {"f_hidden", "n_hidden"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto listing = EvaluateListing(data, Query(c.args), "u1", kNow);
    EXPECT_EQ(Ids(listing), c.ids);
    EXPECT_TRUE(listing.held.empty());  // only neighbourhoods count what they withhold
  }
}

TEST(ListEvaluationTest, OrphanMarksAndStateTimes) {
  const auto data = Fixture();
  const auto plain = EvaluateListing(data, Query(R"({"p_types": ["task"]})"), "u1", kNow);
  // Unset means that the mark was not asked for, which differs from false.
  EXPECT_EQ(Row(plain, "t_open").is_orphan, std::nullopt);
  const auto marked =
      EvaluateListing(data, Query(R"({"p_types": ["task"], "p_mark_orphans": true})"), "u1", kNow);
  EXPECT_EQ(Row(marked, "t_open").is_orphan, false);
  EXPECT_EQ(Row(marked, "t_nodue").is_orphan, true);

  const auto trash = EvaluateListing(data, Query(R"({"p_state": "trash"})"), "u1", kNow);
  // The time comes from revoked_at for trash and from hidden_at for hidden items. n_hidden has no
  // entry in the session block, so it is listed with a null time.
  EXPECT_EQ(Row(trash, "trash_note").extra["state_at"], "2026-12-10T08:00:00.000Z");
  const auto hidden = EvaluateListing(data, Query(R"({"p_state": "hidden"})"), "u1", kNow);
  EXPECT_EQ(Row(hidden, "f_hidden").extra["state_at"], "2026-12-01T09:00:00.000Z");
  EXPECT_TRUE(Row(hidden, "n_hidden").extra["state_at"].is_null());
}

TEST(ListEvaluationTest, Neighbourhoods) {
  const auto data = Fixture();
  // Around n1 the hidden note is held, while f_hidden shows because it is embedded in the host.
  // Around proj the finished t_done is held, but trash_note is not counted. With orphans only, the
  // list is empty because proj's neighbours are linked to proj, yet the held task remains.
  const struct {
    const char* name;
    const char* host;
    const char* args;
    Ids_ ids;
    std::map<std::string, std::int64_t> held;
  } kCases[] = {
      {"a hidden file embedded in the host shows; a hidden link is held",
       "n1",
       "{}",
       {"proj", "f_hidden", "nf"},
       {{"note", 1}}},
      {"show-all holds nothing back",
       "n1",
       R"({"p_show_all": true})",
       {"proj", "f_hidden", "n_hidden", "nf"},
       {}},
      {"finished tasks are held; trashed members are absent",
       "proj",
       "{}",
       {"t_open", "n1", "nf"},
       {{"task", 1}}},
      {"types outside the list are not counted", "proj", R"({"p_types": ["note"]})", {"n1"}, {}},
      {"the trash around a host",
       "proj",
       R"({"p_state": "trash", "p_show_all": true})",
       {"trash_note"},
       {}},
      {"tasks assigned to the contact's user", "c_bday", "{}", {"c_nested", "t_assigned"}, {}},
      {"links of nested contacts",
       "c_bday",
       R"({"p_via_nested": true})",
       {"ev_now", "c_nested", "t_assigned"},
       {}},
      {"orphans filter after the counts", "proj", R"({"p_orphans": true})", {}, {{"task", 1}}},
      {"an unknown host has no neighbours", "gone", R"({"p_show_all": true})", {}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto query = Query(c.args);
    // Set directly because ParseListQuery accepts only a UUID as p_host and would refuse a short
    // id such as n1.
    query.host = c.host;
    const auto listing = EvaluateListing(data, query, "u1", kNow);
    EXPECT_EQ(Ids(listing), c.ids);
    EXPECT_EQ(listing.held, c.held);
  }
}

TEST(ListEvaluationTest, NeighbourRowsCarryTheirLinkEdgesAndParentsWithin) {
  const auto data = Fixture();
  ListQuery query;
  query.host = "proj";
  const auto listing = EvaluateListing(data, query, "u1", kNow);
  const auto& n1 = Row(listing, "n1");
  // Two links still give one row: rel_kind names belongs_to, while edges lists both. The direction
  // is kIn because the links run from n1 to the host.
  EXPECT_EQ(n1.rel_kind, "belongs_to");
  EXPECT_EQ(n1.rel_dir, model::EdgeDir::kIn);
  EXPECT_EQ(json(*n1.edges), json::parse(R"([{"kind": "belongs_to", "dir": "in"},
                                            {"kind": "connected_to", "dir": "in"}])"));
  // The project is the host, so only the collection counts as a parent within the listing.
  ASSERT_EQ(n1.parents.size(), 1u);
  EXPECT_EQ(n1.parents[0].id, "nf");
  EXPECT_EQ(n1.parents[0].type, "note_folder");

  query.host = "c_bday";
  query.via_nested = true;
  const auto around_contact = EvaluateListing(data, query, "u1", kNow);
  // Found through its assignee and not through a stored link, so its edge list is present but
  // empty.
  const auto& assigned = Row(around_contact, "t_assigned");
  EXPECT_EQ(assigned.rel_kind, "assigned");
  EXPECT_EQ(assigned.edges->size(), 0u);
  // The link runs to c_nested and not to the host, yet the row carries that link's kind and
  // direction.
  const auto& attending = Row(around_contact, "ev_now");
  EXPECT_EQ(attending.rel_kind, "attending");
  EXPECT_EQ(attending.rel_dir, model::EdgeDir::kIn);
  if constexpr (!model::kChatsEnabled) {
    for (const auto& row : around_contact.items) EXPECT_NE(row.type, "chat");
  } else {
    EXPECT_EQ(Row(around_contact, "chat1").rel_kind, "participant");
  }
}

}  // namespace
}  // namespace korvalen::view
