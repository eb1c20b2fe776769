/*
 * Checks the two pure functions that reconcile preferences, with plain JSON values and no loop,
 * disk or network. A table drives the load step: each row gives the four inputs and the four
 * expected outputs, and one loop runs them all. A separate test covers merging held values into a
 * cache.
 */
#include "korvalen/prefs/pref_sync.h"

#include <gtest/gtest.h>

namespace korvalen::prefs {
namespace {

using nlohmann::json;

// In the first row `a` is 1 on both sides, so it leaves pending; `b` is 3 here and 2 on the
// server, so it stays pending and is resent. Although `b` differs from the server, it is not held,
// because pending keys are skipped there.
TEST(PrefSyncTest, LoadedValuesReconcileWithTheDeviceSets) {
  const struct {
    const char* label;
    // A null `data` stands for no cache. An empty object is a cache without keys, so the server's
    // new keys are held instead of becoming the data.
    json server, data, pending, held;
    json want_pending, want_resend, want_held, want_data;
  } kCases[] = {
      {"confirmed pending goes, unconfirmed is resent",
       {{"a", 1}, {"b", 2}},
       {{"a", 1}, {"b", 3}},
       {{"a", 1}, {"b", 3}},
       json::object(),
       {{"b", 3}},
       {{"b", 3}},
       json::object(),
       {{"a", 1}, {"b", 3}}},
      {"pending value missing on the Backend is resent",
       json::object(),
       {{"a", 1}},
       {{"a", 1}},
       json::object(),
       {{"a", 1}},
       {{"a", 1}},
       json::object(),
       {{"a", 1}}},
      {"no cache: the Backend's values become the data",
       {{"ui.mode", "light"}},
       nullptr,
       json::object(),
       json::object(),
       json::object(),
       json::object(),
       json::object(),
       {{"ui.mode", "light"}}},
      {"another device's change is held, not applied",
       {{"ui.mode", "light"}, {"task.sortField", "due"}},
       {{"ui.mode", "dark"}, {"task.sortField", "due"}},
       json::object(),
       json::object(),
       json::object(),
       json::object(),
       {{"ui.mode", "light"}},
       {{"ui.mode", "dark"}, {"task.sortField", "due"}}},
      {"a new key on the Backend is held too",
       {{"nav.countInMenu", false}},
       json::object(),
       json::object(),
       json::object(),
       json::object(),
       json::object(),
       {{"nav.countInMenu", false}},
       json::object()},
      {"agreement clears a held value; a key gone from the Backend keeps its cache",
       {{"a", 1}},
       {{"a", 1}, {"b", 2}},
       json::object(),
       {{"a", 0}, {"c", 5}},
       json::object(),
       json::object(),
       {{"c", 5}},
       {{"a", 1}, {"b", 2}}},
      {"pending keys are never held",
       {{"a", 9}},
       {{"a", 1}},
       {{"a", 1}},
       json::object(),
       {{"a", 1}},
       {{"a", 1}},
       json::object(),
       {{"a", 1}}},
      {"values compare as JSON",
       {{"l", json::array({1, 2})}, {"o", {{"x", 1}, {"y", 2}}}},
       {{"l", json::array({2, 1})}, {"o", {{"y", 2}, {"x", 1}}}},
       json::object(),
       json::object(),
       json::object(),
       json::object(),
       {{"l", json::array({1, 2})}},
       {{"l", json::array({2, 1})}, {"o", {{"x", 1}, {"y", 2}}}}},
  };
  for (const auto& c : kCases) {
    // Names the row in a failure message, as all rows share the same four expectations.
    SCOPED_TRACE(c.label);
    const LoadOutcome out = ReconcileLoaded(c.server, c.data, c.pending, c.held);
    EXPECT_EQ(out.pending, c.want_pending);
    EXPECT_EQ(out.resend, c.want_resend);
    EXPECT_EQ(out.held, c.want_held);
    EXPECT_EQ(out.data, c.want_data);
  }
}

// Each key takes a different path: `ui.mode` is held and not pending, so "light" replaces "dark";
// `task.sortField` is pending, so the cached "urgency" stays, and neither "due" nor the pending
// "title" is used; `x` is not held and passes through.
TEST(PrefSyncTest, HeldValuesApplyAtStartUnlessPending) {
  const json cache = {{"ui.mode", "dark"}, {"task.sortField", "urgency"}, {"x", 1}};
  const json held = {{"ui.mode", "light"}, {"task.sortField", "due"}};
  const json pending = {{"task.sortField", "title"}};
  // The expected value needs its own parentheses, since the macro would otherwise split it at the
  // commas between the braces.
  EXPECT_EQ(MergeHeldAtStart(cache, held, pending),
            (json{{"ui.mode", "light"}, {"task.sortField", "urgency"}, {"x", 1}}));
}

}  // namespace
}  // namespace korvalen::prefs
