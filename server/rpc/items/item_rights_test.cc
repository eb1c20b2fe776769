// Every item procedure treats another user's item as if it did not exist, on both stores.
#include "items_test_support.h"

namespace korvalen::server::testing {
namespace {

// Runs on each entry of kStores. The first case checks access between two users; the others race
// calls of a single user.
class ItemRightsTest : public ItemsTest {};

// Ann owns items of many kinds, some hidden, trashed or cancelled, and bob tries procedures on
// them. He must get the answer an unknown id would get, and nothing may change.
TEST_P(ItemRightsTest, AnotherUsersItemIsUnknownToEveryProcedure) {
  const auto ann = User("ann");
  const auto bob = User("bob");
  const std::string note = Item(ann, "note");
  const std::string project = Item(ann, "project");
  const std::string tag = Item(ann, "tag", "ann's");
  // Bob's own item serves as one end of the link calls, so their refusal can only come from ann's
  // end.
  const std::string task = Item(bob, "task");
  const std::string list = Item(ann, "list");
  const std::string feed =
      Ok(ann, "feed_subscribe", {{"p_title", "ann's"}, {"p_url", "https://cal.example.com/a.ics"}});
  const std::string chore = NewId();
  Ok(ann, "create_task", {{"p_id", chore}, {"p_due_date", "2026-12-10"}, {"p_rrule", "FREQ=DAILY"}});
  // The chore repeats daily from the 10th, so the 11th is a real occurrence and the refusal is not
  // about the date.
  const json occurrence = {{"p_item", chore}, {"p_original_date", "2026-12-11"}};
  const std::string meeting = NewId();
  Ok(ann, "create_event",
     {{"p_id", meeting}, {"p_starts_at", "2026-12-10T09:00:00Z"}, {"p_rrule", "FREQ=DAILY"}});
  Ok(ann, "cancel_event_instance",
     {{"p_item", meeting}, {"p_original_start", "2026-12-12T09:00:00Z"}});
  // The same instance ann has just cancelled, so there is a real exception that bob could restore
  // or list if rights were not checked.
  const json meeting_occurrence = {{"p_item", meeting},
                                   {"p_original_start", "2026-12-12T09:00:00Z"}};
  // Gives unhide_apply and restore_items something that could really be undone, so that their
  // NOT_FOUND is about rights and not about an item in the wrong state.
  Ok(ann, "hide_apply", {{"p_ids", json::array({note})}});
  Ok(ann, "trash_items", {{"p_ids", json::array({project})}});

  const json ids = {{"p_ids", json::array({note})}};
  // Creates are the exception to NOT_FOUND: an id in use cannot be given out again, so they answer
  // "CONFLICT:id_taken". create_tag does so even though it also sends the name of ann's tag.
  const struct {
    const char* name;
    json args;
    const char* code;
  } kCases[] = {
      {"update_item", {{"p_id", note}, {"p_title", "x"}}, "NOT_FOUND"},
      {"update_tag", {{"p_id", tag}, {"p_title", "x"}}, "NOT_FOUND"},
      {"create_item", {{"p_id", note}, {"p_type", "note"}}, "CONFLICT:id_taken"},
      {"create_tag", {{"p_id", tag}, {"p_name", "ann's"}}, "CONFLICT:id_taken"},
      {"link", {{"p_from", task}, {"p_to", note}, {"p_kind", "connected_to"}}, "NOT_FOUND"},
      {"link", {{"p_from", task}, {"p_to", project}, {"p_kind", "belongs_to"}}, "NOT_FOUND"},
      {"unlink", {{"p_from", task}, {"p_to", note}, {"p_kind", "connected_to"}}, "NOT_FOUND"},
      {"nesting_kin", {{"p_item", note}}, "NOT_FOUND"},
      {"link_state", {{"p_a", task}, {"p_b", note}}, "NOT_FOUND"},
      {"trash_items", ids, "NOT_FOUND"},
      {"restore_items", {{"p_ids", json::array({project})}}, "NOT_FOUND"},
      {"hide_apply", ids, "NOT_FOUND"},
      {"unhide_apply", ids, "NOT_FOUND"},
      {"mark_item_seen", {{"p_item", note}}, "NOT_FOUND"},
      {"bundle_preview", {{"p_item", note}, {"p_mode", "hide"}}, "NOT_FOUND"},
      {"create_task", {{"p_id", chore}}, "CONFLICT:id_taken"},
      {"update_task_details", {{"p_id", chore}, {"p_priority", 1}}, "NOT_FOUND"},
      {"set_task_occurrences",
       {{"p_item", chore}, {"p_status", "done"}, {"p_dates", {"2026-12-11"}}},
       "NOT_FOUND"},
      {"move_task_occurrence",
       {{"p_item", chore}, {"p_original_date", "2026-12-11"}, {"p_due_date", "2026-12-12"}},
       "NOT_FOUND"},
      {"restore_task_occurrence", occurrence, "NOT_FOUND"},
      {"list_task_occurrences", {{"p_items", {chore}}}, "NOT_FOUND"},
      {"create_event", {{"p_id", meeting}}, "CONFLICT:id_taken"},
      {"update_event", {{"p_id", meeting}, {"p_title", "x"}}, "NOT_FOUND"},
      {"set_event_instance", meeting_occurrence, "NOT_FOUND"},
      {"cancel_event_instance", meeting_occurrence, "NOT_FOUND"},
      {"restore_event_instance", meeting_occurrence, "NOT_FOUND"},
      {"event_rule_set",
       {{"p_item", meeting}, {"p_mode", "edit"}, {"p_rule", ""}, {"p_location_text", "x"}},
       "NOT_FOUND"},
      {"event_rule_delete", {{"p_item", meeting}, {"p_rule", ""}}, "NOT_FOUND"},
      {"get_list", {{"p_id", list}}, "NOT_FOUND"},
      {"set_list", {{"p_id", list}, {"p_rows", json::array()}}, "NOT_FOUND"},
      {"feed_subscribe", {{"p_id", feed}, {"p_url", "https://cal.example.com/b.ics"}},
       "CONFLICT:id_taken"},
      {"feed_status", {{"p_calendar", feed}}, "NOT_FOUND"},
      {"feed_set_refresh", {{"p_calendar", feed}, {"p_hours", 1}}, "NOT_FOUND"},
      {"feed_refresh", {{"p_calendar", feed}}, "NOT_FOUND"},
      {"feed_replace", {{"p_calendar", feed}, {"p_url", "https://cal.example.com/b.ics"}},
       "NOT_FOUND"},
  };
  const std::string before = Fingerprint();
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args.dump());
    EXPECT_EQ(Fails(bob, c.name, c.args), c.code);
  }
  // The purge succeeds but passes over ann's project; the fingerprint compared below would show it
  // if the project were gone.
  Ok(bob, "purge_items", {{"p_ids", json::array({project})}});  // nothing of bob's to delete
  // Exceptions of events bob cannot see are left out, never refused (that would tell they exist).
  EXPECT_EQ(Ok(bob, "list_event_exceptions", {{"p_items", {meeting}}}), json::array());
  EXPECT_EQ(Fingerprint(), before);
  // Bob's own lists hold nothing of ann's.
  EXPECT_EQ(Ok(bob, "my_hidden", json::object()), json::array());
  EXPECT_EQ(Ok(bob, "list_trash", json::object()), json::array());
  // The only entry is bob's own task, although ann has many items.
  EXPECT_EQ(Ok(bob, "sync_seen", json::object()), json::array({json::array({task, 1, 0})}));
}

