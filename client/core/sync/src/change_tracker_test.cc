/*
 * Pins down which changes CompareSnapshots reports, when a watched view turns stale and stops
 * being so, and how a stamp is spelled. The tracker test is one running story: its steps build on
 * the generations and reads left by the lines before, so moving one changes the later results.
 */
#include "korvalen/sync/change_tracker.h"

#include <gtest/gtest.h>

#include "korvalen/sync/sync_service.h"

namespace korvalen::sync {
namespace {

model::ItemRow Row(std::string id, std::string type, int64_t version) {
  model::ItemRow row;
  row.id = std::move(id);
  row.type = std::move(type);
  row.version = version;
  return row;
}

TEST(CompareSnapshotsTest, ReportsOnlyChangesOthersMade) {
  model::CoreSnapshot before;
  before.core = {Row("a", "task", 1), Row("b", "note", 1), Row("c", "file", 1),
                 Row("d", "task", 2)};
  before.manifest = {{"a", 1, 1}, {"b", 1, 0}};
  model::CoreSnapshot after;
  after.core = {Row("a", "task", 2), Row("b", "note", 3), Row("n", "place", 1),
                Row("d", "task", 5)};
  after.manifest = {{"a", 2, 2}, {"b", 3, 0}};
  // b was edited here (confirmed at version 3) and d was just changed here (fresh-marked).
  const std::map<std::string, int64_t> confirmed = {{"b", 3}};
  const ChangeSet changes = CompareSnapshots(
      before, after, [](const std::string& id) { return id == "d"; }, confirmed);
  // Item a rises from 1 to 2 in both manifest numbers, which gives "a" and "msg:a". c is gone, so
  // its id and its type are reported; n is new, so only its type is.
  EXPECT_EQ(changes.items, (std::set<std::string>{"a", "c", "msg:a"}));
  EXPECT_EQ(changes.types, (std::set<std::string>{"file", "place"}));
}

TEST(ChangeTrackerTest, AViewIsStaleOnlyForChangesAfterItsRead) {
  ChangeTracker tracker;
  tracker.Watch("list", {{"a", "task"}}, {"task", "note"});
  tracker.Watch("card:b", {{"b", "card"}}, {});
  tracker.Apply({{"a"}, {}});
  EXPECT_FALSE(tracker.IsStale("list")) << "never read: nothing to be stale against";
  tracker.RecordRead("list");
  tracker.RecordRead("card:b");
  EXPECT_FALSE(tracker.IsStale("list"));
  tracker.Apply({{"a"}, {"note_folder"}});
  // This Apply stamps a with generation 2, while the list was read after generation 1.
  EXPECT_TRUE(tracker.IsStale("list"));
  EXPECT_TRUE(tracker.IsStale("list", "task"));
  EXPECT_FALSE(tracker.IsStale("card:b"));
  EXPECT_TRUE(tracker.HasUnseenChange("a"));
  // The list watches "note" but not "note_folder", so the folder change does not count for it.
  EXPECT_EQ(tracker.StaleTypes(), std::set<std::string>{"task"});

  // Refreshing the section's type clears that family only.
  tracker.RefreshType("task");
  EXPECT_FALSE(tracker.IsStale("list", "task"));
  tracker.Apply({{}, {"note"}});
  EXPECT_TRUE(tracker.IsStale("list", "note"));
  EXPECT_EQ(tracker.StaleTypes(), std::set<std::string>{"note"});
  // An item nobody had seen marks every list that lists types.
  tracker.RecordRead("list");
  tracker.Apply({{}, {"*"}});
  EXPECT_TRUE(tracker.IsStale("list"));
}

TEST(SyncStampTest, SeenMarksFollowTheHash) {
  // Numbers are spelled like strings, and a null or absent part leaves its field empty, so the
  // separators keep their places.
  EXPECT_EQ(SyncStampOf({{"content", "1"}, {"comments", 2}, {"trash", nullptr}, {"seen", "9"}}),
            "1|2|||#9");
}

}  // namespace
}  // namespace korvalen::sync
