// Relations between items: the kinds, the stored record and an edge as seen from a host item.
// Kinds are strings on the wire; a kind this build does not know is kept and shown as a plain link.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace korvalen::model {

using RelationKind = std::string;

namespace relation_kind {
inline constexpr std::string_view kBelongsTo = "belongs_to";
inline constexpr std::string_view kPrivateBelongsTo = "private_belongs_to";
inline constexpr std::string_view kConnectedTo = "connected_to";
inline constexpr std::string_view kLocatedAt = "located_at";
inline constexpr std::string_view kAttending = "attending";
inline constexpr std::string_view kTagged = "tagged";
// Made by the Backend only.
inline constexpr std::string_view kEmbeddedIn = "embedded_in";
inline constexpr std::string_view kAttachedTo = "attached_to";
inline constexpr std::string_view kAnchoredTo = "anchored_to";
// Derived in a contact's neighbourhood, never stored.
inline constexpr std::string_view kAssigned = "assigned";
inline constexpr std::string_view kParticipant = "participant";
}  // namespace relation_kind

// One directed, typed link. At most one exists per (from_id, to_id, kind).
struct Relation {
  std::string from_id;
  std::string to_id;
  RelationKind kind;
  std::optional<std::string> created_by;
  nlohmann::json extra = nlohmann::json::object();  // fields this build does not know

  // "from|to|kind": the key wherever a relation must be named by one string.
  std::string Key() const;
};

// "from|to|kind".
std::string RelationKey(std::string_view from_id, std::string_view to_id, std::string_view kind);

// Direction of a relation seen from a host: kOut when the host is `from_id`, kIn otherwise.
enum class EdgeDir { kIn, kOut };

std::string_view ToString(EdgeDir dir);
// "out" reads as kOut; anything else as kIn.
EdgeDir ParseEdgeDir(std::string_view dir);

// One relation between a host and a neighbour, seen from the host.
struct Edge {
  RelationKind kind;
  EdgeDir dir = EdgeDir::kIn;
  nlohmann::json extra = nlohmann::json::object();
};

void to_json(nlohmann::json& j, EdgeDir dir);
void from_json(const nlohmann::json& j, EdgeDir& dir);
void to_json(nlohmann::json& j, const Relation& relation);
void from_json(const nlohmann::json& j, Relation& relation);
void to_json(nlohmann::json& j, const Edge& edge);
void from_json(const nlohmann::json& j, Edge& edge);

}  // namespace korvalen::model
