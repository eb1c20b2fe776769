// "Download my data" through the engine against the real korvalen-server on loopback: an account
// holding items of several types is collected (from the device copy where it is current, else from
// the server), built and written through the host's export writer, then read back with `unzip -t`
// and Python's zipfile. Cancelling and failures end the export without claiming a finished file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "korvalen/client/engine.h"
#include "korvalen/export/archive_delivery.h"
#include "korvalen/host/export_destination.h"
#include "korvalen/platform/memory_secret_store.h"
#include "korvalen/server/testing/test_server.h"
#include "test_support.h"

namespace korvalen::client {
namespace {

using data_export::ArchiveStream;
using data_export::testing::TempDir;
using nlohmann::json;
using server::testing::TestDatabase;
using server::testing::TestServer;

constexpr char kPassword[] = "Abcdef1!";

// The desktop's destination with the real export writer; the save dialog answers `path`, or
// cancels when it is empty. `on_chunk` runs before each piece is written.
class TestDestination : public data_export::ArchiveDestination {
 public:
  explicit TestDestination(std::string path) : dialog_(std::move(path)) {}
  Result<bool> Deliver(ArchiveStream& stream, model::Instant now) override {
    return data_export::DeliverArchive(stream, dialog_, target_, now);
  }
  std::function<void()> on_chunk;
  std::string asked_name() const { return dialog_.asked; }

 private:
  struct Dialog : data_export::SaveDialog {
    explicit Dialog(std::string p) : path(std::move(p)) {}
    std::optional<std::string> AskSavePath(std::string_view name) override {
      asked = std::string(name);
      if (path.empty()) return std::nullopt;
      return path;
    }
    std::string path;
    std::string asked;
  };
  struct Target : data_export::ExportTarget {
    Target(host::ExportWriter& writer, TestDestination& owner) : real(writer), owner(owner) {}
    Status Begin(const std::string& path) override { return real.Begin(path); }
    Status Chunk(std::span<const std::uint8_t> bytes) override {
      if (owner.on_chunk) owner.on_chunk();
      return real.Chunk(bytes);
    }
    Status End() override { return real.End(); }
    host::WriterExportTarget real;
    TestDestination& owner;
  };
  Dialog dialog_;
  host::ExportWriter writer_;
  Target target_{writer_, *this};
};

class EngineExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = std::make_unique<TestDatabase>("sqlite");
    server_ = std::make_unique<TestServer>(*db_);
    me_ = server_->SignUpConfirmed("alice@example.org", "alice1");  // the first account: approved
  }
  void TearDown() override {
    if (engine_) engine_->Unsubscribe(listener_);
    engine_.reset();
    server_.reset();
    db_.reset();
  }

  // `device_copy`: with a credential store the engine keeps a device copy; without, it reads the
  // server directly.
  void StartEngine(bool device_copy, std::string save_path) {
    destination_ = std::make_shared<TestDestination>(std::move(save_path));
    EngineOptions options;
    options.data_folder = data_.path();
    options.backend.url = server_->base_url();
    if (device_copy) options.secrets = std::make_shared<platform::MemorySecretStore>();
    options.export_destination = destination_;
    engine_ = std::make_unique<Engine>(options);
    listener_ = engine_->Subscribe([this](const std::string& event, const json& data) {
      if (event != "export.progress") return;
      if (cancel_at_bodies_ && data.value("step", "") == "bodies") {
        cancel_at_bodies_ = false;
        engine_->Call("export.cancel", nullptr, [](Result<json>) {});
      }
      std::lock_guard lock(mutex_);
      progress_.push_back(data);
    });
    ASSERT_TRUE(
        Call("session.signIn", {{"email", "alice@example.org"}, {"password", kPassword}}).ok());
    WaitFor([&] { return (*Call("session.state"))["gate"] == "app"; }, "in the app");
    if (device_copy) {
      WaitFor([&] { return (*Call("sync.state"))["active"] == true; }, "device copy on");
      ASSERT_TRUE(Call("sync.refresh").ok());
    }
  }

  Result<json> Call(const std::string& op, json args = nullptr) {
    std::promise<Result<json>> result;
    engine_->Call(op, std::move(args), [&](Result<json> r) { result.set_value(std::move(r)); });
    return result.get_future().get();
  }

