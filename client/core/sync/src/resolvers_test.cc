/*
 * Checks the resolvers with literal inputs and no backend, vault or clock. The failure and stale
 * cases are tables walked by one loop, with a trace naming the row that failed; the remaining
 * tests call a function directly and compare its result. The expected values pin down the order of
 * the checks and the treatment of absent, null and renamed fields, so a changed expectation here
 * means a changed answer to a refused call.
 */
#include "korvalen/sync/resolvers.h"

#include <gtest/gtest.h>

namespace korvalen::sync {
namespace {

using nlohmann::json;

TEST(ClassifyFailureTest, FirstMatchingClassWins) {
  struct Case {
    const char* text;
    bool offline;
    FailureReason want;
  };
  // Several rows differ in one point only: PGRST301 is inside the accepted range of 300 to 303 and
  // PGRST305 outside it, and HTTP:500 is listed twice with the offline flag flipped.
  const Case kCases[] = {
      {"STALE_VERSION", false, FailureReason::kStale},
      {"STALE: объект изменён", false, FailureReason::kStale},
      {"NOT_FOUND", false, FailureReason::kGone},
      {"TRASHED:item", false, FailureReason::kGone},
      {"QUOTA_ITEMS:10:10", false, FailureReason::kQuota},
      {"BAD_ARG:p_title", false, FailureReason::kInvalid},
      {"TAG_EXISTS:visible:Work", false, FailureReason::kInvalid},
      {"файл слишком велик", false, FailureReason::kInvalid},
      {"MFA_REQUIRED", false, FailureReason::kMfa},
      {"mfa_required", false, FailureReason::kOther},  // the second factor is named in capitals
      {"AUTH_NO_SESSION: на устройстве нет входа", false, FailureReason::kAuth},
      {"JWT expired", false, FailureReason::kAuth},
      {"PGRST301", false, FailureReason::kAuth},
      {"PGRST305", false, FailureReason::kOther},
      // Our Backend's 401s: a token signed with a replaced key, an expired one.
      {"UNAUTHORIZED:invalid token", false, FailureReason::kAuth},
      {"JWT_EXPIRED", false, FailureReason::kAuth},
      {"HTTP:401", false, FailureReason::kAuth},
      {"FORBIDDEN", false, FailureReason::kRights},
      {"NETWORK:connection refused", false, FailureReason::kNetwork},
      {"Failed to fetch", false, FailureReason::kNetwork},
      {"HTTP:500", true, FailureReason::kNetwork},
      {"HTTP:500", false, FailureReason::kOther},
      // Order matters: a stale refusal that also names a network word is still stale.
      {"STALE_VERSION after timeout", false, FailureReason::kStale},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ClassifyFailure(c.text, c.offline), c.want);
  }
}

TEST(ResolveStaleTest, AcceptsOnlyWhenTheServerHoldsTheseValues) {
  // One card serves the whole table: title and version sit in item, the other compared fields in
  // details, so the rows exercise both places where a field may be found.
  const json card = {{"item", {{"id", "a"}, {"title", "Buy milk"}, {"version", 7}}},
                     {"details",
                      {{"due_at", "2026-12-16T10:00:00.000Z"},
                       {"note", nullptr},
                       {"rows", {{{"text", "x"}}}},
                       {"start_date", "2026-12-01"}}}};
  struct Case {
    const char* name;
    const char* fn;
    json args;
    // The card's version, 7, when the call is already fulfilled, and nullopt when it is not.
    std::optional<int64_t> want;
  };
  // The p_expected_version of 3 in the first row is not compared, so it does not stop the answer
  // 7.
  const Case kCases[] = {
      {"same title",
       "update_item",
       {{"p_id", "a"}, {"p_expected_version", 3}, {"p_title", "Buy milk"}},
       7},
      {"other title", "update_item", {{"p_id", "a"}, {"p_title", "Buy tea"}}, std::nullopt},
      {"same instant, other form",
       "update_task_details",
       {{"p_id", "a"}, {"p_due_at", "2026-12-16T11:00:00+01:00"}},
       7},
      {"cleared and null", "update_item", {{"p_id", "a"}, {"p_clear", {"note"}}}, 7},
      {"cleared but set", "update_item", {{"p_id", "a"}, {"p_clear", {"title"}}}, std::nullopt},
      {"cleared but unknown",
       "update_item",
       {{"p_id", "a"}, {"p_clear", {"missing"}}},
       std::nullopt},
      {"lists by JSON text", "set_list", {{"p_id", "a"}, {"p_rows", {{{"text", "x"}}}}}, 7},
      {"project dates renamed", "update_project", {{"p_id", "a"}, {"p_start", "2026-12-01"}}, 7},
      {"null argument ignored", "update_item", {{"p_id", "a"}, {"p_body", nullptr}}, 7},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ResolveStale(c.fn, c.args, card), c.want);
  }
  // No version can be taken from a null card or from one whose version is the string "7", so both
  // give nullopt even though p_id is the only argument.
  EXPECT_EQ(ResolveStale("update_item", {{"p_id", "a"}}, json()), std::nullopt);
  EXPECT_EQ(ResolveStale("update_item", {{"p_id", "a"}}, {{"item", {{"version", "7"}}}}),
            std::nullopt);
}

