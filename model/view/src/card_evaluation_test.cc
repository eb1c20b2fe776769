/*
 * Checks the card and the session summary against small snapshots parsed from JSON, at a fixed
 * instant so that trash expiry and due dates do not depend on the clock. The card tests share the
 * project built by Data(), while the session test builds its own rows, each there for a particular
 * mark or badge. Expected lists are compared in full, so a new row usually changes several
 * expectations.
 */
#include "korvalen/view/card_evaluation.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace korvalen::view {
namespace {

using nlohmann::json;

// At this instant the trash entry of 10 December is about six days old and still live, while that
// of 1 November is about 45 days old and expired.
const model::Instant kNow = *model::ParseInstant("2026-12-16T06:00:00.000Z");

// u1 owns a project with a task, a note and a trashed note; u2 co-owns the project, u3 has been
// offered access by both owners at different levels.
model::CoreSnapshot Data(const char* my_level = "owner") {
  model::CoreSnapshot data;
  data.core = json::parse(R"([
      {"id": "proj", "type": "project", "created_by": "u2", "created_at": "2026-12-01T00:00:00.000Z"},
      {"id": "task", "type": "task", "details": {"status": "todo"}},
      {"id": "note", "type": "note", "details": {"ext": {"source": "feed"}}},
      {"id": "chat", "type": "chat", "details": {"kind": "direct"}}])")
                  .get<std::vector<model::ItemRow>>();
  // Changes only the level stored on the project row, which must stay first in `core`. The access
  // rows still name u1 as owner, so a test can tell which of the two decides.
  data.core[0].my_level = *model::ParseAccessLevel(my_level);
  data.trashCore = json::parse(R"([{"id": "gone", "type": "note"}, {"id": "old", "type": "task"}])")
                       .get<std::vector<model::ItemRow>>();
  data.trash = json::parse(R"([
      {"id": "gone", "type": "note", "revoked_at": "2026-12-10T00:00:00.000Z"},
      {"id": "old", "type": "task", "revoked_at": "2026-11-01T00:00:00.000Z"}])")
                   .get<std::vector<model::TrashEntry>>();
  // The live and the trashed items all belong to the project, so a trashed one leaking into the
  // live counts would show.
  data.relations = json::parse(R"([
      {"from_id": "task", "to_id": "proj", "kind": "belongs_to"},
      {"from_id": "note", "to_id": "proj", "kind": "belongs_to"},
      {"from_id": "gone", "to_id": "proj", "kind": "belongs_to"},
      {"from_id": "old", "to_id": "proj", "kind": "belongs_to"}])")
                       .get<std::vector<model::Relation>>();
  // The order matters: owners and grantees come out in the order of these rows. The last row
  // belongs to another item and must not add an owner to the project's card.
  data.access = json::parse(R"([
      {"item_id": "proj", "user_id": "u1", "name": "Ann", "level": "owner", "state": "owner"},
      {"item_id": "proj", "user_id": "u2", "name": "Bob", "level": "owner", "state": "owner"},
      {"item_id": "proj", "user_id": "u3", "name": "Cy", "level": "editor", "state": "pending",
       "by_id": "u1", "by_name": "Ann"},
      {"item_id": "proj", "user_id": "u3", "name": "Cy", "level": "reader", "state": "pending",
       "by_id": "u2", "by_name": "Bob"},
      {"item_id": "task", "user_id": "u1", "name": "Ann", "level": "owner", "state": "owner"}])")
                    .get<std::vector<model::AccessRow>>();
  return data;
}

TEST(CardEvaluationTest, CardOfAnOwnedItem) {
  // The snapshot is a temporary that ends with this statement, so the card must own everything
  // checked below.
  const auto card = BuildCard(Data(), nullptr, "proj", "u1", kNow);
  ASSERT_TRUE(card);
  // Resolved from `created_by` "u2" through that user's access row.
  EXPECT_EQ(card->creator, "Bob");
  ASSERT_EQ(card->owners.size(), 2u);
  EXPECT_TRUE(card->owners[0].isMe);
  EXPECT_FALSE(card->owners[1].isMe);
  ASSERT_TRUE(card->grantees);
  ASSERT_EQ(card->grantees->size(), 2u);
  // Bob's reader offer does not match Ann's editor offer, so Ann's waits for Bob; Bob's waits
  // for nobody.
  ASSERT_EQ((*card->grantees)[0].waitingFor.size(), 1u);
  EXPECT_EQ((*card->grantees)[0].waitingFor[0].id, "u2");
  EXPECT_TRUE((*card->grantees)[1].waitingFor.empty());
  // The task is unfinished and nothing here is hidden, so both live neighbours count; the chat has
  // no relation to the project.
  EXPECT_EQ(card->counts, (std::map<std::string, std::int64_t>{{"note", 1}, {"task", 1}}));
  EXPECT_EQ(card->trash_links, 1);  // the expired entry is gone
  EXPECT_FALSE(card->trashed_at);
  // Only notes and mails carry a text.
  EXPECT_EQ(card->item.body, std::nullopt);
}