  void WaitFor(const std::function<bool()>& done, const std::string& what) {
    for (int i = 0; i < 500; ++i) {
      if (done()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "never: " << what;
  }

  // Calls a procedure on the server as the signed-in user, as another device would.
  json ServerRpc(const std::string& fn, const json& args) {
    const auto answer = server_->Rpc(fn, args, me_.access_token);
    EXPECT_LT(answer.status, 300) << fn << " " << answer.body;
    return json::parse(answer.body, nullptr, false);
  }
  std::string Create(const std::string& type, const std::string& title, json extra = nullptr) {
    json args = {{"p_type", type}, {"p_title", title}};
    if (extra.is_object()) args.update(extra);
    const std::string id = ServerRpc("create_item", args).get<std::string>();
    server_->clock().Advance(std::chrono::seconds(1));  // items in a known age order
    return id;
  }
  void Link(const std::string& from, const std::string& to, const std::string& kind) {
    ServerRpc("link", {{"p_from", from}, {"p_to", to}, {"p_kind", kind}});
  }

  // The account the archive test exports: notes in a folder (same title, a case clash, a tag, one
  // in the trash), a checklist, a task in a project, an event, a contact, a place without
  // coordinates, and a hidden task.
  struct Account {
    std::string folder, plan, plan_again, plan_case, old, tag, task, project, hidden;
  };
  Account FillAccount() {
    Account a;
    a.folder = Create("note_folder", "Work");
    a.plan = Create("note", "Plan", {{"p_body", "<h1>Goals</h1><p>Ship <b>it</b></p>"}});
    a.plan_again = Create("note", "Plan", {{"p_body", "<p>second</p>"}});
    a.plan_case = Create("note", "PLAN");
    for (const auto& note : {a.plan, a.plan_again, a.plan_case}) Link(note, a.folder, "belongs_to");
    a.old = Create("note", "Old", {{"p_body", "<p>gone</p>"}});
    a.tag = ServerRpc("create_tag", {{"p_name", "urgent"}}).get<std::string>();
    Link(a.plan, a.tag, "tagged");
    Create("list", "Groceries");
    a.project = Create("project", "Move");
    a.task = Create("task", "Call, \"Bob\"");
    Link(a.task, a.project, "belongs_to");
    a.hidden = Create("task", "Secret");
    Create("event", "Standup");
    Create("contact", "Anna");
    Create("place", "Office");
    ServerRpc("trash_items", {{"p_ids", {a.old}}});
    ServerRpc("hide_apply", {{"p_ids", {a.hidden}}});
    return a;
  }

  std::vector<json> Progress() {
    std::lock_guard lock(mutex_);
    return progress_;
  }

  TempDir data_;
  TempDir out_;
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<TestServer> server_;
  server::testing::SignedIn me_;
  std::shared_ptr<TestDestination> destination_;
  std::unique_ptr<Engine> engine_;
  int listener_ = 0;
  std::atomic<bool> cancel_at_bodies_ = false;  // cancels as the bodies step begins
  std::mutex mutex_;
  std::vector<json> progress_;
};

const json* ManifestItem(const json& manifest, const std::string& id) {
  for (const json& item : manifest["items"]) {
    if (item["id"] == id) return &item;
  }
  return nullptr;
}

class EngineExportArchiveTest : public EngineExportTest,
                                public ::testing::WithParamInterface<bool> {};

TEST_P(EngineExportArchiveTest, SavesEverythingTheUserOwnsAsAReadableArchive) {
  const bool device_copy = GetParam();
  const Account a = FillAccount();
  // Another user's items stay out.
  const auto bob = server_->SignUpConfirmed("bob@example.org", "bobby1");
  server_->Approve(bob.user_id);
  server_->Rpc("create_item", {{"p_type", "note"}, {"p_title", "Bob's"}}, bob.access_token);

  const auto path = out_.path() / "export.zip";
  StartEngine(device_copy, path.string());
  // Changed on the server after the device copy was loaded: the archive has the new body.
  ServerRpc("update_item",
            {{"p_id", a.plan_again}, {"p_expected_version", 1}, {"p_body", "<p>newer</p>"}});

  const Result<json> plan = Call("export.collect");
  ASSERT_TRUE(plan.ok()) << plan.status().message();
  EXPECT_EQ(*plan, json({{"objects", 13}, {"files", 0}, {"bytes", 0}, {"bytesRemote", 0}}));
  std::vector<json> steps;
  for (const json& p : Progress()) steps.push_back(p["step"]);
  EXPECT_EQ(steps, (std::vector<json>{"objects", "bodies", "comments", "versions"}));

  const Result<json> saved = Call("export.save");
  ASSERT_TRUE(saved.ok()) << saved.status().message();
  EXPECT_EQ(*saved, json({{"saved", true}}));
  EXPECT_EQ(destination_->asked_name().rfind("korvalen-export-", 0), 0u);
  EXPECT_EQ(Progress().back(),
            json({{"stage", "build"}, {"phase", "done"}, {"done", 0}, {"total", 0}, {"bytes", 0}}));

  EXPECT_EQ(data_export::testing::Run("unzip -tqq '" + path.string() + "' 1>&2").exit_code, 0);
  const auto read = data_export::testing::RunPythonReader("read_archive.py", path);
  ASSERT_EQ(read.exit_code, 0) << read.output;
  const json archive = json::parse(read.output);
  std::vector<std::string> names;
  for (const json& entry : archive["entries"]) names.push_back(entry["name"]);
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "README.txt", "notes/Work/Plan.md", "notes/Work/Plan (2).md",
                "notes/Work/PLAN (3).md", "notes/Old.md", "checklists/Groceries.md", "tasks.csv",
                "calendar.ics", "contacts.vcf", "places.csv", "places.geojson", "korvalen.json"}));

  const json& manifest = archive["manifest"];
  EXPECT_EQ(manifest["user_id"], me_.user_id);
  EXPECT_EQ(manifest["items"].size(), 13u);
  EXPECT_EQ(manifest["entries"].size(), names.size() - 1);
  const json* plan_again = ManifestItem(manifest, a.plan_again);
  ASSERT_NE(plan_again, nullptr);
  EXPECT_EQ((*plan_again)["fields"]["body"], "<p>newer</p>");
  const json* plan_item = ManifestItem(manifest, a.plan);
  ASSERT_NE(plan_item, nullptr);
  // The body as stored: the older mark spelled as the schema's own.
  EXPECT_EQ((*plan_item)["fields"]["body"], "<h1>Goals</h1><p>Ship <strong>it</strong></p>");
  EXPECT_EQ((*plan_item)["comments"], json::array());
  EXPECT_EQ((*ManifestItem(manifest, a.old))["in_trash"], true);
  EXPECT_EQ((*ManifestItem(manifest, a.hidden))["hidden"], true);
  EXPECT_EQ((*ManifestItem(manifest, a.task))["in_trash"], false);
  int links = 0;
  for (const json& r : manifest["relations"]) {
    if (r["from_id"] == a.task && r["to_id"] == a.project) ++links;
    if (r["from_id"] == a.plan && r["to_id"] == a.tag) ++links;
  }
  EXPECT_EQ(links, 2) << manifest["relations"].dump();
}

