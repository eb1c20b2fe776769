/*
 * Builds the world the read suites start from and gives them short ways to call the server. SetUp
 * signs up the two users, then a suite calls ArrangeItems, which writes items, links, access and
 * per-user state with plain SQL, so the reads are tested without relying on any writing procedure.
 * Call and Error then send procedures as one of the users and check only the status, leaving the
 * content to the test.
 */
#include "sync/read_fixture.h"

namespace korvalen::server::testing {

using nlohmann::json;

// Bob has to be approved, or he would count among the pending users that the session test expects
// to be zero. Ann gets no approval here; that test treats her as the administrator.
void ReadTest::SetUp() {
  ServerTest::SetUp();
  if (IsSkipped()) return;
  ann_ = server().SignUpConfirmed("ann@example.com", "ann.k");
  bob_ = server().SignUpConfirmed("bob@example.com", "bob.k");
  server().Approve(bob_.user_id);
}

// `minute` must lie in 0 to 59, since it is only padded to two digits: 4 gives
// 2026-12-01T00:04:00.000Z. An empty title is stored as null, and the same JSON goes into both
// details and body, so light and full reads agree.
void ReadTest::Item(const std::string& id, const std::string& type, const std::string& owner,
                    int minute, const json& body, const std::string& title) {
  const std::string at =
      "2026-12-01T00:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute) + ":00.000Z";
  Sql("INSERT INTO items (id, type, title, version, created_at, created_by, updated_at, "
      "updated_by, details, body, rev) VALUES (?, ?, ?, 1, ?, ?, ?, ?, ?, ?, 1)",
      {id, type, title.empty() ? Param(nullptr) : Param(title), at, owner, at, owner, body.dump(),
       body.dump()});
  // Visibility is read from item_access, not from created_by, so without this row even the owner
  // would not see the item.
  Grant(id, owner, "owner", 4);
}

void ReadTest::Link(const std::string& from, const std::string& to, const std::string& kind,
                    const std::string& by) {
  Sql("INSERT INTO relations (from_id, to_id, kind, created_by, created_at) VALUES (?, ?, ?, ?, "
      "'2026-12-01T01:00:00.000Z')",
      {from, to, kind, by});
}

// Reads count only the states 'owner' and 'accepted'. In these suites level 1 is a reader, 3 an
// editor and 4 the owner.
void ReadTest::Grant(const std::string& item, const std::string& user, const std::string& state,
                     int level, const std::string& by) {
  Sql("INSERT INTO item_access (item_id, user_id, state, level, by_id, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, '2026-12-01T01:00:00.000Z', '2026-12-01T01:00:00.000Z')",
      {item, user, state, level, by});
}

// The row is created first if it is missing, because the UPDATE alone would change nothing. An
// existing row keeps its other columns, so "hidden" and "hidden_at" can be set by two calls.
void ReadTest::SetState(const std::string& user, const std::string& item, const std::string& column,
                        const Param& value) {
  Sql("INSERT INTO user_item_state (user_id, item_id) VALUES (?, ?) ON CONFLICT DO NOTHING",
      {user, item});
  // The column name comes from the test's own code, never from outside.
  Sql("UPDATE user_item_state SET " + column + " = ? WHERE user_id = ? AND item_id = ?",
      {value, user, item});
}

// The tests' expected counts and neighbour lists follow from this arrangement, so an added item or
// link can change them. Item already grants the owner, which is why only the two shares between
// Ann and Bob are granted separately.
void ReadTest::ArrangeItems() {
  const std::string& ann = ann_.user_id;
  const std::string& bob = bob_.user_id;
  Item(ids::kProject, "project", ann, 1, json::object(), "Garden");
  Item(ids::kTask, "task", ann, 2, {{"status", "todo"}, {"due_date", "2026-12-20"}}, "Dig");
  Item(ids::kDoneTask, "task", ann, 3, {{"status", "done"}}, "Buy seeds");
  Item(ids::kHiddenNote, "note", ann, 4, {{"body", "<p>secret</p>"}}, "Hidden");
  Item(ids::kEvent, "event", ann, 5, {{"start_date", "2026-12-16"}}, "Fair");
  Item(ids::kOldEvent, "event", ann, 6, {{"start_date", "2026-10-01"}}, "Old fair");
  Item(ids::kTrashedNote, "note", ann, 7, json::object(), "Thrown away");
  Item(ids::kLooseNote, "note", ann, 8, {{"body", "<p>loose</p>"}}, "Loose");
  Item(ids::kContact, "contact", ann, 9, {{"linked_user_id", bob}}, "Bob");
  Item(ids::kNestedContact, "contact", ann, 10, json::object(), "Bob at work");
  Item(ids::kSharedNote, "note", bob, 11, json::object(), "Shared");
  Item(ids::kBobsNote, "note", bob, 12, json::object(), "Bob's own");
  Link(ids::kTask, ids::kProject, "belongs_to", ann);
  Link(ids::kDoneTask, ids::kProject, "belongs_to", ann);
  Link(ids::kHiddenNote, ids::kProject, "belongs_to", ann);
  Link(ids::kTrashedNote, ids::kProject, "belongs_to", ann);
  Link(ids::kNestedContact, ids::kContact, "private_belongs_to", ann);
  Link(ids::kEvent, ids::kNestedContact, "attending", ann);
  // Bob's private note is linked to a project Ann owns, which lets the suites check that a read
  // does not reveal an item through its links.
  Link(ids::kBobsNote, ids::kProject, "connected_to", bob);
  Link(ids::kSharedNote, ids::kProject, "connected_to", bob);
  Grant(ids::kSharedNote, ann, "accepted", 1, bob);
  Grant(ids::kProject, bob, "accepted", 3, ann);
  SetState(ann, ids::kHiddenNote, "hidden", 1);
  SetState(ann, ids::kHiddenNote, "hidden_at", "2026-12-02T00:00:00.000Z");
  Sql("UPDATE items SET trashed_at = '2026-12-10T00:00:00.000Z' WHERE id = ?", {ids::kTrashedNote});
}

json ReadTest::Call(const SignedIn& user, const std::string& name, const json& args) {
  const auto result = server().Rpc(name, args, user.access_token);
  EXPECT_EQ(result.status, 200) << name << ": " << result.body;
  return result.json();
}

// Returns the message, such as "BAD_ARG:p_id", or an empty string if the answer has none.
std::string ReadTest::Error(const SignedIn& user, const std::string& name, const json& args) {
  const auto result = server().Rpc(name, args, user.access_token);
  EXPECT_NE(result.status, 200) << name << " should fail";
  return result.json().value("message", "");
}

}  // namespace korvalen::server::testing
