// Notes and checklists through the engine against the real korvalen-server on loopback: item
// briefs read from the device copy, asked of the server only for what the copy lacks and never
// remembered when the server could not answer; a note body sanitised before it is queued, so the
// copy shows what the server stores; checklist rows checked before they are queued and saved
// offline until the server is back.
#include "korvalen/model/note_html.h"
#include "korvalen/model/text.h"
#include "signed_in_engine_test.h"

namespace korvalen::client {
namespace {

using nlohmann::json;
using server::testing::SignedIn;

// Has the shape of a real id but no test creates it, so it stands for an item that is absent,
// unlike "nope" or "../x", which are not ids at all.
constexpr char kNoSuchId[] = "00000000-0000-4000-8000-000000000000";

class EngineNotesTest : public testing::SignedInEngineTest {
 protected:
  // Goes through the items.call operation and expects success; Refusal below calls the engine
  // directly instead, because it needs the failed Result.
  json Rpc(const std::string& fn, json args) {
    return Ok("items.call", {{"fn", fn}, {"args", args}});
  }
  // Success comes back as the word "accepted", so a call that should have been refused shows up as
  // a plain mismatch against the expected code.
  std::string Refusal(const std::string& fn, json args) {
    const Result<json> r = engine_->Rpc(fn, std::move(args));
    return r.ok() ? "accepted" : r.status().message();
  }
  // The server's own answer for a user, as another device would ask.
  json ServerRpc(const SignedIn& who, const std::string& fn, const json& args) {
    // Bypasses the engine and its copy, so server_ must be running and `who` must hold a current
    // token.
    const auto answer = server_->Rpc(fn, args, who.access_token);
    EXPECT_LT(answer.status, 300) << fn << " " << answer.body;
    // With exceptions off, a body that is not JSON gives a discarded value, which then fails the
    // caller's comparison instead of throwing.
    return json::parse(answer.body, nullptr, false);
  }
  // Nothing is waiting in the outbox: neither sending nor failed.
  void ExpectNothingQueued() {
    const json state = Ok("outbox.state");
    EXPECT_EQ(state["sending"], 0);
    EXPECT_EQ(state["failed"], json::array());
  }
};

TEST_F(EngineNotesTest, BriefsComeFromTheCopyAndTheServerOnlyForTheRest) {
  StartWithCopy();
  const std::string note = Rpc("create_item", {{"p_type", "note"}, {"p_title", "Plan"}});
  const std::string old = Rpc("create_item", {{"p_type", "list"}, {"p_title", "Old"}});
  Rpc("trash_items", {{"p_ids", {old}}});
  // The outbox has to drain before the refresh, so that the refresh reads a server which already
  // holds both items and the trashing.
  ASSERT_TRUE(engine_->WaitSent());
  ASSERT_TRUE(Call("sync.refresh").ok());
  SignedIn bob = server_->SignUpConfirmed("bob@example.org", "bob.b1");
  server_->Approve(bob.user_id);
  // The sign-in replaces the whole record, so the calls below use the token issued after the
  // approval.
  bob = server_->SignIn("bob@example.org");
  // Bob's note is shared with nobody, so the engine's user has no copy of it and no right to it:
  // the one id here whose answer depends on the server.
  const std::string strangers =
      ServerRpc(bob, "create_item", {{"p_type", "note"}, {"p_title", "Bob's"}});

  // Away from the server the copy still answers, the trash included, and ids that are not ids
  // are nobody's; what only the server knows is unknown, not "no access".
  server_.reset();
  const json note_brief = {{"id", note}, {"type", "note"}, {"title", "Plan"}};
  const json old_brief = {{"id", old}, {"type", "list"}, {"title", "Old"}};
  const json unknown = {{"unknown", true}};
  // Answers are matched to ids by position: four ids give four entries, and a malformed id yields
  // null in its place rather than being dropped.
  EXPECT_EQ(Ok("items.briefs", {{"ids", {note, old, "../x", ""}}}),
            json({note_brief, old_brief, nullptr, nullptr}));
  EXPECT_EQ(Ok("items.briefs", {{"ids", {strangers, note}}}), json({unknown, note_brief}));
  // Asked a second time because a failed lookup stored as "no access" would turn this answer into
  // null.
  EXPECT_EQ(Ok("items.briefs", {{"ids", {strangers}}}), json({unknown})) << "still not known";

  // Once the server answers, what it leaves out is no access, and that is kept.
  StartServer();
  EXPECT_EQ(Ok("items.briefs", {{"ids", {strangers, note, kNoSuchId}}}),
            json({nullptr, note_brief, nullptr}));
  // With the server gone again, a null for Bob's note can only come from what the engine kept;
  // otherwise it would be unknown as before.
  server_.reset();
  EXPECT_EQ(Ok("items.briefs", {{"ids", {strangers}}}), json({nullptr}));
}

TEST_F(EngineNotesTest, DirectModeAsksTheServerForBriefsAndRows) {
  StartEngine(nullptr);
  const std::string note = Rpc("create_item", {{"p_type", "note"}, {"p_title", "Plan"}});
  EXPECT_EQ(Ok("items.briefs", {{"ids", {note, "nope", kNoSuchId}}}),
            json({{{"id", note}, {"type", "note"}, {"title", "Plan"}}, nullptr, nullptr}));

  const std::string list = Rpc("create_item", {{"p_type", "list"}, {"p_title", "Shopping"}});
  // Carries the old important flag and no priority; the read below must give priority 3 in its
  // place.
  const json old_row = {{"id", "a2345"}, {"text", "Milk"}, {"done", false}, {"important", true}};
  // A new list is at version 1, so that is the version expected here, and the call answers with
  // the new one, 2, which items.rows then reports too.
  EXPECT_EQ(
      Rpc("set_list",
          {{"p_id", list}, {"p_expected_version", 1}, {"p_rows", {old_row}}, {"p_title", nullptr}}),
      2);
  EXPECT_EQ(Ok("items.rows", {{"id", list}}),
            json({{"rows", {{{"id", "a2345"}, {"text", "Milk"}, {"done", false}, {"priority", 3}}}},
                  {"version", 2}}));
  // A list that does not exist reads as null, not as an error.
  EXPECT_EQ(Ok("items.rows", {{"id", kNoSuchId}}), json());
}

TEST_F(EngineNotesTest, OfflineNoteAndChecklistReachTheServerAsTheCopyShowsThem) {
  StartWithCopy();
  const std::string note =
      Rpc("create_item", {{"p_type", "note"}, {"p_title", "Plan"}, {"p_body", "<p>first</p>"}});
  const std::string list = Rpc("create_item", {{"p_type", "list"}, {"p_title", "Shopping"}});
  ASSERT_TRUE(engine_->WaitSent());
  ASSERT_TRUE(Call("sync.refresh").ok());

  server_.reset();
  const std::string hostile =
      "<p onclick=\"steal()\">Hi <script>alert(1)</script><img src=x onerror=alert(1)>"
      "<a href=\"javascript:alert(1)\">there</a></p><iframe src=\"https://evil.example\"></iframe>";
  // Read from the copy, since the server is already down; the queued update carries it as the
  // version it expects to replace.
  const int64_t note_version = Ok("items.body", {{"id", note}})["version"];
  Rpc("update_item", {{"p_id", note},
                      {"p_expected_version", note_version},
                      {"p_title", "Plan"},
                      {"p_body", hostile}});
  const std::string clean = model::SanitizeNoteHtml(hostile).value();
  EXPECT_EQ(Ok("items.card", {{"id", note}})["details"]["body"], clean);
  // The comparison above only shows that the copy agrees with the sanitiser; this loop checks the
  // sanitiser's own output.
  for (const char* gone : {"script", "onerror", "onclick", "javascript", "iframe"}) {
    EXPECT_EQ(clean.find(gone), std::string::npos) << gone;
  }

  // One row with a plain priority, one with an extra note field that must survive, and one in the
  // old important form.
  const json rows = json::array({
      {{"id", "a2345"}, {"text", "Milk"}, {"done", true}, {"priority", 2}},
      {{"id", "b2345"}, {"text", "Bread"}, {"done", false}, {"priority", 3}, {"note", "kept"}},
      {{"id", "c2345"}, {"text", "Eggs"}, {"done", false}, {"important", true}},
  });
  const int64_t list_version = Ok("items.rows", {{"id", list}})["version"];
  Rpc("set_list", {{"p_id", list},
                   {"p_expected_version", list_version},
                   {"p_rows", rows},
                   {"p_title", nullptr}});
  const json read = Ok("items.rows", {{"id", list}});
  ASSERT_EQ(read["rows"].size(), 3u);
  EXPECT_EQ(read["rows"][1]["note"], "kept");
  EXPECT_EQ(read["rows"][2]["priority"], 3) << "the old important flag reads as important";
  EXPECT_FALSE(read["rows"][2].contains("important"));
  // Finds the list by id in the listing and returns its details. If it is missing the result is
  // null, so the checks on total and done fail without crashing.
  auto summary = [&] {
    const json listing = Ok("items.list", {{"args", {{"p_types", {"list"}}}}});
    for (const json& row : listing["items"]) {
      if (row["id"] == list) return row["details"];
    }
    return json();
  };
  // Three rows were written and only Milk is done, so the copy must count 3 and 1 before the
  // server has seen them.
  EXPECT_EQ(summary()["total"], 3);
  EXPECT_EQ(summary()["done"], 1);

  // Must come before the direct server reads below, which hold only once both queued writes have
  // arrived.
  Reconnect();
  const json card = ServerRpc(me_, "get_card", {{"p_id", note}});
  EXPECT_EQ(card["details"]["body"], clean);
  const json stored = ServerRpc(me_, "get_list", {{"p_id", list}});
  // The server still holds the important flag as written, so turning it into priority 3 happens on
  // reading, not on sending.
  EXPECT_EQ(stored["rows"], rows) << "stored as sent";
  ASSERT_TRUE(Call("sync.refresh").ok());
  // Compares the version as well as the rows, so the version the copy showed while offline must
  // match the one after the refresh.
  EXPECT_EQ(Ok("items.rows", {{"id", list}}), read) << "the copy read the same before and after";
  EXPECT_EQ(summary()["total"], 3);
  EXPECT_EQ(summary()["done"], 1);
  const json cards = Ok("check.cards");
  EXPECT_EQ(cards["problems"], json::array()) << cards.dump();
}

TEST_F(EngineNotesTest, BadBodiesAndRowsAreRefusedBeforeTheyAreQueued) {
  StartWithCopy();
  const std::string note = Rpc("create_item", {{"p_type", "note"}, {"p_title", "Plan"}});
  const std::string list = Rpc("create_item", {{"p_type", "list"}, {"p_title", "Shopping"}});
  ASSERT_TRUE(engine_->WaitSent());
  server_.reset();  // anything queued now would stay in the outbox

  // Builds a valid row by default, so each case below breaks a single rule.
  const auto row = [](const std::string& id, json text = "x") {
    return json{{"id", id}, {"text", text}, {"done", false}};
  };
  json many = json::array();
  // Ids r0 to r1000 are all different, so these 1001 rows break the count limit of 1000 and not
  // the duplicate rule.
  for (int i = 0; i < 1001; ++i) many.push_back(row("r" + std::to_string(i)));
  // Tags are markup, so a body of tags over the limit stays over it after sanitising.
  std::string long_body;
  while (long_body.size() < 50'001) long_body += "<p>ab</p>";
  // The refusal quotes the length in UTF-16 units after sanitising, so the expected code is built
  // from this value and not from the size of the raw body.
  const size_t long_length = *model::Utf16Length(model::SanitizeNoteHtml(long_body).value());
  ASSERT_GT(long_length, 50'000u);

  struct Case {
    const char* name;
    std::string fn;
    json args;
    std::string code;
  };
  // Each code names the rule broken and, for limits, the actual value and then the maximum. With
  // texts of 501 and 600 characters the answer is 600:500, so the first row over the limit is not
  // the one reported. A title of 5 is refused, while the null title used in the other tests is
  // accepted.
  const Case cases[] = {
      {"rows not a list", "set_list", {{"p_id", list}, {"p_rows", "x"}}, "BAD_LIST_ROWS:shape"},
      {"done not a boolean",
       "set_list",
       {{"p_id", list}, {"p_rows", {{{"id", "a"}, {"text", "x"}, {"done", 1}}}}},
       "BAD_LIST_ROWS:shape"},
      {"a row twice",
       "set_list",
       {{"p_id", list}, {"p_rows", {row("a"), row("a")}}},
       "BAD_LIST_ROWS:dup_id"},
      {"too many rows",
       "set_list",
       {{"p_id", list}, {"p_rows", many}},
       "BAD_LIST_ROWS_COUNT:1001:1000"},
      {"a row too long",
       "set_list",
       {{"p_id", list},
        {"p_rows", {row("a", std::string(501, 'x')), row("b", std::string(600, 'y'))}}},
       "BAD_LIST_ROWS_TEXT:600:500"},
      {"a bad title",
       "set_list",
       {{"p_id", list}, {"p_rows", json::array()}, {"p_title", 5}},
       "BAD_ARG:p_title"},
      {"a body too long",
       "update_item",
       {{"p_id", note}, {"p_body", long_body}},
       "BAD_ARG:note_body_len:" + std::to_string(long_length) + ":50000"},
      {"a new note too long",
       "create_item",
       {{"p_type", "note"}, {"p_title", "Big"}, {"p_body", long_body}},
       "BAD_ARG:note_body_len:" + std::to_string(long_length) + ":50000"},
      {"a body not UTF-8",
       "update_item",
       {{"p_id", note}, {"p_body", "<p>\xff</p>"}},
       "BAD_ARG:p_body"},
      {"a body on a new task",
       "create_item",
       {{"p_type", "task"}, {"p_title", "T"}, {"p_body", "<p>x</p>"}},
       "BAD_ARG:p_body"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Refusal(c.fn, c.args), c.code);
  }
  ExpectNothingQueued();
  // A refused change must not touch the copy either: the list is still as empty as when it was
  // created.
  EXPECT_EQ(Ok("items.rows", {{"id", list}})["rows"], json::array());
}

}  // namespace
}  // namespace korvalen::client