TEST(ResolveStaleTest, OccurrencesCompareStatusPerDate) {
  const json card = {{"item", {{"version", 4}}},
                     {"details",
                      {{"status", "todo"},
                       {"occurrences", {{{"originalDate", "2026-12-01"}, {"status", "done"}}}}}}};
  EXPECT_EQ(
      ResolveStale("set_task_occurrences",
                   {{"p_item", "t"}, {"p_dates", {"2026-12-01"}}, {"p_status", "done"}}, card),
      4);
  // A date without an entry counts as "todo".
  EXPECT_EQ(
      ResolveStale("set_task_occurrences",
                   {{"p_item", "t"}, {"p_dates", {"2026-12-02"}}, {"p_status", "todo"}}, card),
      4);
  EXPECT_EQ(
      ResolveStale("set_task_occurrences",
                   {{"p_item", "t"}, {"p_dates", {"2026-12-02"}}, {"p_status", "done"}}, card),
      std::nullopt);
  EXPECT_EQ(ResolveStale("set_task_occurrences",
                         {{"p_item", "t"},
                          {"p_dates", json::array()},
                          {"p_status", "done"},
                          {"p_series_status", "done"}},
                         card),
            std::nullopt);
}

TEST(SeenVersionGuardTest, RefusesChangesTheUserDidNotSee) {
  const json bodies = {{{"id", "a"}, {"version", 3}}, {{"id", "b"}, {"version", 5}}};
  // -1 marks an item with an unseen change: always changed.
  EXPECT_EQ(ChangedSinceSeen({{"a", 3}, {"b", -1}}, bodies), std::vector<std::string>{"b"});
  EXPECT_TRUE(ChangedSinceSeen({{"a", 3}, {"b", 5}}, bodies).empty());

  // No change at all goes ahead, and a change missing from the listed set is stale.
  EXPECT_EQ(JudgeChanged({}, 2, {}), GuardVerdict::kGoAhead);
  EXPECT_EQ(JudgeChanged({"b"}, 2, {}), GuardVerdict::kStale);
  // The change was this very trash (done elsewhere): done when every id changed so.
  EXPECT_EQ(JudgeChanged({"a", "b"}, 2, {"a", "b"}), GuardVerdict::kDone);
  // Only one of the two ids changed in this way, so the other still has to be done.
  EXPECT_EQ(JudgeChanged({"b"}, 2, {"b"}), GuardVerdict::kGoAhead);
}

TEST(PartialApplyTest, KeepsOnlyTheIdsStillToDo) {
  // b is already in the trash, so only a and c are left, in their input order.
  EXPECT_EQ(RemainingIds("trash", {"a", "b", "c"}, {"b"}, {}),
            (std::vector<std::string>{"a", "c"}));
  // Restore: ids still in the trash, and ids whose card cannot be read.
  EXPECT_EQ(RemainingIds("restore", {"a", "b", "c"}, {"a"}, {"c"}),
            (std::vector<std::string>{"a", "c"}));
}

TEST(MessageWithoutCodeTest, DropsOnlyALeadingCode) {
  EXPECT_EQ(MessageWithoutCode("BAD_ARG:p_title"), "p_title");
  EXPECT_EQ(MessageWithoutCode("STALE: объект изменён"), "объект изменён");
  // There are no capitals and no colon, so the text comes back unchanged.
  EXPECT_EQ(MessageWithoutCode("interrupted"), "interrupted");
}

}  // namespace
}  // namespace korvalen::sync
