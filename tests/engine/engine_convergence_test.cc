// Several engines against one real korvalen-server: two devices of one user (separate vaults)
// and two users sharing items. Each change one device makes while cut off from the server meets
// the other side's change when it is sent: a conflicting edit fails as "stale" unless the server
// already holds the same values, a trash of an item changed elsewhere is refused unless it is
// already in the trash, link races settle on the server's answer. After the user discards what
// failed, every copy equals what the server answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "engine_harness.h"
#include "korvalen/model/timestamp.h"
#include "korvalen/platform/memory_secret_store.h"
#include "korvalen/server/store/database.h"
#include "korvalen/server/testing/test_server.h"

namespace korvalen::client {
namespace {

using nlohmann::json;
using server::testing::SignedIn;
using server::testing::TestDatabase;
using server::testing::TestServer;
using testing::EngineHarness;

constexpr char kPassword[] = "Abcdef1!";
constexpr char kAlice[] = "alice@example.org";
constexpr char kBob[] = "bob@example.org";

class EngineConvergenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "server");
    db_ = std::make_unique<TestDatabase>("sqlite");
    StartServer();
    alice_ = server_->SignUpConfirmed(kAlice, "alice1");  // the first account: approved
    bob_ = server_->SignUpConfirmed(kBob, "bobby1");
    server_->Approve(bob_.user_id);
  }
  void TearDown() override {
    devices_.clear();
    server_.reset();
    db_.reset();
    std::filesystem::remove_all(dir_);
  }

  // The server keeps its data folder (and so its token key) across restarts, like a real one.
  void StartServer() {
    server_ = std::make_unique<TestServer>(*db_, [&](server::ServerSettings& s) {
      s.data_dir = (dir_ / "server").string();
      s.port = port_;
    });
    const std::string& url = server_->base_url();
    port_ = static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
  }
  // Runs `meanwhile` with the server stopped: every device is cut off.
  void WhileServerDown(const std::function<void()>& meanwhile) {
    server_.reset();
    meanwhile();
    StartServer();
  }

  // A signed-in device with its own data folder and credential store.
  EngineHarness& Device(const std::string& name, const std::string& email) {
    EngineOptions options;
    options.data_folder = dir_ / name;
    options.backend.url = "http://127.0.0.1:" + std::to_string(port_);
    options.secrets = std::make_shared<platform::MemorySecretStore>();
    auto& device = devices_.emplace_back(std::make_unique<EngineHarness>(std::move(options)));
    EXPECT_TRUE(device->SignInAndActivate(email, kPassword)) << name;
    return *device;
  }

  json ServerRpc(const SignedIn& user, const std::string& fn, const json& args) {
    const auto answer = server_->Rpc(fn, args, user.access_token);
    EXPECT_LT(answer.status, 300) << fn << " " << answer.body;
    return json::parse(answer.body, nullptr, false);
  }

  // Gives `user` the item at `level` (3: editor), as an accepted share.
  void Share(const std::string& item, const SignedIn& owner, const SignedIn& user, int level) {
    const std::string now = model::FormatInstant(model::Instant(std::chrono::milliseconds(0)));
    const Status shared =
        server_->app().database().Run(server::TxMode::kWrite, [&](server::Tx& tx) {
          tx.Exec(
              "INSERT INTO item_access (item_id, user_id, state, level, by_id, created_at, "
              "updated_at) VALUES (?, ?, 'accepted', ?, ?, ?, ?)",
              {item, user.user_id, level, owner.user_id, now, now});
          return Status::Ok();
        });
    ASSERT_TRUE(shared.ok()) << shared.message();
  }

  static json Rpc(EngineHarness& device, const std::string& fn, const json& args) {
    Result<json> answer = device.Rpc(fn, args);
    EXPECT_TRUE(answer.ok()) << fn << " " << answer.status().message();
    return answer.ok() ? *answer : json();
  }
  static std::string Create(EngineHarness& device, const std::string& type,
                            const std::string& title) {
    return Rpc(device, "create_item", {{"p_type", type}, {"p_title", title}});
  }
  static void Edit(EngineHarness& device, const std::string& id, const json& version,
                   const std::string& title) {
    Rpc(device, "update_item", {{"p_id", id}, {"p_expected_version", version}, {"p_title", title}});
  }
  static void Link(EngineHarness& device, const std::string& fn, const std::string& from,
                   const std::string& to, const std::string& kind = "connected_to") {
    Rpc(device, fn, {{"p_from", from}, {"p_to", to}, {"p_kind", kind}});
  }

  // The failed groups of a device once it sent what it could, by group id.
  static std::map<std::string, json> FailedAfterSending(EngineHarness& device) {
    EXPECT_TRUE(device.WaitSent());
    std::map<std::string, json> failed;
    const json state = device.Value("outbox.state");
    for (const auto& g : state["failed"]) failed[g["id"].get<std::string>()] = g;
    return failed;
  }
  // "Try again" on every failed group. A group the copy, loaded again meanwhile, shows done is
  // gone by then ("NOT_FOUND"), which is fine.
  static void RetryAll(EngineHarness& device) {
    for (const auto& [id, group] : FailedAfterSending(device)) {
      const Result<json> retried = device.Call("outbox.retry", {{"id", id}});
      EXPECT_TRUE(retried.ok() || retried.status().code() == "NOT_FOUND") << id;
    }
  }

  // Rows as compared between a copy and the server: id -> [type, title, version].
  static std::map<std::string, json> Keyed(const json& rows) {
    std::map<std::string, json> keyed;
    for (const auto& row : rows) {
      if (row.contains("id"))
        keyed[row["id"].get<std::string>()] = {row["type"], row["title"], row["version"]};
    }
    return keyed;
  }
  static json ListArgs(const json& host) {
    return {{"p_show_all", true}, {"p_desc", true}, {"p_host", host}};
  }

  // Sends what is left, loads the copy again, and compares every listing the copy answers
  // locally — the item list and each item's neighbourhood — with the server's answer.
  void ExpectConverged(EngineHarness& device, const SignedIn& user) {
    EXPECT_TRUE(FailedAfterSending(device).empty()) << device.Value("outbox.state").dump();
    ASSERT_TRUE(device.Call("sync.refresh").ok());
    const json local = device.Value("items.list", {{"args", ListArgs(nullptr)}})["items"];
    EXPECT_EQ(Keyed(local), Keyed(ServerRpc(user, "list_my_core", ListArgs(nullptr))));
    for (const auto& row : local) {
      SCOPED_TRACE("around " + row["title"].get<std::string>());
      EXPECT_EQ(Keyed(device.Value("items.list", {{"args", ListArgs(row["id"])}})["items"]),
                Keyed(ServerRpc(user, "list_my_core", ListArgs(row["id"]))));
    }
  }
  std::set<std::string> TrashOnServer(const SignedIn& user) {
    std::set<std::string> ids;
    for (const auto& entry : ServerRpc(user, "list_trash", json::object()))
      ids.insert(entry["id"].get<std::string>());
    return ids;
  }

  std::filesystem::path dir_ = std::filesystem::temp_directory_path() /
                               ("korvalen-engine-converge-" + std::to_string(::getpid()) + "-" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  uint16_t port_ = 0;
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<TestServer> server_;
  SignedIn alice_;
  SignedIn bob_;
  std::vector<std::unique_ptr<EngineHarness>> devices_;
};

