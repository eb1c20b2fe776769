// The engine's generic item readers and helpers against the real korvalen-server on loopback:
// seen marks recorded, sent and confirmed by the stamp's seen part; the session summary, people
// names, history lines, neighbour counts, briefs, details and tags read from the device copy or
// the Backend; error texts and input limits for the page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "korvalen/client/engine.h"
#include "korvalen/platform/memory_secret_store.h"
#include "korvalen/server/testing/test_server.h"

namespace korvalen::client {
namespace {

using nlohmann::json;
using server::testing::SignedIn;
using server::testing::TestDatabase;
using server::testing::TestServer;

// SignUpConfirmed takes no password, so this has to be the one the test server gives its accounts;
// StartEngine signs in with it.
constexpr char kPassword[] = "Abcdef1!";

// A test picks its mode by the way it starts the engine: StartWithCopy for a device copy,
// StartEngine(nullptr) for direct mode. Writes through ServerRpc and Sql bypass the engine, so a
// running device copy learns of them only when it refreshes, while writes through `items.call`
// pass through the engine's own outbox.
class EngineItemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name holds the process id, which the system reuses, so an earlier run that broke
    // off could have left data under the same name.
    std::filesystem::remove_all(dir_);
    db_ = std::make_unique<TestDatabase>("sqlite");
    server_ = std::make_unique<TestServer>(*db_);
    me_ = server_->SignUpConfirmed("alice@example.org", "alice1");  // the first account: approved
  }
  void TearDown() override {
    // Users go before what they use: the engine talks to the server, and the server was built on a
    // reference to the database. The folder is removed last, once no engine works in it.
    engine_.reset();
    server_.reset();
    db_.reset();
    std::filesystem::remove_all(dir_);
  }

  // `secrets` null: no credential store, so no device copy (direct mode).
  void StartEngine(std::shared_ptr<platform::SecretStore> secrets) {
    EngineOptions options;
    options.data_folder = dir_;
    options.backend.url = server_->base_url();
    options.secrets = std::move(secrets);
    // The new engine is constructed before the assignment releases an old one, so a test that
    // restarts must reset `engine_` first, or two engines would share `dir_` for a while.
    engine_ = std::make_unique<Engine>(options);
    ASSERT_TRUE(
        Call("session.signIn", {{"email", "alice@example.org"}, {"password", kPassword}}).ok());
    // A successful sign-in reply is not taken as proof that the session has reached the app, so
    // the gate is polled as well.
    WaitFor([&] { return (*Call("session.state"))["gate"] == "app"; }, "signed in");
  }
  // Can be called again after `engine_.reset()`: `dir_` and `secrets_` are unchanged, so the next
  // engine opens what the previous one left. Both waits matter, since the copy can be active while
  // its `meta` is still null, and a test reading then would find it without its first load.
  void StartWithCopy() {
    StartEngine(secrets_);
    WaitFor([&] { return (*Call("sync.state"))["active"] == true; }, "device copy on");
    WaitFor([&] { return !(*Call("sync.state"))["meta"].is_null(); }, "first load");
  }

