/*
 * Converts an item card and the records nested in it to and from JSON. The card's own pair of
 * functions hands item, owners, grantees and chat to the functions of those types through
 * nlohmann's overload lookup, so a fault deep in a grantee surfaces as an exception from reading
 * the card. Each record keeps its own extra object, which lets unknown members survive at the
 * level where they arrived. Grantees accept two spellings of their keys but are written in one.
 */
#include "korvalen/model/item_card.h"

#include "json_fields.h"

namespace korvalen::model {

using internal::Read;
using internal::WriteIfSet;
using internal::WriteNullable;

namespace {

// Reads the camel-case key, else the Backend's snake-case spelling of the same field.
template <typename T>
void ReadEither(const nlohmann::json& j, const char* camel, const char* snake, T& out) {
  // A camel-case key that is present wins even when its value is null, because contains looks at
  // the key alone. With neither key present the snake-case lookup finds nothing, and Read then
  // applies its usual rule for an absent member.
  Read(j, j.contains(camel) ? camel : snake, out);
}

}  // namespace

void to_json(nlohmann::json& j, const CardItem& item) {
  j = internal::StartWith(item.extra);
  j["id"] = item.id;
  WriteNullable(j, "title", item.title);
  j["type"] = item.type;
  // The body is left out when unset, whereas an unset title or icon is written as null. A body
  // that arrived as null reads as unset and so is not written back.
  WriteIfSet(j, "body", item.body);
  j["version"] = item.version;
  j["created_at"] = item.created_at;
  WriteNullable(j, "created_by", item.created_by);
  j["updated_at"] = item.updated_at;
  WriteNullable(j, "updated_by", item.updated_by);
  WriteNullable(j, "icon", item.icon);
}

void from_json(const nlohmann::json& j, CardItem& item) {
  internal::RequireObject(j, "card item");
  Read(j, "id", item.id);
  Read(j, "title", item.title);
  Read(j, "type", item.type);
  Read(j, "body", item.body);
  Read(j, "version", item.version);
  Read(j, "created_at", item.created_at);
  Read(j, "created_by", item.created_by);
  Read(j, "updated_at", item.updated_at);
  Read(j, "updated_by", item.updated_by);
  Read(j, "icon", item.icon);
  // A key added to the reader must be added here too. Otherwise its value is also copied into
  // extra, and for a member such as body, which is skipped when unset, the old copy would reappear
  // in the output after the field was cleared.
  item.extra = internal::UnknownFields(j, {"id", "title", "type", "body", "version", "created_at",
                                           "created_by", "updated_at", "updated_by", "icon"});
}

void to_json(nlohmann::json& j, const CardOwner& owner) {
  j = internal::StartWith(owner.extra);
  j["userId"] = owner.userId;
  WriteNullable(j, "name", owner.name);
  j["isMe"] = owner.isMe;
}

void from_json(const nlohmann::json& j, CardOwner& owner) {
  internal::RequireObject(j, "owner");
  Read(j, "userId", owner.userId);
  Read(j, "name", owner.name);
  Read(j, "isMe", owner.isMe);
  owner.extra = internal::UnknownFields(j, {"userId", "name", "isMe"});
}

void to_json(nlohmann::json& j, const CardPerson& person) {
  j = internal::StartWith(person.extra);
  j["id"] = person.id;
  WriteNullable(j, "name", person.name);
}

void from_json(const nlohmann::json& j, CardPerson& person) {
  internal::RequireObject(j, "person");
  Read(j, "id", person.id);
  Read(j, "name", person.name);
  person.extra = internal::UnknownFields(j, {"id", "name"});
}

void to_json(nlohmann::json& j, const CardGrantee& grantee) {
  j = internal::StartWith(grantee.extra);
  j["userId"] = grantee.userId;
  WriteNullable(j, "displayName", grantee.displayName);
  // Level, state and waitingFor are plain members without a null form, so they appear in the
  // output whatever they hold.
  j["level"] = grantee.level;
  j["state"] = grantee.state;
  WriteNullable(j, "byId", grantee.byId);
  WriteNullable(j, "byName", grantee.byName);
  j["waitingFor"] = grantee.waitingFor;
}

void from_json(const nlohmann::json& j, CardGrantee& grantee) {
  internal::RequireObject(j, "grantee");
  ReadEither(j, "userId", "user_id", grantee.userId);
  ReadEither(j, "displayName", "display_name", grantee.displayName);
  Read(j, "level", grantee.level);
  Read(j, "state", grantee.state);
  ReadEither(j, "byId", "by_id", grantee.byId);
  ReadEither(j, "byName", "by_name", grantee.byName);
  ReadEither(j, "waitingFor", "waiting_for", grantee.waitingFor);
  // Both spellings count as known. If user_id were missing here, it would land in extra and be
  // written next to userId, leaving two copies that could disagree after an edit.
  grantee.extra = internal::UnknownFields(
      j, {"userId", "user_id", "displayName", "display_name", "level", "state", "byId", "by_id",
          "byName", "by_name", "waitingFor", "waiting_for"});
}

void to_json(nlohmann::json& j, const CardChat& chat) {
  j = internal::StartWith(chat.extra);
  j["id"] = chat.id;
  WriteNullable(j, "title", chat.title);
  j["kind"] = chat.kind;
  WriteNullable(j, "other_id", chat.other_id);
  WriteNullable(j, "other_name", chat.other_name);
  WriteNullable(j, "other_accepted", chat.other_accepted);
  WriteNullable(j, "other_left", chat.other_left);
}

void from_json(const nlohmann::json& j, CardChat& chat) {
  internal::RequireObject(j, "chat");
  Read(j, "id", chat.id);
  Read(j, "title", chat.title);
  Read(j, "kind", chat.kind);
  Read(j, "other_id", chat.other_id);
  Read(j, "other_name", chat.other_name);
  Read(j, "other_accepted", chat.other_accepted);
  Read(j, "other_left", chat.other_left);
  chat.extra = internal::UnknownFields(
      j, {"id", "title", "kind", "other_id", "other_name", "other_accepted", "other_left"});
}

void to_json(nlohmann::json& j, const ItemCard& card) {
  j = internal::StartWith(card.extra);
  j["item"] = card.item;
  j["details"] = card.details;
  j["my_level"] = card.my_level;
  WriteNullable(j, "trashed_at", card.trashed_at);
  WriteNullable(j, "creator", card.creator);
  j["owners"] = card.owners;
  // An unset grantee list goes out as null and an empty one as [], so the two stay distinguishable
  // to the receiver.
  WriteNullable(j, "grantees", card.grantees);
  j["mentions"] = card.mentions;
  j["counts"] = card.counts;
  j["trash_links"] = card.trash_links;
  j["external"] = card.external;
  WriteNullable(j, "chat", card.chat);
}

void from_json(const nlohmann::json& j, ItemCard& card) {
  internal::RequireObject(j, "ItemCard");
  Read(j, "item", card.item);
  // Absent or null details become {}, and that is also what the writer then emits; an array or a
  // text throws.
  internal::ReadObject(j, "details", card.details);
  Read(j, "my_level", card.my_level);
  Read(j, "trashed_at", card.trashed_at);
  Read(j, "creator", card.creator);
  Read(j, "owners", card.owners);
  Read(j, "grantees", card.grantees);
  // Mentions are kept as raw JSON of whatever shape arrives, without a type check. When the key is
  // absent the member becomes null and is written as null, not omitted. The same holds for
  // external below.
  card.mentions = j.value("mentions", nlohmann::json());
  Read(j, "counts", card.counts);
  Read(j, "trash_links", card.trash_links);
  card.external = j.value("external", nlohmann::json());
  Read(j, "chat", card.chat);
  card.extra = internal::UnknownFields(
      j, {"item", "details", "my_level", "trashed_at", "creator", "owners", "grantees", "mentions",
          "counts", "trash_links", "external", "chat"});
}

}  // namespace korvalen::model
