// How a card groups an item's neighbours by the relation that links them, in display order, and the
// text key that names a relation seen from the host.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "korvalen/model/item_row.h"
#include "korvalen/model/relation.h"

namespace korvalen::model {

// In display order.
enum class NeighbourGroup {
  kUp,           // belongs_to / anchored_to, out
  kUpPrivate,    // private_belongs_to, out
  kInText,       // embedded_in, out
  kAttachedTo,   // attached_to, out
  kDown,         // belongs_to / anchored_to, in
  kDownPrivate,  // private_belongs_to, in
  kTextFiles,    // embedded_in, in
  kAttachments,  // attached_to, in
  kHere,         // located_at, in
  kPlace,        // located_at, out
  kAttendees,    // attending, out
  kAttends,      // attending, in
  kParticipant,  // participant
  kSide,         // connected_to and anything else
};

// "up", "upPrivate", "inText", "attachedTo", "down", "downPrivate", "textFiles", "attachments",
// "here", "place", "attendees", "attends", "participant", "side".
std::string_view ToString(NeighbourGroup group);

// The group one edge belongs to.
NeighbourGroup GroupOfEdge(std::string_view kind, EdgeDir dir);

// The first group, in display order, that one of the edges matches; kSide when there are none.
NeighbourGroup GroupOfEdges(std::span<const Edge> edges);

// The group of a neighbourhood row: from its `edges`, else from `rel_kind`/`rel_dir`, else kSide.
NeighbourGroup GroupOfRow(const ItemRow& row);

// The text key naming a relation seen from the host ("misc.relation.contains" for belongs_to in,
// "misc.relation.other" for kinds this build does not know).
std::string_view RelationTextKey(std::string_view kind, EdgeDir dir);

}  // namespace korvalen::model
