// The task operations of the engine against the real korvalen-server on loopback: a task
// created, closed, moved and reset while the server is away converges with it once it is back,
// a switch between a due day and a due moment leaves no mixture on either side, and completing
// a task closes its repeating subtasks and puts it in the trash.
#include "signed_in_engine_test.h"

namespace korvalen::client {
namespace {

using nlohmann::json;
using server::testing::SignedIn;

class EngineTasksTest : public testing::SignedInEngineTest {
 protected:
  // A new task through the editor's save, as the create form sends it.
  std::string CreateTask(const std::string& title, json when, json repeat = nullptr) {
    json request = {{"id", nullptr}, {"title", title}, {"status", "todo"}, {"when", when}};
    if (!repeat.is_null()) request["repeat"] = repeat;
    const json saved = Ok("tasks.save", request);
    return saved.value("id", "");
  }
  json TaskRow(const std::string& id) {
    const json listing = Ok("items.list", {{"args", {{"p_types", {"task"}}}}, {"sort", "task"}});
    for (const json& row : listing["items"]) {
      if (row["id"] == id) return row;
    }
    return nullptr;
  }
  json Details(const std::string& id) { return Ok("items.body", {{"id", id}})["details"]; }
};

TEST_F(EngineTasksTest, OfflineWorkOnTasksConvergesWithTheServer) {
  StartWithCopy();
  const std::string rent = CreateTask(
      "Pay rent",
      {{"timed", true}, {"dueD", DayFromNow(20)}, {"dueT", "09:00"}, {"tz", "America/New_York"}},
      {{"freq", "monthly"}, {"interval", 1}});
  const std::string daily =
      CreateTask("Water plants", {{"dueD", DayFromNow(-3)}}, {{"freq", "daily"}, {"interval", 1}});
  const std::string plain = CreateTask("Call back", {{"dueD", DayFromNow(2)}});
  ASSERT_FALSE(rent.empty());
  WaitSent();
  json row = TaskRow(rent);
  EXPECT_EQ(row["due"]["recurring"], true);
  EXPECT_EQ(row["nest"]["depth"], 0);
  EXPECT_GE(TaskRow(daily)["due"]["missed"], 3);

  server_.reset();  // the server is away: everything below is queued
  const std::string first_due = row["due"]["due_at"];
  EXPECT_TRUE(Ok("tasks.setStatus", {{"id", rent}, {"status", "done"}}).contains("version"));
  EXPECT_GT(TaskRow(rent)["due"]["due_at"].get<std::string>(), first_due) << "the next month";
  const std::string rent_day = Ok("tasks.occurrences", {{"id", rent}})["rows"].back()["date"];
  EXPECT_TRUE(Ok("tasks.reset", {{"id", rent}, {"date", rent_day}}).contains("version"));
  EXPECT_EQ(TaskRow(rent)["due"]["due_at"], first_due);
  Ok("tasks.setOccurrences", {{"id", rent}, {"dates", {rent_day}}, {"status", "done"}});

  EXPECT_EQ(Ok("tasks.setStatus", {{"id", daily}, {"status", "done"}}), (json{{"ask", "missed"}}));
  const json missed = Ok("tasks.missed", {{"id", daily}})["rows"];
  ASSERT_GE(missed.size(), 3u);
  Ok("tasks.move", {{"id", daily}, {"date", missed[0]["date"]}, {"to", DayFromNow(1)}});
  Ok("tasks.setOccurrences", {{"id", daily}, {"dates", {missed[1]["date"]}}, {"status", "done"}});
  EXPECT_EQ(Ok("tasks.missed", {{"id", daily}})["rows"].size(), missed.size() - 2);

  // A due day becomes a due moment: the day goes, on this device and on the server.
  json form = Ok("tasks.form", {{"id", plain}});
  json request = {{"id", plain},          {"version", form["version"]}, {"base", form},
                  {"title", "Call back"}, {"status", "todo"},           {"priority", 3},
                  {"when", form["when"]}, {"repeat", form["repeat"]}};
  request["when"]["timed"] = true;
  request["when"]["tz"] = "Europe/Berlin";
  EXPECT_TRUE(Ok("tasks.save", request).contains("version"));
  json details = Details(plain);
  EXPECT_EQ(details["due_date"], nullptr);
  EXPECT_EQ(details["timezone"], "Europe/Berlin");
  EXPECT_TRUE(details["due_at"].is_string());

  // Refused before it is queued.
  EXPECT_EQ(Call("tasks.setPriority", {{"id", plain}, {"priority", 7}}).status().message(),
            "BAD_ARG:priority");
  EXPECT_EQ(Call("items.call", {{"fn", "update_task_details"},
                                {"args", {{"p_id", plain}, {"p_status", "finished"}}}})
                .status()
                .message(),
            "BAD_ARG:p_status");

  Reconnect();  // what failed for want of the server waits for "Try again"
  ASSERT_TRUE(Call("sync.refresh").ok());
  const json cards = Ok("check.cards");
  EXPECT_EQ(cards["problems"], json::array()) << cards.dump();
  const auto on_server = server_->Rpc("get_card", {{"p_id", plain}}, me_.access_token);
  const json card = json::parse(on_server.body, nullptr, false);
  EXPECT_EQ(card["details"]["due_date"], nullptr);
  EXPECT_EQ(card["details"]["priority"], 3);
}

TEST_F(EngineTasksTest, CompletingClosesRepeatingSubtasksAndTrashes) {
  StartWithCopy();
  const std::string parent = CreateTask("Move house", {{"dueD", DayFromNow(5)}});
  const std::string sub =
      CreateTask("Pack a box", {{"dueD", DayFromNow(1)}}, {{"freq", "daily"}, {"interval", 1}});
  Ok("items.call",
     {{"fn", "link"}, {"args", {{"p_from", sub}, {"p_to", parent}, {"p_kind", "belongs_to"}}}});
  WaitSent();

  const json listing = Ok("items.list", {{"args", {{"p_types", {"task"}}}}, {"sort", "task"}});
  ASSERT_EQ(listing["items"].size(), 2u);
  EXPECT_EQ(listing["items"][0]["id"], parent);
  EXPECT_EQ(listing["items"][1]["nest"]["parent"], parent);

  const json asked = Ok("tasks.setStatus", {{"id", parent}, {"status", "done"}});
  ASSERT_EQ(asked["ask"], "complete");
  ASSERT_EQ(asked["complete"]["subtasks"].size(), 1u);
  EXPECT_EQ(asked["complete"]["subtasks"][0]["id"], sub);

  const json done = Ok("tasks.complete",
                       {{"id", parent}, {"status", "done"}, {"subtasks", {sub}}, {"trash", true}});
  EXPECT_EQ(done["failures"], json::array());
  EXPECT_EQ(Details(sub)["status"], "done");
  EXPECT_EQ(Ok("tasks.whenTrashed", {{"id", parent}}), "todo");
  WaitSent();
  const auto trash = server_->Rpc("list_trash", json::object(), me_.access_token);
  EXPECT_NE(trash.body.find(parent), std::string::npos) << trash.body;
}

// A status changed from a row reads the task without counting as a look at its card: the card
// keeps the refresh arrows of another device's change.
TEST_F(EngineTasksTest, ActingOnATaskLeavesItsCardStale) {
  StartWithCopy();
  const std::string id = CreateTask("Call back", {{"dueD", DayFromNow(2)}});
  WaitSent();
  ASSERT_TRUE(Call("sync.refresh").ok());
  const std::string tag = "card:" + id;
  ASSERT_TRUE(Call("items.card", {{"id", id}}).ok());
  ASSERT_TRUE(Call("sync.watch", {{"tag", tag}, {"items", {{{"id", id}, {"type", "task"}}}}}).ok());

  const auto renamed = server_->Rpc(
      "update_task_details", {{"p_id", id}, {"p_title", "Call back today"}}, me_.access_token);
  ASSERT_EQ(renamed.status, 200) << renamed.body;
  ASSERT_TRUE(Call("sync.refresh").ok());
  ASSERT_EQ(Ok("sync.stale", {{"tag", tag}}), true);

  EXPECT_TRUE(Ok("tasks.setPriority", {{"id", id}, {"priority", 3}}).contains("version"));
  EXPECT_EQ(Ok("sync.stale", {{"tag", tag}}), true);
}

TEST_F(EngineTasksTest, DirectModeSavesThroughTheServer) {
  StartEngine(nullptr);
  const std::string id = CreateTask("Pay rent", {{"dueD", DayFromNow(3)}});
  ASSERT_FALSE(id.empty());
  json form = Ok("tasks.form", {{"id", id}});
  EXPECT_EQ(form["when"]["dueD"], DayFromNow(3));
  json request = {{"id", id},
                  {"version", form["version"]},
                  {"base", form},
                  {"title", "Rent"},
                  {"status", "in_progress"},
                  {"when", form["when"]},
                  {"repeat", form["repeat"]}};
  EXPECT_EQ(Ok("tasks.save", request)["version"], 2);
  EXPECT_EQ(Ok("tasks.form", {{"id", id}})["status"], "in_progress");
  EXPECT_EQ(Call("tasks.form", {{"id", "00000000-0000-4000-8000-000000000000"}}).status().code(),
            "NOT_FOUND");
}

}  // namespace
}  // namespace korvalen::client