  // Blocks until the engine replies. The callback holds a reference to the local promise, which is
  // sound because get() keeps this frame alive until the value is set; returning earlier, for
  // example on a timeout, would leave that reference dangling.
  Result<json> Call(const std::string& op, json args = nullptr) {
    std::promise<Result<json>> result;
    engine_->Call(op, std::move(args), [&](Result<json> r) { result.set_value(std::move(r)); });
    return result.get_future().get();
  }
  // For calls that are expected to succeed. A failure is recorded with the operation's name and
  // null is returned, so the test goes on and later expectations may fail as well; use Call where
  // the error itself is examined.
  json Ok(const std::string& op, json args = nullptr) {
    Result<json> r = Call(op, std::move(args));
    EXPECT_TRUE(r.ok()) << op << ": " << r.status().message();
    return r.ok() ? *r : json();
  }
  // Gives up after 500 rounds of 20 ms, about 10 seconds plus the time `done` itself takes. The
  // failure is not fatal: the caller continues with the condition unmet.
  void WaitFor(const std::function<bool()>& done, const std::string& what) {
    for (int i = 0; i < 500; ++i) {
      if (done()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "never: " << what;
  }

  // The server's own answer for a user, as another device would ask.
  json ServerRpc(const SignedIn& who, const std::string& fn, const json& args) {
    const auto answer = server_->Rpc(fn, args, who.access_token);
    EXPECT_LT(answer.status, 300) << fn << " " << answer.body;
    // With exceptions off, a body that is not JSON gives a discarded value instead of throwing out
    // of the test.
    return json::parse(answer.body, nullptr, false);
  }
  // Writes straight to the server's database in one write transaction, for state the test sets up
  // without a procedure. The assertion ends only this helper, not the calling test.
  void Sql(const std::string& sql, const server::Params& params) {
    const Status s = server_->app().database().Run(server::TxMode::kWrite, [&](server::Tx& tx) {
      tx.Query(sql, params);
      return Status::Ok();
    });
    ASSERT_TRUE(s.ok()) << s.message();
  }
  // A second approved user who edits one of alice's items, so alice has something unseen.
  SignedIn BobEdits(const std::string& item, int64_t version = 1) {
    // `version` must be the item's current one: 1 for a fresh item, 2 after one update. The edit
    // then raises it by one. The address is fixed, so a test calls this once.
    SignedIn bob = server_->SignUpConfirmed("bob@example.org", "bob.b1");
    server_->Approve(bob.user_id);
    // The session returned to the test is one opened after the approval.
    bob = server_->SignIn("bob@example.org");
    // Bob does not own the item; this accepted access row is what lets his update_item below
    // through.
    Sql("INSERT INTO item_access (item_id, user_id, state, level, by_id, created_at, updated_at) "
        "VALUES (?, ?, 'accepted', 3, '', '2026-12-16T06:00:00.000Z', '2026-12-16T06:00:00.000Z')",
        {item, bob.user_id});
    ServerRpc(bob, "update_item",
              {{"p_id", item}, {"p_expected_version", version}, {"p_title", "Bob's"}});
    return bob;
  }
  // Keeps the order of the marks, so comparing with a list of ids checks the order too.
  static json Ids(const json& marks) {
    json ids = json::array();
    for (const auto& m : marks) ids.push_back(m["id"]);
    return ids;
  }

  // Process id and test name together keep parallel runs and the tests of one run apart. The
  // initializer runs while the fixture is constructed, when gtest has already set the current
  // test.
  std::filesystem::path dir_ = std::filesystem::temp_directory_path() /
                               ("korvalen-engine-items-" + std::to_string(::getpid()) + "-" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<TestServer> server_;
  SignedIn me_;
  // Owned by the fixture and shared with the engine, so its contents outlive an engine restart
  // within a test.
  std::shared_ptr<platform::MemorySecretStore> secrets_ =
      std::make_shared<platform::MemorySecretStore>();
  std::unique_ptr<Engine> engine_;
};

// Creation makes version 1 and Bob's edit version 2, which Alice has not seen, so the note starts
// out in `changed`. The test then follows her mark from the engine to the server and back into the
// copy's stamp.
TEST_F(EngineItemsTest, SeenMarksApplyAtOnceReachTheServerAndMoveOnlyTheSeenStamp) {
  const std::string note = ServerRpc(me_, "create_item", {{"p_type", "note"}, {"p_title", "Plan"}});
  const SignedIn bob = BobEdits(note);
  StartWithCopy();
  ASSERT_TRUE(Call("sync.refresh").ok());
  json session = Ok("items.session", {{"tz", "Europe/Madrid"}});
  EXPECT_EQ(Ids(session["changed"]), json({note})) << session.dump();

  // People: the creator and the editor, named from the copy.
  json people = Ok("items.people", {{"ids", {note}}});
  ASSERT_EQ(people.size(), 2u) << people.dump();
  std::map<std::string, json> by_name;
  for (const auto& p : people) by_name[p["name"].get<std::string>()] = p;
  EXPECT_EQ(by_name["alice1"]["is_me"], true);
  EXPECT_EQ(by_name["bob.b1"]["user_id"], bob.user_id);
  const json edit = Ok("items.edits", {{"ids", {note}}})[note];
  EXPECT_EQ(edit["version"], 2);
  EXPECT_EQ(edit["byName"], "bob.b1");
  EXPECT_EQ(edit["creator"], json({{"userId", me_.user_id}, {"name", "alice1"}, {"isMe", true}}));

  // Seen at once; a second mark of the same versions changes nothing and sends nothing.
  EXPECT_EQ(Ok("items.markSeen", {{"id", note}}), true);
  EXPECT_EQ(Ok("items.markSeen", {{"id", note}}), false);
  // The note has no comments, so this mode has nothing to move either.
  EXPECT_EQ(Ok("items.markSeen", {{"id", note}, {"mode", "comments"}}), false);
  EXPECT_TRUE(Ok("items.session", {{"tz", "UTC"}})["changed"].empty());
  // Read before waiting for the server, so the listing must already show the mark laid over the
  // copy.
  const json row = Ok("items.list", {{"args", {{"p_show_all", true}}}})["items"][0];
  EXPECT_EQ(row["seen_version"], 2);
  // The stamp check below needs this wait: until the server has the mark its stamp has not moved,
  // and the expectation that the stamps differ would fail.
  WaitFor(
      [&] {
        return ServerRpc(me_, "sync_seen", json::object()) == json({{note, 2, 0}});
      },
      "the mark reached the server");

  // Only the seen part of the stamp moved: the copy takes the seen values without a full load.
  const json before = Ok("sync.state")["meta"];
  ASSERT_TRUE(Call("sync.checkStamp").ok());
  const json after = Ok("sync.state")["meta"];
  EXPECT_EQ(after["at"], before["at"]) << "no full load";
  EXPECT_NE(after["stamp"], before["stamp"]);
  // The part before '#' must be the same in both stamps, so the difference found above lies in
  // what follows it. With "abc#2" after and "abc#1" before, both sides compare as "abc".
  const std::string stamp = after["stamp"];
  EXPECT_EQ(stamp.substr(0, stamp.find('#')),
            before["stamp"].get<std::string>().substr(0, stamp.find('#')));

  // A restart keeps nothing unsent: the copy itself now shows the item seen.
  engine_.reset();
  // The second engine reads the same folder. A seen mark held only in the first engine's memory
  // would be lost here and the note would count as changed again.
  StartWithCopy();
  EXPECT_TRUE(Ok("items.session", {{"tz", "UTC"}})["changed"].empty());
  EXPECT_EQ(Ok("items.markSeen", {{"id", note}}), false);
}

TEST_F(EngineItemsTest, HistoryNeighboursBriefsAndTagsFromTheBackend) {
  // The writes go through `items.call` and are queued in the outbox, yet each create already
  // answers with an id that the next call can use.
  StartWithCopy();
  const std::string project =
      Ok("items.call",
         {{"fn", "create_item"}, {"args", {{"p_type", "project"}, {"p_title", "Move"}}}});
  const std::string note = Ok(
      "items.call", {{"fn", "create_item"}, {"args", {{"p_type", "note"}, {"p_title", "Plan"}}}});
  Ok("items.call",
     {{"fn", "link"}, {"args", {{"p_from", note}, {"p_to", project}, {"p_kind", "belongs_to"}}}});
  Ok("items.call", {{"fn", "update_item"},
                    {"args", {{"p_id", note}, {"p_expected_version", 1}, {"p_body", "<p>x</p>"}}}});
  // History and neighbours are asked of the Backend, so the queue has to be empty before they can
  // show these writes.
  WaitFor([&] { return Ok("outbox.state")["sending"] == 0; }, "sent");

  // The body as the copy has it, with the queued edit laid over it.
  EXPECT_EQ(Ok("items.details", {{"id", note}, {"columns", {"body", "nope"}}}),
            json({{"body", "<p>x</p>"}, {"nope", nullptr}}));
  // An unknown item makes the whole answer null, unlike an unknown column, which is a null inside
  // the object.
  EXPECT_EQ(Ok("items.details", {{"id", "00000000-0000-4000-8000-000000000000"}}), json());

  // Rows of one moment come in the Backend's order; compare them as a set.
  const json history = Ok("items.history", {{"items", {note}}});
  // Keying by the line's text key removes the dependence on order. Three distinct keys are
  // expected: the creation, the body edit and the link.
  std::map<std::string, json> lines;
  for (const auto& row : history) lines[row["line"]["key"].get<std::string>()] = row["line"];
  ASSERT_EQ(lines.size(), 3u) << history.dump();
  EXPECT_TRUE(lines.contains("sec.history.created"));
  EXPECT_TRUE(lines.contains("sec.history.updated"));
  // The note is the `from` end of the link, so its history names the project at the other end and
  // opens it.
  EXPECT_EQ(lines["sec.history.link.belongsOut"]["values"]["name"], "Move");
  EXPECT_EQ(lines["sec.history.link.belongsOut"]["opens"]["item"], project);

  // One link counts at both ends, under the type of the opposite item: the project has one note,
  // the note one project.
  EXPECT_EQ(Ok("items.neighbourCounts", {{"ids", {project, note}}}),
            json({{project, {{"note", 1}}}, {note, {{"project", 1}}}}));
  EXPECT_EQ(Ok("items.neighbours", {{"id", project}})[0]["item"]["title"], "Plan");

  // Briefs asked in one turn share one call; an unknown id answers null.
  const std::string unknown = "00000000-0000-4000-8000-000000000000";
  // The answer keeps the order of the ids asked for, with null in the place of the unknown one.
  EXPECT_EQ(Ok("items.briefs", {{"ids", {note, unknown}}}),
            json({{{"id", note}, {"type", "note"}, {"title", "Plan"}}, nullptr}));

  // A tag is found by its name in any case and spacing, else created.
  const json made = Ok("tags.findOrCreate", {{"name", "Work"}});
  EXPECT_EQ(made["created"], true);
  EXPECT_EQ(Ok("tags.findOrCreate", {{"name", "  work "}}),
            json({{"id", made["id"]}, {"created", false}}));
  Ok("items.call", {{"fn", "hide_apply"}, {"args", {{"p_ids", {made["id"]}}}}});
  WaitFor([&] { return Ok("outbox.state")["sending"] == 0; }, "sent");
  // The copy must know that the tag is hidden before the next lookup, which is expected to refuse
  // it rather than return or recreate it.
  ASSERT_TRUE(Call("sync.refresh").ok());
  const Result<json> hidden = Call("tags.findOrCreate", {{"name", "WORK"}});
  ASSERT_FALSE(hidden.ok());
  // The error carries the name as typed now, "WORK", not the stored "Work"; errors.text then
  // splits the message into a text key and that name.
  EXPECT_EQ(hidden.status().message(), "TAG_EXISTS:hidden:WORK");
  EXPECT_EQ(Ok("errors.text", {{"message", hidden.status().message()}}),
            json({{"key", "misc.err.tagExists.hidden"}, {"values", {{"name", "WORK"}}}}));
  EXPECT_EQ(Ok("items.limits")["fields"]["title"], 300);
}

// There is no wait for sending between the calls, so the duplicate has to be caught even while the
// first tag is only queued.
TEST_F(EngineItemsTest, ATagQueuedTwiceBeforeTheCopyHasItIsCreatedOnce) {
  StartWithCopy();
  const auto create_tag = [&](const std::string& name) {
    return Call("items.call",
                {{"fn", "create_tag"}, {"args", {{"p_name", name}, {"p_color", nullptr}}}});
  };
  const Result<json> first = create_tag("Errands");
  ASSERT_TRUE(first.ok()) << first.status().message();
  const Result<json> again = create_tag(" errands ");
  ASSERT_FALSE(again.ok());
  // The name is trimmed but keeps its typed case: " errands " is reported as "errands", although
  // the match with "Errands" ignores case.
  EXPECT_EQ(again.status().message(), "TAG_EXISTS:visible:errands");
  // findOrCreate answers the queued tag itself.
  EXPECT_EQ(Ok("tags.findOrCreate", {{"name", "ERRANDS"}}),
            json({{"id", *first}, {"created", false}}));

  WaitFor([&] { return Ok("outbox.state")["sending"] == 0; }, "sent");
  // The refused duplicate must not have been queued, where it would turn up as a failed send.
  EXPECT_TRUE(Ok("outbox.state")["failed"].empty());
  const json tags = ServerRpc(me_, "list_my_core", {{"p_types", {"tag"}}, {"p_show_all", true}});
  ASSERT_EQ(tags.size(), 1u) << tags.dump();
  // The server holds the tag under the id the engine answered while it was still queued, so ids
  // handed out early stay valid.
  EXPECT_EQ(tags[0]["id"], *first);
}

// The data covers each link kind used here, a body edit, a hidden item and an edit by another
// user, all made before the engine starts so that the copy gets them by loading.
TEST_F(EngineItemsTest, ConsistencyChecksFindTheCopyAndTheServerAlike) {
  const std::string project =
      ServerRpc(me_, "create_item", {{"p_type", "project"}, {"p_title", "Move"}});
  const std::string note = ServerRpc(me_, "create_item", {{"p_type", "note"}, {"p_title", "Plan"}});
  const std::string contact =
      ServerRpc(me_, "create_item", {{"p_type", "contact"}, {"p_title", "Ann"}});
  const std::string tag = ServerRpc(me_, "create_tag", {{"p_name", "Red"}, {"p_color", nullptr}});
  ServerRpc(me_, "link", {{"p_from", note}, {"p_to", project}, {"p_kind", "belongs_to"}});
  ServerRpc(me_, "link", {{"p_from", note}, {"p_to", tag}, {"p_kind", "tagged"}});
  ServerRpc(me_, "link", {{"p_from", project}, {"p_to", contact}, {"p_kind", "connected_to"}});
  ServerRpc(me_, "update_item",
            {{"p_id", note}, {"p_expected_version", 1}, {"p_body", "<p>b</p>"}});
  ServerRpc(me_, "hide_apply", {{"p_ids", {contact}}});
  // The default version 1 holds because linking the project does not raise its version.
  BobEdits(project);
  StartWithCopy();
  ASSERT_TRUE(Call("sync.refresh").ok());

  const json core = Ok("check.core");
  ASSERT_GT(core.size(), 7u) << "fixed scenarios and two per type";
  for (const auto& report : core) {
    SCOPED_TRACE(report.dump());
    EXPECT_FALSE(report.contains("error"));
    // Equal counts alone could hide one missing row and one extra row cancelling out, so the three
    // difference lists must be empty too.
    EXPECT_EQ(report["server"], report["local"]);
    EXPECT_TRUE(report["missing"].empty() && report["extra"].empty() && report["differ"].empty());
  }
  const json host = Ok("check.host", {{"anonymous", true}});
  // Four items were created above, the tag included, which gives 4 * 2 + 1 = 9.
  EXPECT_EQ(host["checked"], 4 * 2 + 1) << "every item twice, the contact once more";
  // Keeps the empty problem list from passing merely because no rows were looked at.
  EXPECT_GT(host["rowsSeen"], 0);
  EXPECT_EQ(host["problems"], json::array()) << host.dump();
  const json cards = Ok("check.cards");
  EXPECT_EQ(cards["cards"], 4);
  EXPECT_EQ(cards["problems"], json::array()) << cards.dump();
}

// The note is created on the server while the engine believes it is offline, so the copy can only
// get it from the reload that `online` sets off.
TEST_F(EngineItemsTest, ComingBackOnlineReloadsTheCopy) {
  StartWithCopy();
  const json first = Ok("sync.state")["meta"];
  EXPECT_EQ(Call("sync.environment", {{"online", "yes"}}).status().message(), "BAD_ARG:online");
  Ok("sync.environment", {{"online", false}, {"focused", false}});
  ServerRpc(me_, "create_item", {{"p_type", "note"}, {"p_title", "Elsewhere"}});
  Ok("sync.requestRefresh");  // offline: nothing starts
  // That nothing happens can only be seen by waiting; a refresh over loopback would normally have
  // changed `meta` within this time.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Ok("sync.state")["meta"], first);
  Ok("sync.environment", {{"online", true}});
  // The account had no items before, so exactly one object shows that the note has arrived.
  WaitFor([&] { return Ok("sync.state")["meta"]["objects"] == 1; }, "loaded on return");
}

TEST_F(EngineItemsTest, DirectModeAsksTheBackend) {
  const std::string note = ServerRpc(me_, "create_item", {{"p_type", "note"}, {"p_title", "Plan"}});
  ServerRpc(me_, "update_item",
            {{"p_id", note}, {"p_expected_version", 1}, {"p_body", "<p>b</p>"}});
  // The body update above made version 2, so Bob must expect 2; his edit makes 3.
  BobEdits(note, 2);
  StartEngine(nullptr);
  EXPECT_EQ(Ok("sync.state")["active"], false);
  EXPECT_EQ(Ids(Ok("items.session")["changed"]), json({note}));
  EXPECT_EQ(Ok("items.details", {{"id", note}, {"columns", {"body"}}}),
            json({{"body", "<p>b</p>"}}));
  EXPECT_EQ(Ok("items.people", {{"ids", {note}}}).size(), 2u);
  // The last edit is known once a listing of the Backend showed the item.
  EXPECT_EQ(Ok("items.edits", {{"ids", {note}}}), json::object());
  Ok("items.list", {{"args", {{"p_show_all", true}}}});
  const json edit = Ok("items.edits", {{"ids", {note}}})[note];
  EXPECT_EQ(edit["byName"], "bob.b1");
  EXPECT_EQ(edit["creator"]["isMe"], true);
  // The rule of the device copy holds here as well: the first mark changes something, a repeat
  // does not.
  EXPECT_EQ(Ok("items.markSeen", {{"id", note}}), true);
  EXPECT_EQ(Ok("items.markSeen", {{"id", note}}), false);
  EXPECT_EQ(Ok("items.thread", {{"id", note}}), json::array());
  EXPECT_EQ(Ok("tags.findOrCreate", {{"name", "Home"}})["created"], true);
  EXPECT_EQ(Ok("tags.findOrCreate", {{"name", "home"}})["created"], false);
  // This check needs a device copy, so direct mode refuses it with its own code instead of
  // reporting zero cards.
  const Result<json> cards = Call("check.cards");
  ASSERT_FALSE(cards.ok());
  EXPECT_EQ(cards.status().code(), "UNAVAILABLE");
}

TEST_F(EngineItemsTest, ListingsComeInTheSectionsOrderInBothModes) {
  std::string alpha;
  // Created as Beta, Alpha, Gamma, so neither creation order nor its reverse equals an order by
  // name, and a listing that ignored the preference would be caught.
  for (const std::string title : {"Beta", "Alpha", "Gamma"}) {
    const json id = ServerRpc(me_, "create_item", {{"p_type", "note"}, {"p_title", title}});
    if (title == "Alpha") alpha = id;
  }
  ServerRpc(me_, "create_item", {{"p_type", "task"}, {"p_title", "Zeta"}});
  const json query = {
      {"p_types", {"note", "note_folder", "task"}}, {"p_show_all", true}, {"p_desc", false}};
  const auto titles = [](const json& listing) {
    std::vector<std::string> out;
    for (const auto& row : listing["items"]) out.push_back(row["title"]);
    return out;
  };
  // Both passes run against the same server and items, so the expected orders are identical
  // whether rows come from the Backend or the copy.
  for (const bool with_copy : {false, true}) {
    SCOPED_TRACE(with_copy ? "device copy" : "direct");
    if (with_copy) {
      StartWithCopy();
    } else {
      StartEngine(nullptr);
    }
    // Field and direction are set in each pass, because the first one ends with the direction at
    // "desc".
    ASSERT_TRUE(Call("prefs.set", {{"key", "note.sortField"}, {"value", "name"}}).ok());
    ASSERT_TRUE(Call("prefs.set", {{"key", "note.sortDir"}, {"value", "asc"}}).ok());
    json listing = Ok("items.list", {{"args", query}, {"sort", "note"}});
    // With `sort` naming one section, its order covers all rows, so the task Zeta falls in by name
    // after the notes.
    EXPECT_EQ(titles(listing), (std::vector<std::string>{"Alpha", "Beta", "Gamma", "Zeta"}));
    EXPECT_EQ(listing["orders"]["note"]["field"], "name");
    // A change of the preference applies to the next listing at once.
    ASSERT_TRUE(Call("prefs.set", {{"key", "note.sortDir"}, {"value", "desc"}}).ok());
    // Each section in its own order, the sections one after the other.
    listing = Ok("items.list", {{"args", query}, {"sort", "each"}});
    std::vector<std::string> each = titles(listing);
    ASSERT_EQ(each.size(), 4u);
    // Which section comes first is left open, so Zeta is dropped from whichever end it stands at.
    // Were it between the notes, a note would be removed instead and the comparison below would
    // fail: Gamma, Zeta, Beta, Alpha would leave Gamma, Zeta, Beta.
    each.erase(each.front() == "Zeta" ? each.begin() : each.end() - 1);
    EXPECT_EQ(each, (std::vector<std::string>{"Gamma", "Beta", "Alpha"}));
    // The test sets no preference for tasks, so this is the order they have without one.
    EXPECT_EQ(listing["orders"]["task"]["field"], "urgency");
    EXPECT_FALSE(Ok("items.list", {{"args", query}}).contains("orders"));
    EXPECT_EQ(Call("items.list", {{"args", query}, {"sort", "folder"}}).status().message(),
              "BAD_ARG:sort");
    if (with_copy) {
      // A listing asked to watch its rows shows the refresh arrows for another device's change.
      Ok("items.list", {{"args", query}, {"watch", true}});
      // Checked before the change too, so that the later true can only come from the update in
      // between.
      EXPECT_EQ(Ok("sync.stale", {{"tag", "list"}}), false);
      // Runs in the second pass only, so Alpha is still at version 1. Repeating it in both passes
      // would need the new version.
      ServerRpc(me_, "update_item", {{"p_id", alpha}, {"p_expected_version", 1}, {"p_title", "A"}});
      ASSERT_TRUE(Call("sync.refresh").ok());
      EXPECT_EQ(Ok("sync.stale", {{"tag", "list"}}), true);
    }
    // The engine must be gone before its folder is deleted, and the next pass then starts with an
    // empty one.
    engine_.reset();
    std::filesystem::remove_all(dir_);
  }
}

}  // namespace
}  // namespace korvalen::client
