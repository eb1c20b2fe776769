/*
 * Checks the relation rules and the grouping of neighbours against tables of cases. For pairs,
 * FromCell expands a short cell into the expected link and Describe turns expected and actual
 * links into text, so that a mismatch prints readably. The other tests state their expected values
 * directly. Each loop sets a trace naming its case, because the expectations inside share one
 * source line.
 */
#include "korvalen/model/relation_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "korvalen/model/item_type.h"
#include "korvalen/model/neighbour_group.h"

namespace korvalen::model {
namespace {

// Cells as the relation table writes them: "bt>" belongs_to with the row item (A) as from_id,
// "bt<" with the column item (B) as from_id, "ct" connected_to A -> B, "tg" tagged from the item
// that is not the tag, "-" no relation.
std::optional<PairLink> FromCell(const std::string& cell, std::string_view a) {
  // Codes without a direction mark must be matched whole before the split below, which would cut
  // "ct" down to "c".
  if (cell == "-") return std::nullopt;
  if (cell == "ct") return PairLink{relation_kind::kConnectedTo, true};
  // The tag is the `to_id`, so A is the `from_id` unless A is the tag itself.
  if (cell == "tg") return PairLink{relation_kind::kTagged, a != item_type::kTag};
  // "pbt>" splits into "pbt" and a last character '>'. A last character other than '>' reads as B
  // being the `from_id`. The cell must not be empty, since back() needs a character.
  const std::string abbrev = cell.substr(0, cell.size() - 1);
  const bool a_is_from = cell.back() == '>';
  if (abbrev == "bt") return PairLink{relation_kind::kBelongsTo, a_is_from};
  if (abbrev == "pbt") return PairLink{relation_kind::kPrivateBelongsTo, a_is_from};
  if (abbrev == "la") return PairLink{relation_kind::kLocatedAt, a_is_from};
  if (abbrev == "at") return PairLink{relation_kind::kAttending, a_is_from};
  // Without the recorded failure, a mistyped cell would return the same value as "-" and could
  // pass for a pair with no relation. ADD_FAILURE does not stop the test, so the remaining cells
  // are still checked.
  ADD_FAILURE() << "bad cell " << cell;
  return std::nullopt;
}

// No link gives "-", and a belongs_to link with a_is_from set gives "belongs_to A->B", so one text
// comparison covers presence, kind and direction.
std::string Describe(const std::optional<PairLink>& link) {
  if (!link) return "-";
  return std::string(link->kind) + (link->a_is_from ? " A->B" : " B->A");
}

// Covers all 144 ordered pairs, so both orders of a pair are checked. Task attached to project is
// row 0, column 3, "bt>"; project attached to task is row 3, column 0, "bt<". In both the task is
// the `from_id`. A "ct" cell differs: it runs from A to B in either order, so the attached item is
// the `from_id`.
TEST(RelationRulesTest, PairTableOfTheTwelveBaseTypes) {
  // Rows are A (the item attached), columns B, both in the order of kBaseTypes:
  // task note list project space event place contact file mail chat tag.
  const std::string kTable[12][12] = {
      {"bt>", "ct", "ct", "bt>", "bt>", "ct", "la>", "ct", "ct", "ct", "ct", "tg"},
      {"ct", "-", "ct", "bt>", "bt>", "ct", "ct", "ct", "ct", "ct", "ct", "tg"},
      {"ct", "ct", "-", "bt>", "bt>", "ct", "ct", "ct", "ct", "ct", "ct", "tg"},
      {"bt<", "bt<", "bt<", "bt>", "bt>", "bt<", "la>", "ct", "bt<", "bt<", "bt<", "tg"},
      {"bt<", "bt<", "bt<", "bt<", "bt>", "bt<", "la>", "ct", "bt<", "bt<", "bt<", "tg"},
      {"ct", "ct", "ct", "bt>", "bt>", "-", "la>", "at>", "ct", "ct", "ct", "tg"},
      {"la<", "ct", "ct", "la<", "la<", "la<", "-", "la<", "ct", "ct", "ct", "tg"},
      {"ct", "ct", "ct", "ct", "ct", "at<", "la>", "pbt>", "ct", "ct", "ct", "tg"},
      {"ct", "ct", "ct", "bt>", "bt>", "ct", "ct", "ct", "-", "ct", "ct", "tg"},
      {"ct", "ct", "ct", "bt>", "bt>", "ct", "ct", "ct", "ct", "-", "ct", "tg"},
      {"ct", "ct", "ct", "bt>", "bt>", "ct", "ct", "ct", "ct", "ct", "-", "tg"},
      {"tg", "tg", "tg", "tg", "tg", "tg", "tg", "tg", "tg", "tg", "tg", "-"},
  };
  // The bounds come from kBaseTypes while the table is fixed at 12 by 12. A new base type
  // therefore needs its own row and column, placed at the same position as in kBaseTypes.
  for (std::size_t row = 0; row < kBaseTypes.size(); ++row) {
    for (std::size_t col = 0; col < kBaseTypes.size(); ++col) {
      const auto a = kBaseTypes[row];
      const auto b = kBaseTypes[col];
      SCOPED_TRACE(std::string(a) + " attached to " + std::string(b));
      EXPECT_EQ(Describe(PairRelation(a, b)), Describe(FromCell(kTable[row][col], a)));
    }
  }
}

// Goes beyond the base types to collections and to "widget", which stands for a type the rules do
// not know. A folder and a note are merely connected, because a note is not the member type of a
// folder, while a note_folder does contain it. Folders nest in projects and spaces, but a
// contact_folder is only connected to them.
TEST(RelationRulesTest, CollectionAndUnknownTypes) {
  const struct {
    const char* a;
    const char* b;
    const char* cell;
  } kCases[] = {
      {"note_folder", "note_folder", "bt>"},  // collections of one family nest
      {"event_folder", "event_folder", "-"},  // calendars do not
      {"note", "note_folder", "bt>"},
      {"note_folder", "note", "bt<"},
      {"event", "event_folder", "bt>"},
      {"chat_folder", "chat", "bt<"},
      {"folder", "note_folder", "-"},
      {"folder", "note", "ct"},
      {"folder", "project", "bt>"},
      {"project", "folder", "bt<"},
      {"space", "list_folder", "bt<"},
      {"contact_folder", "project", "ct"},
      {"contact_folder", "space", "ct"},
      {"contact", "contact_folder", "bt>"},
      {"place_folder", "place", "bt<"},
      {"tag", "folder", "tg"},
      {"mail_folder", "tag", "tg"},
      {"widget", "widget", "-"},
      {"widget", "note", "ct"},
      {"task", "widget", "ct"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " attached to " + c.b);
    EXPECT_EQ(Describe(PairRelation(c.a, c.b)), Describe(FromCell(c.cell, c.a)));
  }
}

// Most pairs appear from both sides to show the direction turning: a task sees its project as kOut
// and the project sees the task as kIn. The tagged rows expect kIn from both sides, and so does
// the connected_to row. Two notes have no relation, so no link comes back.
TEST(RelationRulesTest, NeighbourRelationSeenFromTheHost) {
  const struct {
    const char* host;
    const char* neighbour;
    std::optional<NeighbourLink> link;
  } kCases[] = {
      {"task", "project", NeighbourLink{relation_kind::kBelongsTo, EdgeDir::kOut}},
      {"project", "task", NeighbourLink{relation_kind::kBelongsTo, EdgeDir::kIn}},
      {"note", "tag", NeighbourLink{relation_kind::kTagged, EdgeDir::kIn}},
      {"tag", "note", NeighbourLink{relation_kind::kTagged, EdgeDir::kIn}},
      {"note", "task", NeighbourLink{relation_kind::kConnectedTo, EdgeDir::kIn}},
      {"place", "event", NeighbourLink{relation_kind::kLocatedAt, EdgeDir::kIn}},
      {"event", "place", NeighbourLink{relation_kind::kLocatedAt, EdgeDir::kOut}},
      {"event", "contact", NeighbourLink{relation_kind::kAttending, EdgeDir::kOut}},
      {"contact", "event", NeighbourLink{relation_kind::kAttending, EdgeDir::kIn}},
      {"note", "note", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.neighbour) + " around " + c.host);
    EXPECT_EQ(NeighbourRelation(c.host, c.neighbour), c.link);
  }
}

TEST(RelationRulesTest, RightsToLinkNameTheEndThatLacksThem) {
  using L = AccessLevel;
  // An empty optional stands for an item whose access level is not known.
  const std::optional<L> kUnknown;
  // Empty braces in the last two columns mean no refusal and no lacking end. The containment cases
  // name only the container: a reader's note may go into an editable project, but an owner's note
  // may not go into a project that is open for reading only. The connection cases need one
  // editable end and name kBoth when there is none.
  const struct {
    const char* name;
    const char* a;
    std::optional<L> a_level;
    const char* b;
    std::optional<L> b_level;
    std::optional<LinkRefusal> refusal;
    std::optional<LinkEnd> lacking;
  } kCases[] = {
      {"reader nests into an editable project", "note", L::kReader, "project", L::kEditor, {}, {}},
      {"nesting needs the container", "note", L::kOwner, "project", L::kReader,
       LinkRefusal::kRights, LinkEnd::kB},
      {"container picked first", "project", L::kCommenter, "note", L::kOwner, LinkRefusal::kRights,
       LinkEnd::kA},
      {"private nesting needs the container", "contact", L::kOwner, "contact", L::kReader,
       LinkRefusal::kRights, LinkEnd::kB},
      {"connection with one editable end", "note", L::kReader, "task", L::kEditor, {}, {}},
      {"connection with no editable end", "note", L::kReader, "task", L::kCommenter,
       LinkRefusal::kRights, LinkEnd::kBoth},
      {"unknown item counts as editable", "note", L::kReader, "task", kUnknown, {}, {}},
      {"unknown container counts as editable", "note", L::kReader, "space", kUnknown, {}, {}},
      {"no relation for the pair", "note", L::kOwner, "note", L::kOwner, LinkRefusal::kPair, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto check = CheckLink(c.a, c.a_level, c.b, c.b_level);
    // allowed() has to agree with the absence of a refusal. The lacking end is compared as well,
    // because a kPair refusal must leave it empty.
    EXPECT_EQ(check.allowed(), !c.refusal.has_value());
    EXPECT_EQ(check.refusal, c.refusal);
    EXPECT_EQ(check.lacking_rights, c.lacking);
  }
  EXPECT_EQ(ToString(LinkRefusal::kPair), "pair");
  EXPECT_EQ(ToString(LinkRefusal::kRights), "rights");
}

TEST(RelationRulesTest, OnlyTheUsersOwnKindsCanBeRemoved) {
  // The kinds are spelled out as text rather than taken from relation_kind, so a changed constant
  // shows up here as a failure.
  for (const auto kind : {"belongs_to", "private_belongs_to", "located_at", "connected_to",
                          "embedded_in", "attending", "tagged"}) {
    SCOPED_TRACE(kind);
    EXPECT_TRUE(CanUnlink(kind));
  }
  // Kinds that exist elsewhere in these tests, the empty text and an unknown word must all be
  // refused.
  for (const auto kind : {"attached_to", "anchored_to", "assigned", "participant", "", "x"}) {
    SCOPED_TRACE(kind);
    EXPECT_FALSE(CanUnlink(kind));
  }
  EXPECT_EQ(kCannotUnlinkHereKey, "misc.err.cannotUnlinkHere");
}

// Each case gives a kind and a direction, and expects both the group and the text key. Direction
// can change either: belongs_to goes to "up" or "down" with different texts, while located_at goes
// to "place" or "here" with the same text. "mirrors" shows the fallback for an unlisted kind,
// "side" with the text for other relations.
TEST(NeighbourGroupTest, EachEdgeFallsIntoItsGroup) {
  const struct {
    const char* kind;
    EdgeDir dir;
    const char* group;
    const char* text_key;
  } kCases[] = {
      {"belongs_to", EdgeDir::kOut, "up", "misc.relation.within"},
      {"anchored_to", EdgeDir::kOut, "up", "misc.relation.within"},
      {"private_belongs_to", EdgeDir::kOut, "upPrivate", "misc.relation.privateWithin"},
      {"embedded_in", EdgeDir::kOut, "inText", "misc.relation.embeddedHost"},
      {"attached_to", EdgeDir::kOut, "attachedTo", "misc.relation.attached"},
      {"belongs_to", EdgeDir::kIn, "down", "misc.relation.contains"},
      {"anchored_to", EdgeDir::kIn, "down", "misc.relation.contains"},
      {"private_belongs_to", EdgeDir::kIn, "downPrivate", "misc.relation.privateContains"},
      {"embedded_in", EdgeDir::kIn, "textFiles", "misc.relation.embedded"},
      {"attached_to", EdgeDir::kIn, "attachments", "misc.relation.attached"},
      {"located_at", EdgeDir::kIn, "here", "misc.relation.place"},
      {"located_at", EdgeDir::kOut, "place", "misc.relation.place"},
      {"attending", EdgeDir::kOut, "attendees", "misc.relation.attendee"},
      {"attending", EdgeDir::kIn, "attends", "misc.relation.attendee"},
      {"participant", EdgeDir::kIn, "participant", "misc.relation.participant"},
      {"connected_to", EdgeDir::kIn, "side", "misc.relation.connected"},
      {"tagged", EdgeDir::kIn, "side", "misc.relation.tagged"},
      {"assigned", EdgeDir::kIn, "side", "misc.relation.assignee"},
      {"mirrors", EdgeDir::kOut, "side", "misc.relation.other"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::string(ToString(c.dir)));
    EXPECT_EQ(ToString(GroupOfEdge(c.kind, c.dir)), c.group);
    EXPECT_EQ(RelationTextKey(c.kind, c.dir), c.text_key);
  }
}

TEST(NeighbourGroupTest, ARowWithSeveralEdgesTakesTheFirstGroupInDisplayOrder) {
  ItemRow row;
  // The edge that should win is put last, so taking the first edge of the list would fail. Here
  // belongs_to with kIn gives kDown, which beats the groups of the other two edges.
  row.edges = std::vector<Edge>{{.kind = "connected_to", .dir = EdgeDir::kIn},
                                {.kind = "located_at", .dir = EdgeDir::kIn},
                                {.kind = "belongs_to", .dir = EdgeDir::kIn}};
  EXPECT_EQ(GroupOfRow(row), NeighbourGroup::kDown);

  // With no edge list, the row's own rel_kind and rel_dir decide the group.
  row.edges.reset();
  row.rel_kind = "private_belongs_to";
  row.rel_dir = EdgeDir::kOut;
  EXPECT_EQ(GroupOfRow(row), NeighbourGroup::kUpPrivate);

  // A default row has no relation set and falls into the side group.
  EXPECT_EQ(GroupOfRow(ItemRow{}), NeighbourGroup::kSide);
}

}  // namespace
}  // namespace korvalen::model
