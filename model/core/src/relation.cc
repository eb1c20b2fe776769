/*
 * Builds the text key of a relation and converts relations, edges and edge directions to and from
 * JSON. The readers demand an object, read the members they know and keep the rest in `extra`. The
 * writers begin from `extra` and then set the known members, so unknown ones are carried along.
 */
#include "korvalen/model/relation.h"

#include "json_fields.h"

namespace korvalen::model {

using internal::Read;

std::string RelationKey(std::string_view from_id, std::string_view to_id, std::string_view kind) {
  std::string key;
  // The 2 is for the two separators, so the appends fit without growing the string: "a", "b",
  // "tagged" gives "a|b|tagged". Swapping the ends gives a different key.
  key.reserve(from_id.size() + to_id.size() + kind.size() + 2);
  key.append(from_id).append("|").append(to_id).append("|").append(kind);
  return key;
}

std::string Relation::Key() const {
  return RelationKey(from_id, to_id, kind);
}

std::string_view ToString(EdgeDir dir) {
  return dir == EdgeDir::kOut ? "out" : "in";
}

EdgeDir ParseEdgeDir(std::string_view dir) {
  // Only the exact text "out" gives kOut; "", "OUT" and unknown words read as kIn.
  return dir == "out" ? EdgeDir::kOut : EdgeDir::kIn;
}

void to_json(nlohmann::json& j, EdgeDir dir) {
  j = std::string(ToString(dir));
}

void from_json(const nlohmann::json& j, EdgeDir& dir) {
  // get_ref throws on a value that is not a string, so the type is tested first.
  dir = j.is_string() ? ParseEdgeDir(j.get_ref<const std::string&>()) : EdgeDir::kIn;
}

void to_json(nlohmann::json& j, const Relation& relation) {
  j = internal::StartWith(relation.extra);
  j["from_id"] = relation.from_id;
  j["to_id"] = relation.to_id;
  j["kind"] = relation.kind;
  internal::WriteNullable(j, "created_by", relation.created_by);
}

void from_json(const nlohmann::json& j, Relation& relation) {
  internal::RequireObject(j, "Relation");
  Read(j, "from_id", relation.from_id);
  Read(j, "to_id", relation.to_id);
  Read(j, "kind", relation.kind);
  Read(j, "created_by", relation.created_by);
  relation.extra = internal::UnknownFields(j, {"from_id", "to_id", "kind", "created_by"});
}

void to_json(nlohmann::json& j, const Edge& edge) {
  j = internal::StartWith(edge.extra);
  j["kind"] = edge.kind;
  j["dir"] = edge.dir;
}

void from_json(const nlohmann::json& j, Edge& edge) {
  internal::RequireObject(j, "Edge");
  Read(j, "kind", edge.kind);
  Read(j, "dir", edge.dir);
  edge.extra = internal::UnknownFields(j, {"kind", "dir"});
}

}  // namespace korvalen::model
