/*
 * Decides from two item types which relation links them and which end is its `from_id`.
 * PairRelation holds that decision and tries its rules in a fixed order, from equal types down to
 * a plain connection. NeighbourRelation turns the result into an edge direction seen from one
 * item, and CheckLink adds the access levels of both ends. CanUnlink stands apart and looks only
 * at the kind.
 */
#include "korvalen/model/relation_rules.h"

#include <array>
#include <utility>

#include "korvalen/model/item_type.h"

namespace korvalen::model {
namespace {

namespace kind = relation_kind;

// Direction helpers: X -> Y where X is A or B.
PairLink FromA(std::string_view k) {
  return {k, true};
}
PairLink FromB(std::string_view k) {
  return {k, false};
}

// Rule 1: two items of the same type.
std::optional<PairLink> SameType(std::string_view type) {
  if (type == item_type::kContact) return FromA(kind::kPrivateBelongsTo);
  // Here A, the item being attached, goes inside B. Types outside this list, such as two notes or
  // two event folders, get no relation.
  const bool nests = type == item_type::kProject || type == item_type::kSpace ||
                     type == item_type::kTask ||
                     (IsCollectionType(type) && type != item_type::kEventFolder);
  if (nests) return FromA(kind::kBelongsTo);
  return std::nullopt;
}

// Rule 3: `collection` is a collection type, `other` the other end; `collection_is_a` tells
// which end was picked.
std::optional<PairLink> WithCollection(std::string_view collection, std::string_view other,
                                       bool collection_is_a) {
  // The helpers speak of the caller's A and B, while this function receives the collection first,
  // so the flag restores the order. For a note attached to a note_folder the flag is false, and
  // FromA makes the note the `from_id`.
  const auto member_to_collection =
      collection_is_a ? FromB(kind::kBelongsTo) : FromA(kind::kBelongsTo);
  const auto collection_to_other =
      collection_is_a ? FromA(kind::kBelongsTo) : FromB(kind::kBelongsTo);
  if (MemberTypeOf(collection) == other) return member_to_collection;
  // Equal types were handled by SameType, so this refuses two different collection types, such as
  // folder and note_folder.
  if (IsCollectionType(other)) return std::nullopt;
  if (IsContainer(other) && collection != item_type::kContactFolder) return collection_to_other;
  return FromA(kind::kConnectedTo);
}

// Rule 4: `container` is a project or space, `other` the other end.
PairLink WithContainer(std::string_view container, std::string_view other, bool container_is_a) {
  // Two containers of different types are one project and one space. With a space as A and a
  // project as B, a_is_project is false and B becomes the `from_id`.
  if (IsContainer(other)) {
    // A project belongs to a space.
    const bool a_is_project =
        container_is_a ? container == item_type::kProject : other == item_type::kProject;
    return {kind::kBelongsTo, a_is_project};
  }
  if (other == item_type::kContact) return FromA(kind::kConnectedTo);
  // The place is the `to_id` here, while in the nesting below the container is, hence the opposite
  // flags.
  if (other == item_type::kPlace) return {kind::kLocatedAt, container_is_a};
  return {kind::kBelongsTo, !container_is_a};
}

}  // namespace

std::optional<PairLink> PairRelation(std::string_view a, std::string_view b) {
  if (a == b) return SameType(a);
  // Tags come before collections and containers, otherwise a tag paired with a project would be
  // nested in it.
  if (a == item_type::kTag) return FromB(kind::kTagged);
  if (b == item_type::kTag) return FromA(kind::kTagged);
  if (IsCollectionType(a)) return WithCollection(a, b, true);
  if (IsCollectionType(b)) return WithCollection(b, a, false);
  if (IsContainer(a)) return WithContainer(a, b, true);
  if (IsContainer(b)) return WithContainer(b, a, false);
  const auto locatable = [](std::string_view t) {
    return t == item_type::kTask || t == item_type::kEvent || t == item_type::kContact;
  };
  if (b == item_type::kPlace && locatable(a)) return FromA(kind::kLocatedAt);
  if (a == item_type::kPlace && locatable(b)) return FromB(kind::kLocatedAt);
  if (a == item_type::kEvent && b == item_type::kContact) return FromA(kind::kAttending);
  if (a == item_type::kContact && b == item_type::kEvent) return FromB(kind::kAttending);
  return FromA(kind::kConnectedTo);
}

std::optional<NeighbourLink> NeighbourRelation(std::string_view host, std::string_view neighbour) {
  // The neighbour is passed as A, so a_is_from means that the edge comes into the host.
  const auto link = PairRelation(neighbour, host);
  if (!link) return std::nullopt;
  // These two kinds read as kIn whichever end is the `from_id`. For host note and neighbour tag
  // the note is the `from_id`, which would otherwise give kOut.
  if (link->kind == kind::kConnectedTo || link->kind == kind::kTagged)
    return NeighbourLink{link->kind, EdgeDir::kIn};
  return NeighbourLink{link->kind, link->a_is_from ? EdgeDir::kIn : EdgeDir::kOut};
}

std::string_view ToString(LinkRefusal refusal) {
  return refusal == LinkRefusal::kPair ? "pair" : "rights";
}

LinkCheck CheckLink(std::string_view a_type, std::optional<AccessLevel> a_level,
                    std::string_view b_type, std::optional<AccessLevel> b_level) {
  const auto link = PairRelation(a_type, b_type);
  if (!link) return {.refusal = LinkRefusal::kPair};
  // A missing level counts as editable, so only a known level can cause a refusal for rights.
  const bool a_editable = !a_level || CanEdit(*a_level);
  const bool b_editable = !b_level || CanEdit(*b_level);
  if (link->kind == kind::kBelongsTo || link->kind == kind::kPrivateBelongsTo) {
    // The container is the `to_id` end.
    const bool container_is_a = !link->a_is_from;
    if (container_is_a ? a_editable : b_editable) return {.link = link};
    return {.refusal = LinkRefusal::kRights,
            .lacking_rights = container_is_a ? LinkEnd::kA : LinkEnd::kB};
  }
  // Outside nesting, one editable end is enough, so a refusal means that both ends lack rights.
  if (a_editable || b_editable) return {.link = link};
  return {.refusal = LinkRefusal::kRights, .lacking_rights = LinkEnd::kBoth};
}

// The list also holds embedded_in, which PairRelation does not produce. A kind outside the list,
// the empty text included, gives false.
bool CanUnlink(std::string_view k) {
  constexpr std::array<std::string_view, 7> kRemovable = {
      kind::kBelongsTo,  kind::kPrivateBelongsTo, kind::kLocatedAt, kind::kConnectedTo,
      kind::kEmbeddedIn, kind::kAttending,        kind::kTagged};
  for (const auto removable : kRemovable)
    if (removable == k) return true;
  return false;
}

}  // namespace korvalen::model