TEST_F(EngineConvergenceTest, ConflictingEditsOfTwoDevicesFailAsStaleUnlessTheValuesMatch) {
  EngineHarness& laptop = Device("laptop", kAlice);
  EngineHarness& phone = Device("phone", kAlice);
  const std::string plan = Create(laptop, "note", "Plan");
  const std::string trip = Create(laptop, "task", "Trip");
  ASSERT_TRUE(laptop.WaitSent());
  ASSERT_TRUE(phone.Call("sync.refresh").ok());

  WhileServerDown([&] {
    Edit(phone, plan, 1, "Mine");
    Edit(phone, trip, 1, "Agreed");
    const json card = phone.Value("items.card", {{"id", plan}});
    EXPECT_EQ(card["item"]["title"], "Mine") << "applies on the device at once";
    EXPECT_EQ(FailedAfterSending(phone).size(), 2u);
  });
  Edit(laptop, plan, 1, "Theirs");
  Edit(laptop, trip, 1, "Agreed");
  ASSERT_TRUE(laptop.WaitSent());

  RetryAll(phone);
  const std::map<std::string, json> failed = FailedAfterSending(phone);
  ASSERT_EQ(failed.size(), 1u) << "the matching edit counts as accepted";
  ASSERT_TRUE(failed.contains(plan));
  EXPECT_EQ(failed.at(plan)["reason"], "stale");
  EXPECT_EQ(failed.at(plan)["retryable"], false);
  ASSERT_TRUE(phone.Call("outbox.discard", {{"id", plan}}).ok());

  ExpectConverged(laptop, alice_);
  ExpectConverged(phone, alice_);
  const auto rows = Keyed(ServerRpc(alice_, "list_my_core", ListArgs(nullptr)));
  EXPECT_EQ(rows.at(plan), json({"note", "Theirs", 2}));
  EXPECT_EQ(rows.at(trip), json({"task", "Agreed", 2}));
}

