// The task procedures on both stores: who may call them, what they refuse, and that what they
// store is exactly the shared planning effect.
#include "items/planning_test_support.h"

namespace korvalen::server::testing {
namespace {

using nlohmann::json;

// The fixture for tests that run once per store. Its task repeats daily because occurrence calls
// are refused on a task without a rule.
class TaskProceduresTest : public PlanningProceduresTest {
 protected:
  // A new daily task due on 2026-12-10; returns its id.
  std::string Task(const SignedIn& u) {
    const std::string id = NewId();
    Ok(u, "create_task",
       {{"p_id", id},
        {"p_title", "Water plants"},
        {"p_due_date", "2026-12-10"},
        {"p_rrule", "FREQ=DAILY"}});
    return id;
  }
};

// One call of each procedure that changes a task.
std::vector<std::pair<std::string, json>> EditCalls(const std::string& id) {
  // The calls are meant to run in this order on one task: the last restores 2026-12-11, the day
  // the second one closed, while the move concerns a different day, 2026-12-12.
  return {
      {"update_task_details", {{"p_id", id}, {"p_priority", 3}}},
      {"set_task_occurrences", {{"p_item", id}, {"p_status", "done"}, {"p_dates", {"2026-12-11"}}}},
      {"move_task_occurrence",
       {{"p_item", id}, {"p_original_date", "2026-12-12"}, {"p_due_date", "2026-12-14"}}},
      {"restore_task_occurrence", {{"p_item", id}, {"p_original_date", "2026-12-11"}}}};
}

// Each call is first tried in the ways that must be refused, with the fingerprint showing that
// nothing was written, and only then made by the owner.
TEST_P(TaskProceduresTest, OnlyWhoMayEditChangesATask) {
  const auto ann = User("ann");
  const auto bob = User("bob");
  const std::string task = Task(ann);
  const std::string note = Item(ann, "note");
  for (const auto& [name, args] : EditCalls(task)) {
    SCOPED_TRACE(name);
    const std::string before = Fingerprint();
    EXPECT_EQ(Fails(bob, name, args), "NOT_FOUND");  // a stranger
    Grant(task, bob, 1);
    EXPECT_EQ(Fails(bob, name, args), "FORBIDDEN");  // a reader
    // Makes bob a stranger again, so the next call in the loop starts with NOT_FOUND as this one
    // did.
    Sql("DELETE FROM item_access WHERE user_id = ?", {bob.user_id});
    json stale = args;
    // Any version other than the current one would do. At version 2 the call sends 7 and expects
    // STALE_VERSION:2, so the refusal tells the client where the task stands.
    stale["p_expected_version"] = Version(task) + 5;
    EXPECT_EQ(Fails(ann, name, stale), "STALE_VERSION:" + std::to_string(Version(task)));
    json on_note = args;
    // Puts the note's id under whichever name the procedure uses. Ann owns the note, so what is
    // refused is its type and not her access.
    on_note[args.contains("p_id") ? "p_id" : "p_item"] = note;
    EXPECT_EQ(Fails(ann, name, on_note), "BAD_TYPE:note");
    EXPECT_EQ(Fingerprint(), before);
    const int64_t version = Version(task);
    // A successful edit answers with the new version, exactly one higher than before.
    EXPECT_EQ(Ok(ann, name, args), version + 1);  // the owner
  }
  // The loop removed bob's last grant, so he is a stranger to the list as well.
  EXPECT_EQ(Fails(bob, "list_task_occurrences", {{"p_items", {task}}}), "NOT_FOUND");
  Grant(task, bob, 1);
  // Level 1 is too low to edit but enough to read. The one row is the override of 2026-12-12,
  // since 2026-12-11 was closed and then restored.
  EXPECT_EQ(Ok(bob, "list_task_occurrences", {{"p_items", {task}}}).size(), 1u);
  // Trashing comes last, because from here on even the owner's edits are refused.
  Ok(ann, "trash_items", {{"p_ids", {task}}});
  for (const auto& [name, args] : EditCalls(task)) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Fails(ann, name, args), "TRASHED");
  }
}

