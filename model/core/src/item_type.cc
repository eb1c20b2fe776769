/*
 * Answers questions about item types given by name. A single table pairs each collection type with
 * the type of its members, and the lookups in both directions, the collection test and the family
 * all rest on it. A new pair in the table thus reaches list nesting as well, which compares
 * families.
 */
#include "korvalen/model/item_type.h"

#include <algorithm>
#include <utility>

namespace korvalen::model {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kMemberOfCollection{{
    {item_type::kEventFolder, item_type::kEvent},
    {item_type::kListFolder, item_type::kList},
    {item_type::kNoteFolder, item_type::kNote},
    {item_type::kFolder, item_type::kFile},
    {item_type::kPlaceFolder, item_type::kPlace},
    {item_type::kContactFolder, item_type::kContact},
    {item_type::kChatFolder, item_type::kChat},
    {item_type::kMailFolder, item_type::kMail},
}};

}  // namespace

bool IsCollectionType(std::string_view type) {
  return MemberTypeOf(type).has_value();
}

std::optional<std::string_view> CollectionTypeOf(std::string_view member) {
  for (const auto& [collection, member_type] : kMemberOfCollection)
    if (member_type == member) return collection;
  return std::nullopt;
}

// Returns nullopt for a type that is no collection, member types included.
std::optional<std::string_view> MemberTypeOf(std::string_view collection) {
  for (const auto& [collection_type, member] : kMemberOfCollection)
    if (collection_type == collection) return member;
  return std::nullopt;
}

// A note_folder and a note both give note, while a type outside the table, such as a project, is
// its own family. In that case the result views the caller's text and must not outlive it.
std::string_view FamilyOf(std::string_view type) {
  return MemberTypeOf(type).value_or(type);
}

bool IsContainer(std::string_view type) {
  return type == item_type::kProject || type == item_type::kSpace;
}

bool CanBeLocatedAt(std::string_view type) {
  return type == item_type::kTask || type == item_type::kProject || type == item_type::kSpace ||
         type == item_type::kEvent || type == item_type::kContact;
}

bool IsChatType(std::string_view type) {
  return type == item_type::kChat || type == item_type::kChatFolder;
}

// With chats switched off, both the chat and its folder type are hidden.
bool IsListedType(std::string_view type) {
  return kChatsEnabled || !IsChatType(type);
}

std::string TypeNameKey(std::string_view type) {
  return "misc.typeName." + std::string(type);
}

std::string SectionKey(std::string_view type) {
  return "sections." + std::string(type);
}

}  // namespace korvalen::model