// The HTTP statuses of n calls made at once, the i-th with args(i).
std::vector<long> AtOnce(TestServer& server, const SignedIn& u, const std::string& name, int n,
                         const std::function<nlohmann::json(int)>& args) {
  // Sized before the threads start, so each writes its own element without a lock. The vector must
  // not grow while they run.
  std::vector<long> statuses(n);
  std::vector<std::thread> callers;
  for (int i = 0; i < n; ++i) {
    // `i` is captured by value because the loop goes on changing it. The rest is captured by
    // reference, which holds because every thread is joined before the function returns. `args` is
    // called from several threads at once, so it may only read what it shares.
    callers.emplace_back([&, i] {
      HttpClient http(server.base_url());
      statuses[i] =
          http.Send("POST", "/rest/v1/rpc/" + name, args(i).dump(),
                    {"Content-Type: application/json", "Authorization: Bearer " + u.access_token})
              .status;
    });
  }
  // Must come before the return: the statuses are complete only then, and destroying a thread that
  // was not joined would end the program.
  for (auto& c : callers) c.join();
  return statuses;
}

TEST_P(ItemRightsTest, ConcurrentEditsOfOneVersionLetExactlyOneThrough) {
  const auto ann = User("ann");
  const std::string note = Item(ann, "note");
  // Each caller sends another title, "0" to "5", so no call can pass as an edit without effect.
  const auto statuses = AtOnce(server(), ann, "update_item", 6, [&](int i) {
    return json{{"p_id", note}, {"p_expected_version", 1}, {"p_title", std::to_string(i)}};
  });
  // All six expect version 1. The first to be saved makes it 2, and the other five are then stale.
  // The version read below confirms that there was a single write.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
  EXPECT_EQ(Sql("SELECT version FROM items")[0].Int(0), 2);
}

// The same create sent six times at once, as a client might when it gets no answer in time.
TEST_P(ItemRightsTest, RacingRepeatsOfOneCreateAllSucceedOnce) {
  const auto ann = User("ann");
  const std::string id = NewId();
  const auto statuses = AtOnce(server(), ann, "create_item", 6, [&](int) {
    return json{{"p_id", id}, {"p_type", "note"}, {"p_title", "once"}};
  });
  // Those who lose the race must be treated as repeats and get 200, not a conflict over the id.
  // One item and one history row show that only one call wrote.
  EXPECT_EQ(statuses, std::vector<long>(6, 200));
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM items")[0].Int(0), 1);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM item_history")[0].Int(0), 1);
}

TEST_P(ItemRightsTest, RacingTrashOfOverlappingSetsAllSucceed) {
  const auto ann = User("ann");
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(Item(ann, "note"));
  const auto statuses = AtOnce(server(), ann, "trash_items", 6, [&](int i) {
    // Callers 1, 3 and 5 send the ids in reverse. Transactions that took their locks in the order
    // sent could then block each other, so this would bring out a deadlock.
    std::vector<std::string> order = ids;
    if (i % 2) std::reverse(order.begin(), order.end());
    return json{{"p_ids", order}};
  });
  // Items another caller has already trashed must not make a call fail.
  EXPECT_EQ(statuses, std::vector<long>(6, 200));
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM items WHERE trashed_at IS NULL")[0].Int(0), 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, ItemRightsTest, ::testing::ValuesIn(kStores), StoreName);

}  // namespace
}  // namespace korvalen::server::testing