TEST_P(TaskProceduresTest, BadArgumentsChangeNothing) {
  const auto ann = User("ann");
  const std::string task = Task(ann);
  // A task without a rule, needed for the not_recurring case below.
  const std::string plain = NewId();
  Ok(ann, "create_task", {{"p_id", plain}, {"p_title", "Once"}});
  // The cases leave out the id, which the loop adds. Priorities 0 and 4 lie just outside the
  // range, as 1 and 3 are accepted in other tests. The long title and the long rule stay well
  // below the registered limit of 1 << 20, so it is the check of the value that refuses them. An
  // argument that was never declared, p_colour, is refused by its name too.
  const struct {
    const char* name;
    json args;
    const char* code;
  } kCases[] = {
      {"update_task_details", {{"p_status", "finished"}}, "BAD_ARG:p_status"},
      {"update_task_details", {{"p_priority", 0}}, "BAD_ARG:p_priority"},
      {"update_task_details", {{"p_priority", 4}}, "BAD_ARG:p_priority"},
      {"update_task_details", {{"p_priority", "high"}}, "BAD_ARG:p_priority"},
      {"update_task_details", {{"p_due_date", "2026-02-30"}}, "BAD_ARG:p_due_date"},
      {"update_task_details", {{"p_due_at", "tomorrow"}}, "BAD_ARG:p_due_at"},
      {"update_task_details", {{"p_timezone", "Mars/Olympus"}}, "BAD_ARG:p_timezone"},
      {"update_task_details", {{"p_rrule", "garbage"}}, "BAD_ARG:p_rrule"},
      {"update_task_details",
       {{"p_rrule", "FREQ=DAILY;" + std::string(10 * 1024, 'X')}},
       "BAD_ARG:p_rrule"},
      {"update_task_details", {{"p_rrule", "FREQ=SECONDLY"}}, "BAD_ARG:p_rrule"},
      {"update_task_details",
       {{"p_due_date", "2026-12-20"}, {"p_due_at", "2026-12-20T09:00:00Z"}},
       "BAD_ARG:dates"},
      {"update_task_details", {{"p_due_at", "2026-12-20T09:00:00Z"}}, "BAD_ARG:p_timezone"},
      {"update_task_details", {{"p_clear", {"status"}}}, "BAD_ARG:p_clear"},
      {"update_task_details", {{"p_title", std::string(301, 'x')}}, "BAD_ARG:p_title"},
      {"update_task_details", {{"p_colour", "red"}}, "BAD_ARG:p_colour"},
      {"create_task", {{"p_status", "finished"}}, "BAD_ARG:p_status"},
      {"create_task", {{"p_title", std::string(301, 'x')}}, "BAD_ARG:p_title"},
      {"set_task_occurrences",
       {{"p_status", "done"}, {"p_dates", {"2026-02-30"}}},
       "BAD_ARG:p_dates"},
      {"move_task_occurrence",
       {{"p_original_date", "2026-12-11"}, {"p_due_at", "tomorrow"}},
       "BAD_ARG:p_due_at"},
  };
  const std::string before = Fingerprint();
  // Takes away the notices that creating the two tasks left behind, so the check at the end
  // concerns the refused calls alone.
  server().notices().Take();
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args.dump().substr(0, 100));
    json args = c.args;
    const bool create = std::string_view(c.name) == "create_task";
    // A creation gets a new id each time, so that its refusal can only come from the bad value and
    // not from an id already taken.
    args[create || std::string_view(c.name) == "update_task_details" ? "p_id" : "p_item"] =
        create ? NewId() : task;
    EXPECT_EQ(Fails(ann, c.name, args), c.code);
  }
  // Occurrences need a rule; at most 1 000 days at once.
  json days = json::array();
  // All 1001 entries are the same valid day, so the limit counts entries and not distinct days.
  for (int i = 0; i < 1001; ++i) days.push_back("2026-12-10");
  EXPECT_EQ(Fails(ann, "set_task_occurrences",
                  {{"p_item", plain}, {"p_status", "done"}, {"p_dates", {"2026-12-10"}}}),
            "BAD_ARG:not_recurring");
  EXPECT_EQ(Fails(ann, "set_task_occurrences",
                  {{"p_item", task}, {"p_status", "done"}, {"p_dates", days}}),
            "BAD_ARG:p_dates");
  EXPECT_EQ(Fingerprint(), before);
  // A refused call must not tell other clients about a change that did not happen.
  EXPECT_TRUE(ItemNoticesByUser().empty());
}

// The server stores what the shared effect makes of the details the task had, with the call's
// action time; a call sent again changes nothing more.
TEST_P(TaskProceduresTest, StoredDetailsAreTheSharedEffect) {
  const auto ann = User("ann");
  const std::string task = Task(ann);
  // Each call works on the details the one before it left, so the order is part of the test. The
  // due date becomes a time with a zone, days are closed, moved and restored, the series is
  // finished and reopened with a plain date, and finally cancelled.
  const std::vector<std::pair<std::string, json>> kCalls = {
      {"update_task_details",
       {{"p_id", task},
        {"p_due_at", "2026-12-10T18:00:00+01:00"},
        {"p_timezone", "Europe/Paris"},
        {"p_title", "Water the plants"}}},
      {"set_task_occurrences",
       {{"p_item", task},
        {"p_status", "done"},
        {"p_dates", {"2026-12-10", "2026-12-11"}},
        {"p_settled_until", "2026-12-12"}}},
      {"move_task_occurrence",
       {{"p_item", task}, {"p_original_date", "2026-12-13"}, {"p_due_at", "2026-12-14T08:00:00Z"}}},
      {"restore_task_occurrence", {{"p_item", task}, {"p_original_date", "2026-12-11"}}},
      {"update_task_details", {{"p_id", task}, {"p_status", "done"}}},
      {"update_task_details", {{"p_id", task}, {"p_due_date", "2026-12-20"}, {"p_status", "todo"}}},
      {"set_task_occurrences",
       {{"p_item", task},
        {"p_status", "done"},
        {"p_dates", {"2026-12-20"}},
        {"p_series_status", "cancelled"}}},
  };
  for (const auto& [name, args] : kCalls) ExpectSharedEffect(ann, task, name, args);
  const json last = Body(task);
  // The switches left no mixture, and the completion is dated by the call.
  EXPECT_EQ(last["due_date"], "2026-12-20");
  // Going back to a plain due date has to clear both the time and the zone set by the first call.
  EXPECT_EQ(last["due_at"], nullptr);
  EXPECT_EQ(last["timezone"], nullptr);
  // This comes from p_series_status; the "done" in the same call applies only to the day
  // 2026-12-20.
  EXPECT_EQ(last["status"], "cancelled");
  EXPECT_EQ(last["completed_at"], kActedAt);
  // Only the first call carried a title, so the later ones must have left it alone.
  EXPECT_EQ(Sql("SELECT title FROM items WHERE id = ?", {task})[0].Text(0), "Water the plants");
  const auto statuses =
      Sql("SELECT detail FROM item_history WHERE item_id = ? AND what = 'updated' ORDER BY at, pos",
          {task});
  // The history row of an edit holds the status of the series as well as the days touched.
  EXPECT_EQ(model::ReadStoredJson(statuses.back().Text(0))["status"], "cancelled");
}