TEST(CardEvaluationTest, WhatEachCardShows) {
  const auto data = Data("editor");
  EXPECT_FALSE(BuildCard(data, nullptr, "proj", "u1", kNow)->grantees);  // not an owner

  // Deliberately has another version and no "ext", to show which fields come from the body and
  // which from the stored row.
  const model::ItemBody body{.version = 7, .details = json{{"body", "<p>hi</p>"}}};
  const auto note = BuildCard(data, &body, "note", "u1", kNow);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->item.version, 7);
  EXPECT_EQ(note->item.body, "<p>hi</p>");
  // Still the stored row's value, although the body's details replaced the rest.
  EXPECT_EQ(note->external, json({{"source", "feed"}}));

  // This id is in `trashCore` only, so the card is reached through its trash entry.
  const auto trashed = BuildCard(data, nullptr, "gone", "u1", kNow);
  ASSERT_TRUE(trashed);
  EXPECT_EQ(trashed->trashed_at, "2026-12-10T00:00:00.000Z");

  EXPECT_FALSE(BuildCard(data, nullptr, "old", "u1", kNow));      // trash entry expired
  EXPECT_FALSE(BuildCard(data, nullptr, "missing", "u1", kNow));  // not the user's
  // Compared with the constant so that the test holds whether chats are enabled or not.
  EXPECT_EQ(BuildCard(data, nullptr, "chat", "u1", kNow).has_value(), model::kChatsEnabled);
}

TEST(CardEvaluationTest, SessionSummary) {
  // The profile contact has a version but no seen one, like the rows expected as changed, so it
  // would turn up in the marks if it were not skipped. "t_late" and "n_said" have been seen at
  // their current version and must not count as changed.
  model::CoreSnapshot data;
  data.core = json::parse(R"([
      {"id": "me", "type": "contact", "version": 3},
      {"id": "t_new", "type": "task", "version": 2, "seen_version": 1, "important": true},
      {"id": "t_done", "type": "task", "version": 2, "details": {"status": "done"}},
      {"id": "t_late", "type": "task", "version": 1, "seen_version": 1,
       "details": {"status": "todo", "due_at": "2026-12-15T09:00:00.000Z"}},
      {"id": "n_said", "type": "note", "version": 1, "seen_version": 1, "comment_version": 2,
       "seen_comment_version": 1},
      {"id": "n_hidden", "type": "note", "version": 1, "hidden": true, "important": true},
      {"id": "ev_over", "type": "event", "version": 1, "details": {"start_date": "2026-12-14"}}])")
                  .get<std::vector<model::ItemRow>>();
  // No `trashCore` is given: the unseen badge needs the entries alone.
  data.trash = json::parse(R"([{"id": "x", "type": "note", "revoked_at": "2026-12-10T00:00:00.000Z",
                                 "unseen": true}])")
                   .get<std::vector<model::TrashEntry>>();
  // "t9" is both pending and offered to check that it counts once; "p2" is hidden to check that it
  // is listed but not counted.
  data.session = json::parse(R"({"status": {"profile_item_id": "me"}, "pendingTasks": ["t9"],
      "offers": [{"item_id": "t9", "type": "task", "level": "editor"},
                 {"item_id": "p1", "type": "project", "level": "reader"},
                 {"item_id": "p2", "type": "project", "level": "reader", "hidden": true}]})")
                     .get<model::SessionBlock>();
  const auto summary = SummarizeSession(data, kNow, time::Zone::Utc());
  // Folds the quiet flag into the id, so one comparison checks membership, order and flag.
  const auto ids = [](const std::vector<model::SessionMark>& marks) {
    std::vector<std::string> out;
    for (const auto& mark : marks) out.push_back(mark.id + (mark.quiet ? "(quiet)" : ""));
    return out;
  };
  // Marks follow the order of `core`. Done, hidden and past rows are present but quiet.
  EXPECT_EQ(ids(summary.changed), (std::vector<std::string>{"t_new", "t_done(quiet)",
                                                            "n_hidden(quiet)", "ev_over(quiet)"}));
  EXPECT_EQ(ids(summary.important), (std::vector<std::string>{"t_new", "n_hidden(quiet)"}));
  EXPECT_EQ(ids(summary.commented), std::vector<std::string>{"n_said"});
  // Only "t_late" counts: it was due on 15 December, the day before `kNow`. The other tasks have
  // no due date.
  EXPECT_EQ(summary.overdueTasks, 1);
  // "count:task" is "t_new" and "t_late"; "total:task" adds "t_done". The past event has a total
  // but no count, and "n_hidden" raises no "important:note". "project" is 1 for "p1" alone, and
  // "task" is 1 for "t9".
  EXPECT_EQ(summary.badges, (std::map<std::string, std::int64_t>{{"changed:task", 1},
                                                                 {"count:note", 1},
                                                                 {"count:task", 2},
                                                                 {"important:task", 1},
                                                                 {"project", 1},
                                                                 {"task", 1},
                                                                 {"total:event", 1},
                                                                 {"total:note", 2},
                                                                 {"total:task", 3},
                                                                 {"trash_unseen", 1}}));
  // The hidden offer is included here.
  EXPECT_EQ(summary.offers.size(), 3u);
}

}  // namespace
}  // namespace korvalen::view
