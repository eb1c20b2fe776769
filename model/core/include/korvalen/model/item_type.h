// Item types and their families. A type is a lower-case string on the wire ("task", "note_folder");
// these helpers answer what the type is: a collection and its member type, a container, a type that
// can be located at a place, and whether chats are built in. Unknown types are kept as they are and
// behave as plain, unnested types.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#ifndef KORVALEN_CHATS
#define KORVALEN_CHATS 0
#endif

namespace korvalen::model {

using ItemType = std::string;

namespace item_type {
inline constexpr std::string_view kTask = "task";
inline constexpr std::string_view kEvent = "event";
inline constexpr std::string_view kList = "list";
inline constexpr std::string_view kNote = "note";
inline constexpr std::string_view kFile = "file";
inline constexpr std::string_view kProject = "project";
inline constexpr std::string_view kSpace = "space";
inline constexpr std::string_view kPlace = "place";
inline constexpr std::string_view kContact = "contact";
inline constexpr std::string_view kChat = "chat";
inline constexpr std::string_view kMail = "mail";
inline constexpr std::string_view kTag = "tag";

inline constexpr std::string_view kEventFolder = "event_folder";
inline constexpr std::string_view kListFolder = "list_folder";
inline constexpr std::string_view kNoteFolder = "note_folder";
inline constexpr std::string_view kFolder = "folder";
inline constexpr std::string_view kPlaceFolder = "place_folder";
inline constexpr std::string_view kContactFolder = "contact_folder";
inline constexpr std::string_view kChatFolder = "chat_folder";
inline constexpr std::string_view kMailFolder = "mail_folder";
}  // namespace item_type

// The twelve base types, in the order of the relation table.
inline constexpr std::array<std::string_view, 12> kBaseTypes = {
    item_type::kTask,  item_type::kNote,  item_type::kList,  item_type::kProject,
    item_type::kSpace, item_type::kEvent, item_type::kPlace, item_type::kContact,
    item_type::kFile,  item_type::kMail,  item_type::kChat,  item_type::kTag,
};

// The collection types.
inline constexpr std::array<std::string_view, 8> kCollectionTypes = {
    item_type::kEventFolder, item_type::kListFolder,  item_type::kNoteFolder,
    item_type::kFolder,      item_type::kPlaceFolder, item_type::kContactFolder,
    item_type::kChatFolder,  item_type::kMailFolder,
};

// Whether chats are built in. While off, every list result drops `chat` and `chat_folder` rows and
// the chat section is absent; the types stay in the model so switching it on needs no model change.
inline constexpr bool kChatsEnabled = KORVALEN_CHATS != 0;

bool IsCollectionType(std::string_view type);

// The collection type whose members are of `member` ("note" -> "note_folder"); nullopt for types
// without collections (task, project, space, tag, collection types, unknown types).
std::optional<std::string_view> CollectionTypeOf(std::string_view member);

// The member type of a collection type ("folder" -> "file"); nullopt for any other type.
std::optional<std::string_view> MemberTypeOf(std::string_view collection);

// The family: the member type for a collection type, the type itself for any other type.
std::string_view FamilyOf(std::string_view type);

// Containers are projects and spaces.
bool IsContainer(std::string_view type);

// Types that can be located at a place: task, project, space, event, contact.
bool CanBeLocatedAt(std::string_view type);

// `chat` and `chat_folder`.
bool IsChatType(std::string_view type);

// True when rows of this type appear in list results of this build (false for chat types while
// chats are off).
bool IsListedType(std::string_view type);

// Text keys: "misc.typeName.<type>" for the type's name, "sections.<type>" for its section.
std::string TypeNameKey(std::string_view type);
std::string SectionKey(std::string_view type);

}  // namespace korvalen::model
