// Notes and checklists through the engine against the real korvalen-server on loopback: item
// briefs read from the device copy, asked of the server only for what the copy lacks and never
// remembered when the server could not answer; a note body sanitised before it is queued, so the
// copy shows what the server stores; checklist rows checked before they are queued and saved
// offline until the server is back.
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine_harness.h"
#include "korvalen/model/text.h"
#include "korvalen/platform/memory_secret_store.h"
#include "korvalen/server/testing/test_server.h"
#include "server_restart.h"

namespace korvalen::client {
namespace {

using nlohmann::json;
using server::testing::SignedIn;
using server::testing::TestDatabase;
using server::testing::TestServer;

constexpr char kPassword[] = "Abcdef1!";
constexpr char kNoSuchId[] = "00000000-0000-4000-8000-000000000000";

class EngineNotesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(dir_);
    db_ = std::make_unique<TestDatabase>("sqlite");
    StartServer();
    me_ = server_->SignUpConfirmed("alice@example.org", "alice1");
  }
  void TearDown() override {
    engine_.reset();
    server_.reset();
    db_.reset();
    std::filesystem::remove_all(dir_);
  }

  void StartServer() { server_ = testing::StartServerAgain(*db_, port_, key_); }
  // The server comes back and the engine is told it is online again; groups that failed for
  // want of it are tried again.
  void Reconnect() {
    StartServer();
    Ok("sync.environment", {{"online", true}});
    ASSERT_TRUE(engine_->WaitSent());
    for (const json& group : Ok("outbox.state")["failed"]) Ok("outbox.retry", {{"id", group["id"]}});
    ASSERT_TRUE(engine_->WaitSent());
    EXPECT_EQ(Ok("outbox.state")["failed"], json::array());
  }

  // `secrets` null: no credential store, so no device copy (direct mode).
  void StartEngine(std::shared_ptr<platform::SecretStore> secrets) {
    EngineOptions options;
    options.data_folder = dir_;
    options.backend.url = server_->base_url();
    options.secrets = std::move(secrets);
    engine_ = std::make_unique<testing::EngineHarness>(options);
    ASSERT_TRUE(
        Call("session.signIn", {{"email", "alice@example.org"}, {"password", kPassword}}).ok());
    ASSERT_TRUE(
        engine_->WaitUntil([&] { return engine_->Value("session.state")["gate"] == "app"; }));
  }
  void StartWithCopy() {
    StartEngine(std::make_shared<platform::MemorySecretStore>());
    ASSERT_TRUE(
        engine_->WaitUntil([&] { return !engine_->Value("sync.state")["meta"].is_null(); }));
  }

  Result<json> Call(const std::string& op, json args = nullptr) {
    return engine_->Call(op, std::move(args));
  }
  json Ok(const std::string& op, json args = nullptr) {
    Result<json> r = Call(op, std::move(args));
    EXPECT_TRUE(r.ok()) << op << ": " << r.status().message();
    return r.ok() ? *r : json();
  }
  json Rpc(const std::string& fn, json args) { return Ok("items.call", {{"fn", fn}, {"args", args}}); }
  std::string Refusal(const std::string& fn, json args) {
    const Result<json> r = engine_->Rpc(fn, std::move(args));
    return r.ok() ? "accepted" : r.status().message();
  }
  // The server's own answer for a user, as another device would ask.
  json ServerRpc(const SignedIn& who, const std::string& fn, const json& args) {
    const auto answer = server_->Rpc(fn, args, who.access_token);
    EXPECT_LT(answer.status, 300) << fn << " " << answer.body;
    return json::parse(answer.body, nullptr, false);
  }
  // Nothing is waiting in the outbox: neither sending nor failed.
  void ExpectNothingQueued() {
    const json state = Ok("outbox.state");
    EXPECT_EQ(state["sending"], 0);
    EXPECT_EQ(state["failed"], json::array());
  }

  std::filesystem::path dir_ = std::filesystem::temp_directory_path() /
                               ("korvalen-engine-notes-" + std::to_string(::getpid()) + "-" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<TestServer> server_;
  uint16_t port_ = 0;
  std::string key_;
  SignedIn me_;
  std::unique_ptr<testing::EngineHarness> engine_;
};

TEST_F(EngineNotesTest, BriefsComeFromTheCopyAndTheServerOnlyForTheRest) {
  StartWithCopy();
  const std::string note = Rpc("create_item", {{"p_type", "note"}, {"p_title", "Plan"}});
  const std::string old = Rpc("create_item", {{"p_type", "list"}, {"p_title", "Old"}});
  Rpc("trash_items", {{"p_ids", {old}}});
  ASSERT_TRUE(engine_->WaitSent());
  ASSERT_TRUE(Call("sync.refresh").ok());
  SignedIn bob = server_->SignUpConfirmed("bob@example.org", "bob.b1");
  server_->Approve(bob.user_id);
  bob = server_->SignIn("bob@example.org");
  const std::string strangers =
      ServerRpc(bob, "create_item", {{"p_type", "note"}, {"p_title", "Bob's"}});

  // Away from the server the copy still answers, the trash included, and ids that are not ids
  // are nobody's; what only the server knows is unknown, not "no access".
  server_.reset();
  const json note_brief = {{"id", note}, {"type", "note"}, {"title", "Plan"}};
  const json old_brief = {{"id", old}, {"type", "list"}, {"title", "Old"}};
  const json unknown = {{"unknown", true}};
  EXPECT_EQ(Ok("items.briefs", {{"ids", {note, old, "../x", ""}}}),
            json({note_brief, old_brief, nullptr, nullptr}));
  EXPECT_EQ(Ok("items.briefs", {{"ids", {strangers, note}}}), json({unknown, note_brief}));
  EXPECT_EQ(Ok("items.briefs", {{"ids", {strangers}}}), json({unknown})) << "still not known";

  // Once the server answers, what it leaves out is no access, and that is kept.
  StartServer();
  EXPECT_EQ(Ok("items.briefs", {{"ids", {strangers, note, kNoSuchId}}}),
            json({nullptr, note_brief, nullptr}));
  server_.reset();
  EXPECT_EQ(Ok("items.briefs", {{"ids", {strangers}}}), json({nullptr}));
}

TEST_F(EngineNotesTest, DirectModeAsksTheServerForEveryBrief) {
  StartEngine(nullptr);
  const std::string note = Rpc("create_item", {{"p_type", "note"}, {"p_title", "Plan"}});
  EXPECT_EQ(Ok("items.briefs", {{"ids", {note, "nope", kNoSuchId}}}),
            json({{{"id", note}, {"type", "note"}, {"title", "Plan"}}, nullptr, nullptr}));
}

}  // namespace
}  // namespace korvalen::client
