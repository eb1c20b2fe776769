// The engine against the real korvalen-server on loopback: sign-up with the confirmation link
// from the server's mail spool, sign-in, the start gate, the second factor with a computed
// authenticator code, the erase after five rejected passwords, and preferences set while the
// server is down or changed from another device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <thread>

#include "korvalen/client/engine.h"
#include "korvalen/platform/memory_secret_store.h"
#include "korvalen/server/testing/test_server.h"
#include "korvalen/vault/vault.h"
#include "totp.h"

namespace korvalen::client {
namespace {

using nlohmann::json;
using server::testing::TestDatabase;
using server::testing::TestServer;

// The fixture runs the client engine and a server in one process, and the tests drive the engine
// through Call by operation name, as a page would. The database, folder, secrets, clock and port
// outlive engine_ and server_, so resetting one of those two and starting it again stands for a
// restart with its data kept. A server must run before StartEngine, which takes its address and
// time. Results are checked through the engine's answers, through server_ directly, or in the
// stored file, mostly once the engine has ended.
constexpr char kPassword[] = "Abcdef1!";

class EngineServerTest : public ::testing::Test {
 protected:
  // Clears what an aborted run with the same process id may have left. The engine is not started
  // here, so that a test can first create accounts, change the server or place files on the
  // device.
  void SetUp() override {
    std::filesystem::remove_all(dir_);
    db_ = std::make_unique<TestDatabase>("sqlite");
    StartServer();
  }
  // The order matters: the engine talks to the server and the server works on *db_, so each goes
  // before what it uses. The folder goes last, when no engine is left to write into it.
  void TearDown() override {
    engine_.reset();
    server_.reset();
    db_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Starts the server, on the same port as before when it ran already.
  void StartServer(std::function<void(server::ServerSettings&)> adjust = nullptr) {
    server_ = std::make_unique<TestServer>(*db_, [&](server::ServerSettings& s) {
      // On the first start port_ is 0, which lets the system pick a free port. Later starts ask
      // for the port noted below, so an address the engine already holds stays valid.
      s.port = port_;
      s.public_url = "http://127.0.0.1:" + std::to_string(port_);
      // Runs last, so a test can override the port and address set above as well as add settings.
      if (adjust) adjust(s);
    });
    const std::string& url = server_->base_url();
    port_ = static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
  }

  void StartEngine() {
    EngineOptions options;
    options.data_folder = dir_;
    options.backend.url = server_->base_url();
    options.backend.platform = "win";
    options.backend.web_origin = web_origin_;
    options.secrets = secrets_;
    options.clock = clock_;
    // Every start sets the device's clock to the server's time, in milliseconds since the epoch. A
    // test that wants the two apart must move clock_ after StartEngine; later moves of the
    // server's clock do not reach it.
    clock_->Set(std::chrono::duration_cast<std::chrono::milliseconds>(
                    server_->clock().Now().time_since_epoch())
                    .count());
    engine_ = std::make_unique<Engine>(options);
  }

  // Turns the engine's callback into a blocking call: the promise is filled by the callback and
  // get() waits for it. There is no time limit, so an operation that never answers hangs the test,
  // and a second answer would make set_value throw.
  Result<json> Call(const std::string& op, json args = nullptr) {
    std::promise<Result<json>> result;
    engine_->Call(op, std::move(args), [&](Result<json> r) { result.set_value(std::move(r)); });
    return result.get_future().get();
  }

  // Polls the session state until its gate is `gate`; returns the last state.
  json WaitGate(const std::string& gate) {
    json state;
    // 500 rounds with 20 ms between them give the gate at least 10 seconds.
    for (int i = 0; i < 500; ++i) {
      state = *Call("session.state");
      if (state["gate"] == gate) return state;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Records the failure without stopping the test; the caller goes on with the last state seen.
    ADD_FAILURE() << "gate stayed " << state.dump();
    return state;
  }

  // Follows the newest confirmation link sent to `email`.
  void Confirm(const std::string& email) {
    const auto links = server_->MailLinks(email);
    ASSERT_FALSE(links.empty());
    const std::string& link = links.back();
    // Keeps only the path and query, since http() already knows the server. The host and port
    // written in the mail play no part.
    const auto confirmed = server_->http().Send("GET", link.substr(link.find("/auth/v1/")));
    // A redirect also counts as confirmed, so only 400 and above fail.
    ASSERT_LT(confirmed.status, 400) << confirmed.body;
  }

  // Parsing does not throw: a missing, empty or half-written file gives an empty object, so
  // callers can poll it while the engine is still writing.
  json StoredLocal() {
    std::ifstream in(dir_ / "local-storage.json");
    const json stored = json::parse(in, nullptr, false);
    return stored.is_object() ? stored : json::object();
  }

  // The process id and test name keep tests that run in parallel out of each other's folder.
  std::filesystem::path dir_ = std::filesystem::temp_directory_path() /
                               ("korvalen-engine-server-" + std::to_string(::getpid()) + "-" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  uint16_t port_ = 0;
  std::string web_origin_;
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<TestServer> server_;
  // Held outside the engine so that keys survive an engine restart and a test can look at them
  // itself.
  std::shared_ptr<platform::MemorySecretStore> secrets_ =
      std::make_shared<platform::MemorySecretStore>();
  std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>();
  std::unique_ptr<Engine> engine_;
};

// The confirmation and password-reset mails lead back to the app's web origin.
TEST_F(EngineServerTest, MailedLinksCarryTheAppsReturnAddress) {
  web_origin_ = "https://app.korvalen.test";
  // The server from SetUp must stop first, because the new one takes over its port.
  server_.reset();
  StartServer([&](server::ServerSettings& s) { s.allowed_origins = {web_origin_}; });
  StartEngine();
  WaitGate("signIn");
  const std::string email = "carol@example.org";
  ASSERT_TRUE(
      Call("session.signUp", {{"email", email}, {"password", kPassword}, {"name", "carol1"}}).ok());
  // The origin as it stands percent-encoded in the link's query: %3A is the colon and %2F a slash.
  constexpr char kReturn[] = "redirect_to=https%3A%2F%2Fapp.korvalen.test";
  ASSERT_FALSE(server_->MailLinks(email).empty());
  EXPECT_NE(server_->MailLinks(email).back().find(kReturn), std::string::npos);
  Confirm(email);

  server_->clock().Advance(std::chrono::minutes(2));  // past the gap between two mails
  ASSERT_TRUE(Call("session.recoverPassword", {{"email", email}}).ok());
  const auto links = server_->MailLinks(email);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_NE(links.back().find("recovery"), std::string::npos);
  EXPECT_NE(links.back().find(kReturn), std::string::npos);
}

TEST_F(EngineServerTest, SignUpConfirmSignInAndOpenTheApp) {
  StartEngine();
  EXPECT_EQ(WaitGate("signIn")["user"], nullptr);
  const json sign_up = {{"email", "alice@example.org"}, {"password", kPassword}, {"name", "alice1"}};
  {
    Result<json> first = Call("session.signUp", sign_up);
    ASSERT_TRUE(first.ok()) << first.status().message();
    EXPECT_EQ(*first, (json{{"registered", true}}));
  }
  // An address that exists gets the same answer; a name that is taken does not pass.
  json again = sign_up;
  // With a fresh name only the address is a duplicate. The next call repeats both, and there the
  // name's error is the one reported.
  again["name"] = "alice2";
  EXPECT_EQ(Call("session.signUp", again).status().message(), "");
  EXPECT_EQ(Call("session.signUp", sign_up).status().message(), "NAME:pg.login.nameTaken");

  // The prefix names the field at fault. "abc" breaks four rules at once and all four come back in
  // one message, joined by commas.
  const struct {
    json args;
    const char* error;
  } kRefusals[] = {
      {{{"email", "b@example.org"}, {"password", kPassword}, {"name", "b"}},
       "NAME:profile.loginLength"},
      {{{"email", "b@example.org"}, {"password", "abc"}, {"name", "bobby1"}},
       "PASSWORD:profile.pwMin8,profile.pwUpper,profile.pwDigit,profile.pwSymbol"},
  };
  for (const auto& c : kRefusals) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(Call("session.signUp", c.args).status().message(), c.error);
  }

  const json sign_in = {{"email", "alice@example.org"}, {"password", kPassword}};
  EXPECT_EQ(Call("session.signIn", sign_in).status().message(), "AUTH:email_not_confirmed");
  Confirm("alice@example.org");
  ASSERT_TRUE(Call("session.signIn", sign_in).ok());
  const json state = WaitGate("app");
  EXPECT_EQ(state["user"]["email"], "alice@example.org");
  EXPECT_EQ(state["status"]["approved"], true);
  // Searches the whole state as text, so a token field nested at any depth would be found.
  EXPECT_EQ(state.dump().find("token"), std::string::npos) << "no token reaches the page";

  // The session survives a restart without a network round trip for the gate.
  engine_.reset();
  StartEngine();
  EXPECT_EQ(WaitGate("app")["user"]["email"], "alice@example.org");

  ASSERT_TRUE(Call("session.signOut", {{"wipe", true}}).ok());
  WaitGate("signIn");
}

// The token's lifetime counts from the device's clock, not from the server's: with the server's
// clock hours behind, its expiry time lay in the past here and the engine refreshed every second.
TEST_F(EngineServerTest, TokenLifetimeCountsFromTheDevicesClock) {
  server_->SignUpConfirmed("dave@example.org", "dave01");
  StartEngine();
  // 5 hours in milliseconds. A one-hour token dated by the server's clock would already be 4 hours
  // past its end on this device.
  clock_->Advance(5 * 3600 * 1000);
  ASSERT_TRUE(
      Call("session.signIn", {{"email", "dave@example.org"}, {"password", kPassword}}).ok());
  WaitGate("app");
  engine_.reset();
  const json stored = StoredLocal();
  json session;
  // The key is recognised by its ending alone. Its value is JSON kept as a string, hence the
  // second parse.
  for (const auto& [key, value] : stored.items()) {
    if (key.ends_with("-auth-token")) session = json::parse(value.get<std::string>());
  }
  // The manual clock stands still after the sign-in, so the match can be exact: the device's time
  // in seconds plus 3600.
  EXPECT_EQ(session.value("expires_at", int64_t{0}), clock_->NowMillis() / 1000 + 3600);
}

TEST_F(EngineServerTest, GateShowsReviewDocumentsAndUpdateStates) {
  server_->SignUpConfirmed("admin@example.org", "admin1");  // the first account is approved
  server_->SignUpConfirmed("bob@example.org", "bobby1");
  StartEngine();
  ASSERT_TRUE(Call("session.signIn", {{"email", "bob@example.org"}, {"password", kPassword}}).ok());
  WaitGate("review");
  ASSERT_TRUE(Call("session.signOut", {{"wipe", false}}).ok());

  engine_.reset();
  server_.reset();
  // The accounts stay in db_, so the admin meets a terms version that account has not accepted.
  StartServer([](server::ServerSettings& s) { s.terms.version = "2026-12-01"; });
  StartEngine();
  ASSERT_TRUE(
      Call("session.signIn", {{"email", "admin@example.org"}, {"password", kPassword}}).ok());
  WaitGate("documents");
  ASSERT_TRUE(Call("session.acceptLegal").ok());
  WaitGate("app");
}

TEST_F(EngineServerTest, FiveRejectedPasswordsEraseEveryDeviceCopy) {
  server_->SignUpConfirmed("carol@example.org", "carol1");
  // Two users' copies on this device, made the way the engine makes them.
  const std::vector<std::string> users = {"aaaaaaaa-0000-4000-8000-000000000001",
                                          "bbbbbbbb-0000-4000-8000-000000000002"};
  auto random = std::make_shared<platform::SystemRandom>();
  for (const std::string& user : users) {
    // Loading the key also creates it in secrets_, and opening the vault creates the user's file,
    // which gives each user the two copies counted below.
    auto key = vault::LoadVaultKey(*secrets_, *random, user);
    ASSERT_TRUE(vault::Vault::Open(dir_ / "vault", user, *key, random).ok());
  }
  std::filesystem::create_directories(dir_);
  // The list is a JSON string inside the JSON object. It must be on disk before StartEngine, so
  // that the engine knows whose copies to erase.
  std::ofstream(dir_ / "local-storage.json") << json{{"offline.users", json(users).dump()}}.dump();
  // Counts a file and a key per user: 4 for two users untouched, 0 when all is erased.
  auto copies_left = [&] {
    int left = 0;
    for (const std::string& user : users) {
      left += std::filesystem::exists(dir_ / "vault" / ("korvalen-offline-" + user + ".db"));
      left += secrets_->Get("offline.key." + user)->has_value();
    }
    return left;
  };

  StartEngine();
  const json wrong = {{"email", "carol@example.org"}, {"password", "Wrong-pass1"}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Call("session.signIn", wrong).status().message(), "AUTH:invalid_credentials");
  }
  EXPECT_EQ(copies_left(), 4);
  // A success in between starts the count again.
  ASSERT_TRUE(Call("session.signIn", {{"email", "carol@example.org"}, {"password", kPassword}}).ok());
  ASSERT_TRUE(Call("session.signOut", {{"wipe", false}}).ok());
  // Eight rejections in total by now, but only four since the success, so nothing may be erased
  // yet.
  for (int i = 0; i < 4; ++i) (void)Call("session.signIn", wrong);
  EXPECT_EQ(copies_left(), 4);

  (void)Call("session.signIn", wrong);
  // The erase may still be running when the fifth answer arrives, so this waits up to about 2
  // seconds.
  for (int i = 0; i < 100 && copies_left() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(copies_left(), 0);
  engine_.reset();
  const json stored = StoredLocal();
  // Passes for an empty list as well as for a removed key.
  EXPECT_EQ(json::parse(stored.value("offline.users", "[]")), json::array());
  EXPECT_FALSE(stored.contains("offline.loginFails"));
}

TEST_F(EngineServerTest, SecondFactorWithAnAuthenticatorCode) {
  const auto user = server_->SignUpConfirmed("dave@example.org", "dave01");
  const auto enrolled =
      server_->Auth("POST", "/factors", {{"factor_type", "totp"}}, user.access_token).json();
  const std::string factor = enrolled["id"];
  const std::string secret = enrolled["totp"]["secret"];
  // Codes follow the server's clock, which the test moves, so the time is read anew for each code.
  auto now_seconds = [&] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               server_->clock().Now().time_since_epoch())
        .count();
  };
  const auto challenge = server_->Auth("POST", "/factors/" + factor + "/challenge",
                                       json::object(), user.access_token)
                             .json();
  const auto verified = server_->Auth("POST", "/factors/" + factor + "/verify",
                                      {{"challenge_id", challenge["id"]},
                                       {"code", testing::TotpCode(secret, now_seconds())}},
                                      user.access_token);
  ASSERT_EQ(verified.status, 200) << verified.body;
  server_->clock().Advance(std::chrono::seconds(30));  // a code is good once

