/*
 * Sorts the neighbours of an item into display groups and picks the text key that describes a
 * relation. A row is reduced to one group from its list of edges or, failing that, from its single
 * relation kind and direction. The order of the group enumerators matters twice: it indexes the
 * names and it ranks groups when several edges compete.
 */
#include "korvalen/model/neighbour_group.h"

#include <algorithm>
#include <array>

namespace korvalen::model {
namespace {

namespace kind = relation_kind;

bool IsNesting(std::string_view k) {
  return k == kind::kBelongsTo || k == kind::kAnchoredTo;
}

}  // namespace

// The names are looked up by enumerator value without a bounds check, so a new group needs its
// name at the same position.
std::string_view ToString(NeighbourGroup group) {
  constexpr std::array<std::string_view, 14> kNames = {
      "up",          "upPrivate", "inText", "attachedTo", "down",    "downPrivate", "textFiles",
      "attachments", "here",      "place",  "attendees",  "attends", "participant", "side"};
  return kNames[static_cast<std::size_t>(group)];
}

// Direction swaps the two ends of a relation, except for participants. Kinds not named here, tags
// and assignments among them, fall to the side group.
NeighbourGroup GroupOfEdge(std::string_view k, EdgeDir dir) {
  const bool out = dir == EdgeDir::kOut;
  if (IsNesting(k)) return out ? NeighbourGroup::kUp : NeighbourGroup::kDown;
  if (k == kind::kPrivateBelongsTo)
    return out ? NeighbourGroup::kUpPrivate : NeighbourGroup::kDownPrivate;
  if (k == kind::kEmbeddedIn) return out ? NeighbourGroup::kInText : NeighbourGroup::kTextFiles;
  if (k == kind::kAttachedTo)
    return out ? NeighbourGroup::kAttachedTo : NeighbourGroup::kAttachments;
  if (k == kind::kLocatedAt) return out ? NeighbourGroup::kPlace : NeighbourGroup::kHere;
  if (k == kind::kAttending) return out ? NeighbourGroup::kAttendees : NeighbourGroup::kAttends;
  if (k == kind::kParticipant) return NeighbourGroup::kParticipant;
  return NeighbourGroup::kSide;
}

NeighbourGroup GroupOfEdges(std::span<const Edge> edges) {
  // Side has the highest value, so it is both the result for no edges and the start that another
  // group can undercut. A tagged edge (side, 13) with an incoming nesting edge (down, 4) gives
  // down.
  NeighbourGroup first = NeighbourGroup::kSide;
  for (const auto& edge : edges) first = std::min(first, GroupOfEdge(edge.kind, edge.dir));
  return first;
}

NeighbourGroup GroupOfRow(const ItemRow& row) {
  if (row.edges && !row.edges->empty()) return GroupOfEdges(*row.edges);
  // Edges take precedence over the single kind. A missing direction counts as incoming, so a
  // nesting kind alone gives down.
  if (row.rel_kind) return GroupOfEdge(*row.rel_kind, row.rel_dir.value_or(EdgeDir::kIn));
  return NeighbourGroup::kSide;
}

// Only nesting, private nesting and embedding have a text per direction; the other kinds share one
// for both ends.
std::string_view RelationTextKey(std::string_view k, EdgeDir dir) {
  const bool in = dir == EdgeDir::kIn;
  if (IsNesting(k)) return in ? "misc.relation.contains" : "misc.relation.within";
  if (k == kind::kPrivateBelongsTo)
    return in ? "misc.relation.privateContains" : "misc.relation.privateWithin";
  if (k == kind::kEmbeddedIn) return in ? "misc.relation.embedded" : "misc.relation.embeddedHost";
  if (k == kind::kConnectedTo) return "misc.relation.connected";
  if (k == kind::kLocatedAt) return "misc.relation.place";
  if (k == kind::kAttending) return "misc.relation.attendee";
  if (k == kind::kTagged) return "misc.relation.tagged";
  if (k == kind::kAttachedTo) return "misc.relation.attached";
  if (k == kind::kAssigned) return "misc.relation.assignee";
  if (k == kind::kParticipant) return "misc.relation.participant";
  return "misc.relation.other";
}

}  // namespace korvalen::model
