// A suite fixture for the planning procedures (tasks, events): the stored body and version of an
// item, and the check that a call stores exactly the shared planning effect.
#pragma once

#include <string>
#include <vector>

#include "items/items_test_support.h"
#include "korvalen/model/bounded_json.h"
#include "korvalen/time/planning_effects.h"

namespace korvalen::server::testing {

class PlanningProceduresTest : public ItemsTest {
 protected:
  // The action time every call of ExpectSharedEffect sends.
  static constexpr char kActedAt[] = "2026-12-16T05:41:17.123Z";
  const std::vector<std::string> kActed = {std::string("x-acted-at: ") + kActedAt};

  json Body(const std::string& id) {
    return model::ReadStoredJson(Sql("SELECT body FROM items WHERE id = ?", {id})[0].Text(0));
  }
  int64_t Version(const std::string& id) {
    return Sql("SELECT version FROM items WHERE id = ?", {id})[0].Int(0);
  }
  int64_t HistoryRows() { return Sql("SELECT COUNT(*) FROM item_history")[0].Int(0); }

  // Calls `name` on item `id` as `u` and expects the stored body to be what the shared effect
  // makes of the body before, the version to move only when the body did, and the same call sent
  // again to change nothing more.
  void ExpectSharedEffect(const SignedIn& u, const std::string& id, const std::string& name,
                          const json& args) {
    SCOPED_TRACE(name + " " + args.dump());
    const json before = Body(id);
    const auto expected = time::ApplyPlanningEffect(name, args, before, kActedAt);
    ASSERT_TRUE(expected.ok()) << expected.status().message();
    const int64_t version = Version(id);
    const int64_t answer = Ok(u, name, args, kActed).get<int64_t>();
    EXPECT_EQ(Body(id), *expected);
    EXPECT_EQ(answer, *expected == before ? version : version + 1);
    const int64_t history = HistoryRows();
    EXPECT_EQ(Ok(u, name, args, kActed), answer);  // sent again
    EXPECT_EQ(HistoryRows(), history);
  }
};

}  // namespace korvalen::server::testing