TEST_F(EngineConvergenceTest, TrashOfAnItemChangedElsewhereIsRefusedUnlessAlreadyTrashed) {
  EngineHarness& laptop = Device("laptop", kAlice);
  EngineHarness& phone = Device("phone", kAlice);
  const std::string edited = Create(laptop, "note", "Edited elsewhere");
  const std::string trashed = Create(laptop, "note", "Trashed elsewhere");
  ASSERT_TRUE(laptop.WaitSent());
  ASSERT_TRUE(phone.Call("sync.refresh").ok());

  WhileServerDown([&] {
    Rpc(phone, "trash_items", {{"p_ids", {edited}}});
    Rpc(phone, "trash_items", {{"p_ids", {trashed}}});
  });
  Edit(laptop, edited, 1, "Changed");
  Rpc(laptop, "trash_items", {{"p_ids", {trashed}}});
  ASSERT_TRUE(laptop.WaitSent());

  RetryAll(phone);
  const std::map<std::string, json> failed = FailedAfterSending(phone);
  ASSERT_EQ(failed.size(), 1u);
  ASSERT_TRUE(failed.contains(edited));
  EXPECT_EQ(failed.at(edited)["reason"], "stale");
  ASSERT_TRUE(phone.Call("outbox.discard", {{"id", edited}}).ok());

  ExpectConverged(laptop, alice_);
  ExpectConverged(phone, alice_);
  EXPECT_EQ(TrashOnServer(alice_), std::set<std::string>{trashed});
}

TEST_F(EngineConvergenceTest, LinkAndUnlinkRacesSettleOnTheServersAnswer) {
  EngineHarness& laptop = Device("laptop", kAlice);
  EngineHarness& phone = Device("phone", kAlice);
  const std::string note = Create(laptop, "note", "Note");
  const std::string kept = Create(laptop, "task", "Kept");
  const std::string both = Create(laptop, "task", "Linked on both");
  const std::string gone = Create(laptop, "task", "Trashed meanwhile");
  Link(laptop, "link", note, kept);
  ASSERT_TRUE(laptop.WaitSent());
  ASSERT_TRUE(phone.Call("sync.refresh").ok());

  WhileServerDown([&] {
    Link(phone, "unlink", note, kept);
    Link(phone, "link", note, both);
    Link(phone, "link", note, gone);
    EXPECT_EQ(FailedAfterSending(phone).size(), 3u);
  });
  Link(laptop, "link", note, both);
  Rpc(laptop, "trash_items", {{"p_ids", {gone}}});
  ASSERT_TRUE(laptop.WaitSent());

  RetryAll(phone);
  const std::map<std::string, json> failed = FailedAfterSending(phone);
  ASSERT_EQ(failed.size(), 1u) << "only the link to the trashed task fails";
  const std::string gone_link = "rel:" + note + "|" + gone + "|connected_to";
  ASSERT_TRUE(failed.contains(gone_link));
  EXPECT_EQ(failed.at(gone_link)["reason"], "gone");
  ASSERT_TRUE(phone.Call("outbox.discard", {{"id", gone_link}}).ok());

  ExpectConverged(phone, alice_);
  // The laptop's own confirmed link of the pair the phone unlinked goes from its copy as soon as
  // a stamp check brings the change, not only once the group has expired.
  ASSERT_TRUE(laptop.Call("sync.checkStamp").ok());
  EXPECT_FALSE(
      Keyed(laptop.Value("items.list", {{"args", ListArgs(note)}})["items"]).contains(kept));
  ExpectConverged(laptop, alice_);
  auto edges = [&](const std::string& task) {
    return ServerRpc(alice_, "link_state", {{"p_a", note}, {"p_b", task}})["edges"].size();
  };
  EXPECT_EQ(edges(kept), 0u);
  EXPECT_EQ(edges(both), 1u);
  int linked = 0;
  for (const auto& row : ServerRpc(alice_, "history", {{"p_items", {both}}})) {
    linked += row["what"] == "linked";
  }
  EXPECT_EQ(linked, 1) << "the pair linked on both devices is linked once";
}