TEST_P(TaskProceduresTest, CreateIsRepeatableAndWritesEveryField) {
  const auto ann = User("ann");
  const auto bob = User("bob");
  const std::string id = NewId();
  const json args = {{"p_id", id}, {"p_title", "Pay"}, {"p_status", "done"}};
  EXPECT_EQ(Ok(ann, "create_task", args, kActed), id);
  const std::string after = Fingerprint();
  // Sent again without the action time of the first call, which must not move the completion date
  // already stored.
  EXPECT_EQ(Ok(ann, "create_task", args), id);
  EXPECT_EQ(Fingerprint(), after);
  // The same id from another user is a conflict and not a repeat, although the arguments are
  // identical.
  EXPECT_EQ(Fails(bob, "create_task", args), "CONFLICT:id_taken");
  const json details =
      model::ReadStoredJson(Sql("SELECT details FROM items WHERE id = ?", {id})[0].Text(0));
  // The expected details are computed from the same arguments and action time, so a field that was
  // dropped or added on the way to the store would show.
  EXPECT_EQ(details, *time::ApplyPlanningEffect("create_task", args, json(), kActedAt));
  EXPECT_EQ(details["completed_at"], kActedAt);
  const std::string note = Item(ann, "note");
  // The id is ann's own but belongs to a note, so it does not count as a repeat of creating a
  // task.
  EXPECT_EQ(Fails(ann, "create_task", {{"p_id", note}}), "CONFLICT:id_taken");
}

// Each override is dated by the last call that touched its day, from the history.
TEST_P(TaskProceduresTest, OccurrenceListDatesOverridesFromHistory) {
  const auto ann = User("ann");
  const std::string task = Task(ann);
  // The header sets the action time of each call, which makes the dates in the answer predictable.
  Ok(ann, "set_task_occurrences",
     {{"p_item", task}, {"p_status", "done"}, {"p_dates", {"2026-12-10", "2026-12-11"}}},
     {"x-acted-at: 2026-12-12T08:00:00.000Z"});
  Ok(ann, "move_task_occurrence",
     {{"p_item", task}, {"p_original_date", "2026-12-11"}, {"p_due_date", "2026-12-15"}},
     {"x-acted-at: 2026-12-13T08:00:00.000Z"});
  // Touches no day, so its time, 2026-12-14, must appear nowhere in the list.
  Ok(ann, "update_task_details", {{"p_id", task}, {"p_priority", 1}},
     {"x-acted-at: 2026-12-14T08:00:00.000Z"});
  // 2026-12-10 was touched only by the first call and keeps its time. 2026-12-11 was touched by
  // the first and the second, so it shows the second's time, and the move added a due date without
  // undoing "done".
  EXPECT_EQ(Ok(ann, "list_task_occurrences", {{"p_items", {task}}}), json::parse(R"([
              {"original_date": "2026-12-10", "status": "done", "due_date": null, "due_at": null,
               "updated_at": "2026-12-12T08:00:00.000Z"},
              {"original_date": "2026-12-11", "status": "done", "due_date": "2026-12-15",
               "due_at": null, "updated_at": "2026-12-13T08:00:00.000Z"}])"));
  // Two ids are refused for their number, before it matters that the second one names nothing.
  EXPECT_EQ(Fails(ann, "list_task_occurrences", {{"p_items", {task, NewId()}}}), "BAD_ARG:p_items");
}

// Without this the TEST_P bodies above would not run at all; it makes one set of them for each
// entry of kStores.
INSTANTIATE_TEST_SUITE_P(Stores, TaskProceduresTest, ::testing::ValuesIn(kStores), StoreName);

}  // namespace
}  // namespace korvalen::server::testing
