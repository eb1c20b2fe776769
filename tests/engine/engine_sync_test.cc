// The engine's outbox against the real korvalen-server on loopback: changes made through the
// engine apply at once, reach the server in order (a link riding behind the creation of its
// item), refusals turn into failed groups the user can retry or discard, and a server that is
// down only delays the sending.
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "korvalen/client/engine.h"
#include "korvalen/platform/memory_secret_store.h"
#include "korvalen/server/store/database.h"
#include "korvalen/server/testing/test_server.h"

namespace korvalen::client {
namespace {

using nlohmann::json;
using server::testing::TestDatabase;
using server::testing::TestServer;

constexpr char kPassword[] = "Abcdef1!";

class EngineSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(dir_);
    db_ = std::make_unique<TestDatabase>("sqlite");
    StartServer();
    me_ = server_->SignUpConfirmed("alice@example.org", "alice1");  // the first account: approved
  }
  void TearDown() override {
    engine_.reset();
    server_.reset();
    db_.reset();
    std::filesystem::remove_all(dir_);
  }

  void StartServer() {
    server_ = std::make_unique<TestServer>(*db_, [&](server::ServerSettings& s) {
      s.port = port_;
      s.public_url = "http://127.0.0.1:" + std::to_string(port_);
    });
    const std::string& url = server_->base_url();
    port_ = static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
  }

  void StartEngine() {
    EngineOptions options;
    options.data_folder = dir_;
    options.backend.url = server_->base_url();
    options.secrets = secrets_;
    engine_ = std::make_unique<Engine>(options);
  }

  void SignIn() {
    ASSERT_TRUE(
        Call("session.signIn", {{"email", "alice@example.org"}, {"password", kPassword}}).ok());
    WaitFor([&] { return (*Call("sync.state"))["active"] == true; }, "device copy on");
  }

  Result<json> Call(const std::string& op, json args = nullptr) {
    std::promise<Result<json>> result;
    engine_->Call(op, std::move(args), [&](Result<json> r) { result.set_value(std::move(r)); });
    return result.get_future().get();
  }
  Result<json> Rpc(const std::string& fn, json args) {
    return Call("items.call", {{"fn", fn}, {"args", std::move(args)}});
  }

