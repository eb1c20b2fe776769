// Which relation two items take when one is attached to the other, who may make it, and which
// relations the user may remove. Types are compared as strings; unknown types link as plain
// connections.
#pragma once

#include <optional>
#include <string_view>

#include "korvalen/model/access_level.h"
#include "korvalen/model/relation.h"

namespace korvalen::model {

// The relation the pair rule gives: its kind and which end is stored as `from_id`.
struct PairLink {
  std::string_view kind;
  bool a_is_from = true;  // true: the attached item (A) is `from_id`; false: B is

  friend bool operator==(const PairLink&, const PairLink&) = default;
};

// The pair rule for attaching an item of type `a` (picked or dragged) to an item of type `b`.
// Returns nullopt when the two types cannot be linked (two notes, two calendars, two tags, a
// collection with a collection of another family).
std::optional<PairLink> PairRelation(std::string_view a, std::string_view b);

// A relation seen from a host item.
struct NeighbourLink {
  std::string_view kind;
  EdgeDir dir = EdgeDir::kIn;

  friend bool operator==(const NeighbourLink&, const NeighbourLink&) = default;
};

// The relation a neighbour of type `neighbour` takes with a host of type `host`: the pair rule with
// the neighbour first; "in" for connections and tags, else "out" when the neighbour is `to_id`.
std::optional<NeighbourLink> NeighbourRelation(std::string_view host, std::string_view neighbour);

// The end of a link a check refers to.
enum class LinkEnd { kA, kB, kBoth };

// Why a link is refused.
enum class LinkRefusal { kPair, kRights };

// "pair" or "rights".
std::string_view ToString(LinkRefusal refusal);

struct LinkCheck {
  std::optional<PairLink> link;           // set when allowed
  std::optional<LinkRefusal> refusal;     // set when refused
  std::optional<LinkEnd> lacking_rights;  // with kRights: the end the user cannot edit

  bool allowed() const { return link.has_value(); }
};

// May the user link A with B? Nesting (`belongs_to`, `private_belongs_to`) needs edit rights on the
// container (`to_id`); every other kind on at least one end. A level of nullopt is an item this
// device does not know: it counts as editable and the Backend decides.
LinkCheck CheckLink(std::string_view a_type, std::optional<AccessLevel> a_level,
                    std::string_view b_type, std::optional<AccessLevel> b_level);

// The text key of the refusal to remove a relation the user cannot remove here.
inline constexpr std::string_view kCannotUnlinkHereKey = "misc.err.cannotUnlinkHere";

// True for the kinds the user may remove: belongs_to, private_belongs_to, located_at,
// connected_to, embedded_in, attending, tagged.
bool CanUnlink(std::string_view kind);

}  // namespace korvalen::model