TEST_F(EngineConvergenceTest, TwoUsersChangingSharedItemsConverge) {
  EngineHarness& alice = Device("alice", kAlice);
  EngineHarness& bob = Device("bob", kBob);
  const std::string plan = Create(alice, "note", "Plan");
  const std::string list = Create(alice, "note", "List");
  const std::string old = Create(alice, "note", "Old");
  ASSERT_TRUE(alice.WaitSent());
  for (const auto& id : {plan, list, old}) Share(id, alice_, bob_, 3);
  ASSERT_TRUE(bob.Call("sync.refresh").ok());
  ASSERT_EQ(Keyed(bob.Value("items.list", {{"args", ListArgs(nullptr)}})["items"]).size(), 3u);

  WhileServerDown([&] {
    Edit(bob, plan, 1, "Bob's plan");
    Edit(bob, list, 1, "Shopping");
    Edit(bob, old, 1, "Still needed");
  });
  Edit(alice, plan, 1, "Alice's plan");
  Edit(alice, list, 1, "Shopping");
  Rpc(alice, "trash_items", {{"p_ids", {old}}});
  ASSERT_TRUE(alice.WaitSent());

  RetryAll(bob);
  const std::map<std::string, json> failed = FailedAfterSending(bob);
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed.at(plan)["reason"], "stale");
  EXPECT_EQ(failed.at(old)["reason"], "gone") << "grantees stop seeing a trashed item";
  for (const auto& [id, group] : failed) ASSERT_TRUE(bob.Call("outbox.discard", {{"id", id}}).ok());

  ExpectConverged(alice, alice_);
  ExpectConverged(bob, bob_);
  const auto rows = Keyed(ServerRpc(bob_, "list_my_core", ListArgs(nullptr)));
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.at(plan), json({"note", "Alice's plan", 2}));
  EXPECT_EQ(rows.at(list), json({"note", "Shopping", 2}));
}

TEST_F(EngineConvergenceTest, WritesWhileTheServerIsStoppedApplyLocallyAndAreSentOnceItIsBack) {
  EngineHarness& laptop = Device("laptop", kAlice);
  const std::string project = Create(laptop, "project", "Move");
  const std::string boxes = Create(laptop, "note", "Boxes");
  const std::string old = Create(laptop, "note", "Old");
  ASSERT_TRUE(laptop.WaitSent());
  ASSERT_TRUE(laptop.Call("sync.refresh").ok());

  std::string keys;
  WhileServerDown([&] {
    keys = Create(laptop, "note", "Keys");
    Link(laptop, "link", keys, project, "belongs_to");
    Edit(laptop, boxes, 1, "Boxes 2");
    Edit(laptop, boxes, 2, "Boxes 3");
    Rpc(laptop, "trash_items", {{"p_ids", {old}}});
    for (const auto& [id, group] : FailedAfterSending(laptop)) {
      EXPECT_EQ(group["reason"], "network") << id;
      EXPECT_EQ(group["retryable"], true) << id;
    }
    // The creation and the edits show on the device while nothing reaches the server
    // (once each send failed).
    const auto rows = Keyed(laptop.Value("items.list", {{"args", ListArgs(nullptr)}})["items"]);
    EXPECT_EQ(rows.size(), 4u) << "a trash the server has not taken shows the item again";
    EXPECT_EQ(rows.at(boxes), json({"note", "Boxes 3", 3}));
    EXPECT_TRUE(rows.contains(keys));
  });
  // Back: "Try again" sends each group once and in order.
  RetryAll(laptop);
  ExpectConverged(laptop, alice_);
  const auto rows = Keyed(ServerRpc(alice_, "list_my_core", ListArgs(nullptr)));
  EXPECT_EQ(rows.at(boxes), json({"note", "Boxes 3", 3}));
  EXPECT_EQ(rows.at(keys), json({"note", "Keys", 1}));
  EXPECT_EQ(TrashOnServer(alice_), std::set<std::string>{old});
  EXPECT_EQ(ServerRpc(alice_, "link_state", {{"p_a", keys}, {"p_b", project}})["edges"].size(), 1u);

  // Another device of the same user starting now sees the same.
  ExpectConverged(Device("desktop", kAlice), alice_);
}

}  // namespace
}  // namespace korvalen::client