INSTANTIATE_TEST_SUITE_P(Modes, EngineExportArchiveTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "DeviceCopy" : "Direct"; });

TEST_F(EngineExportTest, CancelStopsCollectingAndBuilding) {
  // Enough note text for an archive of more than one 4 MiB piece.
  const std::string body = "<p>" + std::string(49'000, 'x') + "</p>";
  for (int i = 0; i < 100; ++i) Create("note", "Note " + std::to_string(i), {{"p_body", body}});
  const auto path = out_.path() / "cancelled.zip";
  StartEngine(false, path.string());

  // A cancel between two calls to the server drops the collection.
  cancel_at_bodies_ = true;
  const Result<json> dropped = Call("export.collect");
  ASSERT_FALSE(dropped.ok());
  EXPECT_EQ(dropped.status().code(), "CANCELLED");
  EXPECT_EQ(Call("export.save").status().code(), "BAD_STATE");

  // A cancel after the first piece stops the build before the next.
  ASSERT_TRUE(Call("export.collect").ok());
  int chunks = 0;
  destination_->on_chunk = [&] {
    if (++chunks != 1) return;
    std::promise<void> cancelled;
    engine_->Call("export.cancel", nullptr, [&](Result<json>) { cancelled.set_value(); });
    cancelled.get_future().wait();
  };
  const Result<json> saved = Call("export.save");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.status().code(), "CANCELLED");
  EXPECT_EQ(chunks, 1);
  EXPECT_GE(std::filesystem::file_size(path), data_export::kDeliveryPieceBytes);
  EXPECT_NE(
      data_export::testing::Run("unzip -tqq '" + path.string() + "' >/dev/null 2>&1").exit_code, 0);
  // The export is over: nothing is left to save, and a new one starts.
  EXPECT_EQ(Call("export.save").status().code(), "BAD_STATE");
  EXPECT_TRUE(Call("export.collect").ok());
}

TEST_F(EngineExportTest, FailuresEndTheExportAndReportIt) {
  Create("note", "Plan", {{"p_body", "<p>x</p>"}});
  StartEngine(true, "/dev/full");
  EXPECT_EQ(Call("export.save").status().code(), "BAD_STATE");

  // The disk refuses the first piece: the failure is the writer's, the export is over.
  ASSERT_TRUE(Call("export.collect").ok());
  const Result<json> saved = Call("export.save");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.status().message().rfind("EXPORT_WRITE:не записано: ", 0), 0u)
      << saved.status().message();
  EXPECT_EQ(Call("export.save").status().code(), "BAD_STATE");

  // Without the server nothing is collected; the device copy alone is not a whole export.
  server_.reset();
  const Result<json> offline = Call("export.collect");
  ASSERT_FALSE(offline.ok());
  EXPECT_EQ(offline.status().code(), "NETWORK") << offline.status().message();
  EXPECT_EQ(Call("export.save").status().code(), "BAD_STATE");
}

TEST_F(EngineExportTest, ACancelledSaveDialogWritesNothing) {
  Create("note", "Plan", {});
  StartEngine(false, "");
  ASSERT_TRUE(Call("export.collect").ok());
  EXPECT_EQ(*Call("export.save"), json({{"saved", false}}));
  EXPECT_TRUE(std::filesystem::is_empty(out_.path()));
  for (const json& p : Progress()) EXPECT_EQ(p["stage"], "collect");
}

}  // namespace
}  // namespace korvalen::client