  StartEngine();
  ASSERT_TRUE(Call("session.signIn", {{"email", "dave@example.org"}, {"password", kPassword}}).ok());
  EXPECT_EQ(WaitGate("mfa")["mfa"], true);
  // Picks another value in the rare case that the right code is itself 000000.
  const std::string wrong = testing::TotpCode(secret, now_seconds()) == "000000" ? "111111" : "000000";
  EXPECT_FALSE(Call("session.verifyAppCode", {{"code", wrong}}).ok());
  ASSERT_TRUE(
      Call("session.verifyAppCode", {{"code", testing::TotpCode(secret, now_seconds())}}).ok());
  EXPECT_EQ(WaitGate("app")["mfa"], false);
}

TEST_F(EngineServerTest, PreferenceSetWhileTheServerIsDownIsSentAfterRestart) {
  server_->SignUpConfirmed("erin@example.org", "erin01");
  StartEngine();
  ASSERT_TRUE(Call("session.signIn", {{"email", "erin@example.org"}, {"password", kPassword}}).ok());
  WaitGate("app");

  server_.reset();
  // The call reports the failure, yet the value holds on this device, as the next line shows.
  EXPECT_EQ(Call("prefs.set", {{"key", "ui.mode"}, {"value", "light"}}).status().code(), "NETWORK");
  EXPECT_EQ(*Call("prefs.get", {{"key", "ui.mode"}}), "light");
  engine_.reset();

  StartServer();
  StartEngine();
  EXPECT_EQ(*Call("prefs.get", {{"key", "ui.mode"}}), "light");
  // A sign-in of its own, so that the rows are read from the server and not through the engine.
  const auto token = server_->SignIn("erin@example.org").access_token;
  json rows;
  for (int i = 0; i < 200; ++i) {
    rows = server_->http()
               .Send("GET", "/rest/v1/user_prefs?select=key,value", "",
                     {"Authorization: Bearer " + token})
               .json();
    if (rows.is_array() && !rows.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(rows, (json::array({{{"key", "ui.mode"}, {"value", "light"}}})));
  // The row can show on the server before the engine clears its pending entry. A missing key ends
  // this wait, but the check after it insists on a stored "{}".
  for (int i = 0; i < 200 && StoredLocal().value("prefs.pending", "{}") != "{}"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  engine_.reset();
  EXPECT_EQ(StoredLocal().value("prefs.pending", ""), "{}");
}

TEST_F(EngineServerTest, ValuesFromAnotherDeviceWaitUntilTheirSectionIsRefreshed) {
  server_->SignUpConfirmed("fay@example.org", "fay001");
  StartEngine();
  ASSERT_TRUE(Call("session.signIn", {{"email", "fay@example.org"}, {"password", kPassword}}).ok());
  WaitGate("app");

  const auto other = server_->SignIn("fay@example.org");
  for (const auto& [key, value] : {std::pair<std::string, json>{"task.sortField", "title"},
                                   {"ui.mode", "light"}}) {
    // Goes straight to the server, so the engine learns of both values only through prefs.load.
    ASSERT_EQ(server_->Rpc("set_pref", {{"p_key", key}, {"p_value", value}}, other.access_token)
                  .status,
              200);
  }
  ASSERT_TRUE(Call("prefs.load").ok());
  // Only the task section is offered for refresh; the changed ui.mode is not listed, although its
  // old value stays in use too.
  EXPECT_EQ((*Call("prefs.all"))["heldSections"], json::array({"task"}));
  EXPECT_EQ(*Call("prefs.get", {{"key", "task.sortField"}}), "urgency");
  EXPECT_EQ(*Call("prefs.get", {{"key", "ui.mode"}}), "dark") << "the theme waits for a restart";

  ASSERT_TRUE(Call("prefs.applyHeld", {{"section", "task"}}).ok());
  EXPECT_EQ(*Call("prefs.get", {{"key", "task.sortField"}}), "title");
  EXPECT_EQ((*Call("prefs.all"))["heldSections"], json::array());

  engine_.reset();
  StartEngine();
  EXPECT_EQ(*Call("prefs.get", {{"key", "ui.mode"}}), "light") << "held values apply at start";
}

}  // namespace
}  // namespace korvalen::client
