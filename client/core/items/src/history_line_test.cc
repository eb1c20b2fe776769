/*
 * Checks WithHistoryLine against a table of rows, and the two neighbour functions against one
 * small list of links. The history table covers edits, links, access and ownership changes,
 * comments and an unknown kind. Its rows list only the fields of interest, so a field that is not
 * listed is not tested for that row. The neighbour test feeds the same list to both functions,
 * once to count and once to list.
 */
#include "korvalen/items/history_line.h"

#include <gtest/gtest.h>

#include "korvalen/items/neighbour_counts.h"

namespace korvalen::items {
namespace {

using nlohmann::json;

// `name` is only the label shown on a failure. `line` is a partial expectation: a default that
// matters, such as a null "opens", must be written out to be checked.
struct Case {
  const char* name;
  json row;
  json line;  // the fields of "line" to compare
};

// Each branch of WithHistoryLine has at least one row here. The variants show the fallbacks: a
// title, a type or a dash as the name, and "reader" for an offer whose level is null. The level is
// given once as the string "3" and once as a name, since both forms must lead to a level key.
TEST(HistoryLineTest, EachKindOfRow) {
  const Case kCases[] = {
      {"edit with a status",
       {{"what", "updated"}, {"detail", {{"status", "done"}}}},
       {{"key", "sec.history.updated"},
        {"suffix", {{"key", "sec.history.updatedStatus"}, {"values", {{"status", "done"}}}}}}},
      {"plain edit",
       {{"what", "updated"}, {"detail", nullptr}},
       {{"key", "sec.history.updated"}, {"suffix", nullptr}}},
      {"new file version", {{"what", "file_replaced"}}, {{"key", "sec.history.fileReplaced"}}},
      {"nested here",
       {{"what", "linked"},
        {"rel_kind", "private_belongs_to"},
        {"rel_dir", "in"},
        {"other_id", "o1"},
        {"other_title", "Plan"},
        {"other_trashed", true}},
       {{"key", "sec.history.link.belongsIn"},
        {"values", {{"name", "Plan"}}},
        {"opens", {{"item", "o1"}}},
        {"inTrash", true}}},
      {"tag removed from an item nobody may name",
       {{"what", "unlinked"},
        {"rel_kind", "tagged"},
        {"rel_dir", "out"},
        {"other_id", nullptr},
        {"other_title", nullptr},
        {"other_type", "tag"}},
       {{"key", "sec.history.unlink.tagOut"},
        {"values", json::object()},
        {"valueKeys", {{"name", "misc.typeName.tag"}}},
        {"opens", nullptr}}},
      {"plain link without a type",
       {{"what", "linked"}, {"rel_kind", "connected_to"}},
       {{"key", "sec.history.link.other"}, {"values", {{"name", "—"}}}}},
      {"offer by someone else",
       {{"what", "access_offered"},
        {"level", "3"},
        {"who_id", "u2"},
        {"detail", {{"by_name", "bob.b"}}}},
       {{"key", "sec.history.accessOfferedBy"},
        {"values", {{"by", "bob.b"}}},
        {"valueKeys", {{"level", "misc.level.editor"}}},
        {"opens", {{"user", "u2"}}}}},
      {"access received",
       {{"what", "access_gained"}, {"level", "reader"}, {"who_id", "u2"}},
       {{"key", "sec.history.accessGained"},
        {"valueKeys", {{"level", "misc.level.reader"}}},
        {"opens", {{"user", "u2"}}}}},
      {"comment",
       {{"what", "commented"}, {"detail", {{"text", "hi"}}}},
       {{"key", "sec.history.commented"}, {"values", {{"text", "hi"}}}, {"opens", nullptr}}},
      {"offer of an unnamed level",
       {{"what", "access_offered"}, {"level", nullptr}},
       {{"key", "sec.history.accessOffered"}, {"valueKeys", {{"level", "misc.level.reader"}}}}},
      {"ownership offer withdrawn by another owner",
       {{"what", "owner_offer_withdrawn"}, {"who_id", "u3"}, {"detail", {{"by_name", "Bo"}}}},
       {{"key", "sec.history.ownerOfferWithdrawnBy"},
        {"values", {{"by", "Bo"}}},
        {"opens", {{"user", "u3"}}}}},
      {"declined offer",
       {{"what", "access_declined"}},
       {{"key", "sec.history.accessDeclined"}, {"values", json::object()}, {"opens", nullptr}}},
      {"embedding",
       {{"what", "linked"},
        {"rel_kind", "embedded_in"},
        {"rel_dir", "in"},
        {"other_title", "Plan"}},
       {{"key", "sec.history.link.embedIn"}, {"values", {{"name", "Plan"}}}}},
      {"edit without a status",
       {{"what", "updated"}, {"who_id", "u2"}},
       {{"key", "sec.history.updated"}, {"opens", nullptr}, {"inTrash", false}}},
      {"unknown kind reads as an edit", {{"what", "merged"}}, {{"key", "sec.history.updated"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const json out = WithHistoryLine(c.row);
    // Goes over the expected fields, not the produced ones. `out` is const, and indexing a const
    // object with an absent key is not allowed, so each expected field must be one that
    // WithHistoryLine sets on every line.
    for (const auto& [field, want] : c.line.items()) EXPECT_EQ(out["line"][field], want) << field;
  }
}

// Item "a" is linked to note "n1" by two kinds, which must count as one neighbour, while tag "t1"
// is counted under its own type.
TEST(NeighbourCountsTest, DistinctNeighboursPerType) {
  // "a" appears both as an item and as the neighbour of "b". Only the rows that carry it as
  // item_id may add to its counts.
  const json rows = {
      {{"item_id", "a"},
       {"neighbor_id", "t1"},
       {"type", "tag"},
       {"kind", "tagged"},
       {"dir", "out"},
       {"title", "red"}},
      {{"item_id", "a"},
       {"neighbor_id", "n1"},
       {"type", "note"},
       {"kind", "connected_to"},
       {"dir", "out"},
       {"title", "x"}},
      {{"item_id", "a"},
       {"neighbor_id", "n1"},
       {"type", "note"},
       {"kind", "belongs_to"},
       {"dir", "in"},
       {"title", "x"}},
      {{"item_id", "b"},
       {"neighbor_id", "a"},
       {"type", "task"},
       {"kind", "connected_to"},
       {"dir", "in"},
       {"title", "y"}},
  };
  // The four rows fold to one note and one tag for "a" and one task for "b"; counting rows instead
  // of distinct ids would give two notes.
  EXPECT_EQ(NeighbourCounts(rows), json({{"a", {{"note", 1}, {"tag", 1}}}, {"b", {{"task", 1}}}}));
  // Only the last row belongs to "b". The neighbour's id, title and type move into the nested
  // "item", while kind and dir stay at the top.
  EXPECT_EQ(NeighbourList(rows, "b"), json::parse(R"([{"kind":"connected_to","dir":"in",
                              "item":{"id":"a","title":"y","type":"task"}}])"));
}

}  // namespace
}  // namespace korvalen::items