  void WaitFor(const std::function<bool()>& done, const std::string& what) {
    for (int i = 0; i < 500; ++i) {
      if (done()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "never: " << what << " " << Call("outbox.state")->dump();
  }
  void WaitSent() {
    WaitFor([&] { return (*Call("outbox.state"))["sending"] == 0; }, "outbox sent");
  }

  // The server's own answer for the signed-in user, as another device would ask.
  json ServerRpc(const std::string& fn, const json& args) {
    const auto answer = server_->Rpc(fn, args, me_.access_token);
    EXPECT_LT(answer.status, 300) << fn << " " << answer.body;
    return json::parse(answer.body, nullptr, false);
  }

  std::filesystem::path dir_ = std::filesystem::temp_directory_path() /
                               ("korvalen-engine-sync-" + std::to_string(::getpid()) + "-" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  uint16_t port_ = 0;
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<TestServer> server_;
  server::testing::SignedIn me_;
  std::shared_ptr<platform::MemorySecretStore> secrets_ =
      std::make_shared<platform::MemorySecretStore>();
  std::unique_ptr<Engine> engine_;
};

TEST_F(EngineSyncTest, QueuedChangesReachTheServerInOrder) {
  StartEngine();
  SignIn();
  const Result<json> project = Rpc("create_item", {{"p_type", "project"}, {"p_title", "Move"}});
  ASSERT_TRUE(project.ok()) << project.status().message();
  const Result<json> note = Rpc("create_item", {{"p_type", "note"}, {"p_title", "Plan"}});
  ASSERT_TRUE(note.ok());
  // The link rides behind the note's creation; the edits follow with rising local versions.
  ASSERT_TRUE(Rpc("link", {{"p_from", *note}, {"p_to", *project}, {"p_kind", "belongs_to"}}).ok());
  EXPECT_EQ(
      *Rpc("update_item", {{"p_id", *note}, {"p_expected_version", 1}, {"p_title", "Plan 2"}}), 2);
  EXPECT_EQ(
      *Rpc("update_item", {{"p_id", *note}, {"p_expected_version", 2}, {"p_body", "<p>x</p>"}}), 3);
  WaitSent();
  EXPECT_TRUE((*Call("outbox.state"))["failed"].empty());

  const json state = ServerRpc("link_state", {{"p_a", *note}, {"p_b", *project}});
  ASSERT_EQ(state["edges"].size(), 1u) << state.dump();
  EXPECT_EQ(state["edges"][0]["kind"], "belongs_to");
  // Version 3 with these values: an edit that changes nothing keeps the version.
  EXPECT_EQ(
      ServerRpc("update_item", {{"p_id", *note}, {"p_expected_version", 3}, {"p_title", "Plan 2"}}),
      3);

  // A full load brings the server's rows into the copy; the local listing reads them.
  ASSERT_TRUE(Call("sync.refresh").ok());
  EXPECT_EQ((*Call("sync.state"))["meta"]["objects"], 2);
  const json listed = *Call("items.list", {{"args", {{"p_show_all", true}, {"p_desc", true}}}});
  ASSERT_EQ(listed["items"].size(), 2u) << listed.dump();
  const json card = *Call("items.card", {{"id", *note}});
  EXPECT_EQ(card["item"]["title"], "Plan 2");
  EXPECT_EQ(card["item"]["version"], 3);

  // Trash reaches the server.
  ASSERT_TRUE(Rpc("trash_items", {{"p_ids", {*project}}}).ok());
  WaitSent();
  const json trash = ServerRpc("list_trash", json::object());
  ASSERT_EQ(trash.size(), 1u);
  EXPECT_EQ(trash[0]["id"], *project);
}

TEST_F(EngineSyncTest, ARefusedEditFailsItsGroupUntilDiscarded) {
  StartEngine();
  SignIn();
  const std::string note = *Rpc("create_item", {{"p_type", "note"}, {"p_title", "Plan"}});
  WaitSent();
  // Another device edits first.
  ServerRpc("update_item", {{"p_id", note}, {"p_expected_version", 1}, {"p_title", "Theirs"}});
  EXPECT_EQ(*Rpc("update_item", {{"p_id", note}, {"p_expected_version", 1}, {"p_title", "Mine"}}),
            2);
  WaitSent();
  json state = *Call("outbox.state");
  ASSERT_EQ(state["failed"].size(), 1u) << state.dump();
  const json group = state["failed"][0];
  EXPECT_EQ(group["id"], note);
  EXPECT_EQ(group["reason"], "stale");
  EXPECT_EQ(group["retryable"], false);
  // The group's creation counts too ("type") until a stamp check, which the other device's
  // notice may run first, has confirmed it.
  const json changed = group["changedFields"];
  EXPECT_TRUE(changed == json({"title"}) || changed == json({"title", "type"})) << changed.dump();
  // A later edit waits behind the failure and is not sent.
  EXPECT_EQ(*Rpc("update_item", {{"p_id", note}, {"p_expected_version", 2}, {"p_title", "Mine 2"}}),
            3);
  ASSERT_TRUE(Call("outbox.discard", {{"id", note}}).ok());
  EXPECT_TRUE((*Call("outbox.state"))["failed"].empty());
  EXPECT_EQ(
      ServerRpc("update_item", {{"p_id", note}, {"p_expected_version", 2}, {"p_title", "Theirs"}}),
      2);
}

TEST_F(EngineSyncTest, WritesWhileTheServerIsDownAreSentOnTryAgain) {
  StartEngine();
  SignIn();
  server_.reset();
  const Result<json> note = Rpc("create_item", {{"p_type", "note"}, {"p_title", "Offline"}});
  ASSERT_TRUE(note.ok()) << "applies locally without the server";
  WaitSent();
  json state = *Call("outbox.state");
  ASSERT_EQ(state["failed"].size(), 1u);
  EXPECT_EQ(state["failed"][0]["reason"], "network");
  EXPECT_EQ(state["failed"][0]["retryable"], true);

  // A restart keeps the queued creation; the server comes back; "Try again" sends it once.
  engine_.reset();
  StartServer();
  me_ = server_->SignIn("alice@example.org");
  StartEngine();  // still signed in from the stored session
  WaitFor([&] { return (*Call("sync.state"))["active"] == true; }, "device copy on");
  WaitFor([&] { return (*Call("outbox.state"))["failed"].size() == 1; }, "restored");
  ASSERT_TRUE(Call("outbox.retry", {{"id", *note}}).ok());
  WaitSent();
  EXPECT_TRUE((*Call("outbox.state"))["failed"].empty());
  // The server has it (a repeat of the same create answers the same id and changes nothing).
  EXPECT_EQ(ServerRpc("update_item",
                      {{"p_id", *note}, {"p_expected_version", 1}, {"p_title", "Offline"}}),
            1);
}

// A link to an item still being created rides behind its creation; an unlink of the pair rides
// there too. Sent on its own it could overtake the link, and the pair would end up linked.
TEST_F(EngineSyncTest, AnUnlinkFollowsALinkWaitingBehindACreation) {
  StartEngine();
  SignIn();
  server_.reset();  // nothing leaves the device: the groups keep what was queued
  const std::string note = *Rpc("create_item", {{"p_type", "note"}, {"p_title", "Plan"}});
  const std::string task = *Rpc("create_item", {{"p_type", "task"}, {"p_title", "Do"}});
  const json pair = {{"p_from", note}, {"p_to", task}, {"p_kind", "connected_to"}};
  ASSERT_TRUE(Rpc("link", pair).ok());
  ASSERT_TRUE(Rpc("unlink", pair).ok());
  WaitSent();
  const json state = *Call("outbox.state");
  std::map<std::string, std::vector<std::string>> failed;  // group -> its operations
  for (const auto& group : state["failed"]) {
    for (const auto& op : group["ops"]) failed[group["id"]].push_back(op["fn"]);
  }
  EXPECT_EQ(failed, (std::map<std::string, std::vector<std::string>>{
                        {note, {"create_item", "link", "unlink"}}, {task, {"create_item"}}}));

  StartServer();
  me_ = server_->SignIn("alice@example.org");
  for (const std::string& id : {task, note}) {  // the task exists before the link names it
    ASSERT_TRUE(Call("outbox.retry", {{"id", id}}).ok());
    WaitSent();
  }
  EXPECT_TRUE((*Call("outbox.state"))["failed"].empty()) << Call("outbox.state")->dump();
  EXPECT_EQ(ServerRpc("link_state", {{"p_a", note}, {"p_b", task}})["edges"], json::array());
}

// Each start of this test server signs with a new key, so the engine's token is refused after a
// restart until the session is refreshed.
TEST_F(EngineSyncTest, AWriteRefusedForItsTokenIsSentAfterTheRefreshOrWaitsForSignIn) {
  StartEngine();
  SignIn();
  const std::string note = *Rpc("create_item", {{"p_type", "note"}, {"p_title", "Plan"}});
  WaitSent();
  auto title_on_server = [&] {
    return ServerRpc("get_card", {{"p_id", note}})["item"]["title"].get<std::string>();
  };

  server_.reset();
  StartServer();
  me_ = server_->SignIn("alice@example.org");
  EXPECT_EQ(*Rpc("update_item", {{"p_id", note}, {"p_expected_version", 1}, {"p_title", "After"}}),
            2);
  WaitSent();
  EXPECT_TRUE((*Call("outbox.state"))["failed"].empty()) << Call("outbox.state")->dump();
  EXPECT_EQ(title_on_server(), "After");

  // The session ended on the server meanwhile: the refresh is refused, the user signs in again
  // and "Try again" sends the write.
  server_.reset();
  StartServer();
  const Status ended = server_->app().database().Run(server::TxMode::kWrite, [&](server::Tx& tx) {
    tx.Exec("UPDATE sessions SET ended_at = ? WHERE ended_at IS NULL",
            {"2026-12-16T06:00:00.000Z"});
    return Status::Ok();
  });
  ASSERT_TRUE(ended.ok()) << ended.message();
  me_ = server_->SignIn("alice@example.org");
  EXPECT_EQ(*Rpc("update_item", {{"p_id", note}, {"p_expected_version", 2}, {"p_title", "Later"}}),
            3);
  WaitFor([&] { return (*Call("session.state"))["gate"] == "signIn"; }, "asked to sign in");
  SignIn();
  WaitFor([&] { return (*Call("outbox.state"))["failed"].size() == 1; }, "failed write restored");
  const json group = (*Call("outbox.state"))["failed"][0];
  EXPECT_EQ(group["retryable"], true) << group.dump();
  ASSERT_TRUE(Call("outbox.retry", {{"id", note}}).ok());
  WaitSent();
  EXPECT_TRUE((*Call("outbox.state"))["failed"].empty());
  EXPECT_EQ(title_on_server(), "Later");
}

TEST_F(EngineSyncTest, AWatchedCardIsStaleAfterAnotherDevicesEditUntilReadAgain) {
  StartEngine();
  SignIn();
  const std::string note = *Rpc("create_item", {{"p_type", "note"}, {"p_title", "Plan"}});
  WaitSent();
  ASSERT_TRUE(Call("sync.refresh").ok());
  const std::string tag = "card:" + note;
  ASSERT_TRUE(Call("items.card", {{"id", note}}).ok());
  ASSERT_TRUE(
      Call("sync.watch", {{"tag", tag}, {"items", {{{"id", note}, {"type", "card"}}}}}).ok());
  EXPECT_EQ(*Call("sync.stale", {{"tag", tag}}), false);

  // The user's own edit leaves the card current.
  EXPECT_EQ(*Rpc("update_item", {{"p_id", note}, {"p_expected_version", 1}, {"p_title", "Mine"}}),
            2);
  WaitSent();
  ASSERT_TRUE(Call("sync.refresh").ok());
  EXPECT_EQ(*Call("sync.stale", {{"tag", tag}}), false);

  ServerRpc("update_item", {{"p_id", note}, {"p_expected_version", 2}, {"p_title", "Theirs"}});
  ASSERT_TRUE(Call("sync.refresh").ok());
  EXPECT_EQ(*Call("sync.stale", {{"tag", tag}}), true);
  EXPECT_EQ(*Call("sync.stale", {{"tag", "card:unwatched"}}), false);

  EXPECT_EQ((*Call("items.card", {{"id", note}}))["item"]["title"], "Theirs");
  EXPECT_EQ(*Call("sync.stale", {{"tag", tag}}), false);
}

TEST_F(EngineSyncTest, ListingsShowEveryQueuedChangeAndItsDiscard) {
  StartEngine();
  SignIn();
  ASSERT_TRUE(Call("sync.refresh").ok());  // an empty copy to lay the outbox over
  server_.reset();  // nothing is confirmed: what the listing shows comes from the outbox alone
  auto titles = [&] {
    std::vector<std::string> out;
    const json listed = *Call("items.list", {{"args", {{"p_show_all", true}, {"p_desc", true}}}});
    for (const auto& row : listed["items"]) out.push_back(row.value("title", ""));
    return out;
  };
  ASSERT_TRUE(titles().empty());
  const std::string note = *Rpc("create_item", {{"p_type", "note"}, {"p_title", "Plan"}});
  EXPECT_EQ(titles(), std::vector<std::string>{"Plan"});
  EXPECT_EQ(titles(), std::vector<std::string>{"Plan"}) << "a second read sees the same";
  ASSERT_TRUE(Rpc("update_item", {{"p_id", note}, {"p_title", "Plan 2"}}).ok());
  EXPECT_EQ(titles(), std::vector<std::string>{"Plan 2"});
  WaitSent();  // the send fails: the failed group still shows
  EXPECT_EQ(titles(), std::vector<std::string>{"Plan 2"});
  ASSERT_TRUE(Call("outbox.discard", {{"id", note}}).ok());
  EXPECT_TRUE(titles().empty());
}

}  // namespace
}  // namespace korvalen::client
