// What a card screen shows for one item: the item, its full details, the user's level, owners and
// (for owners) grantees, neighbour counts and the chat it belongs to. Built by `get_card` or from
// the device copy.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvalen/model/access_level.h"
#include "korvalen/model/item_type.h"

namespace korvalen::model {

struct CardItem {
  std::string id;
  std::optional<std::string> title;
  ItemType type;
  std::optional<std::string> body;  // notes and mail only; left out of the JSON otherwise
  std::int64_t version = 1;
  std::string created_at;
  std::optional<std::string> created_by;
  std::string updated_at;
  std::optional<std::string> updated_by;
  std::optional<std::string> icon;
  nlohmann::json extra = nlohmann::json::object();
};

struct CardOwner {
  std::string userId;
  std::optional<std::string> name;
  bool isMe = false;
  nlohmann::json extra = nlohmann::json::object();
};

struct CardPerson {
  std::string id;
  std::optional<std::string> name;
  nlohmann::json extra = nlohmann::json::object();
};

// A user granted access. Read from either the card's camel-case keys or the Backend's snake-case
// keys (`user_id`, `display_name`, `by_id`, `by_name`, `waiting_for`); written in camel case.
struct CardGrantee {
  std::string userId;
  std::optional<std::string> displayName;
  AccessLevel level = AccessLevel::kNone;
  std::string state;
  std::optional<std::string> byId;
  std::optional<std::string> byName;
  std::vector<CardPerson> waitingFor;
  nlohmann::json extra = nlohmann::json::object();
};

struct CardChat {
  std::string id;
  std::optional<std::string> title;
  std::string kind;  // "group" or "direct"
  std::optional<std::string> other_id;
  std::optional<std::string> other_name;
  std::optional<bool> other_accepted;
  std::optional<bool> other_left;
  nlohmann::json extra = nlohmann::json::object();
};

struct ItemCard {
  CardItem item;
  nlohmann::json details = nlohmann::json::object();
  AccessLevel my_level = AccessLevel::kNone;
  std::optional<std::string> trashed_at;
  std::optional<std::string> creator;  // the creator's name
  std::vector<CardOwner> owners;
  std::optional<std::vector<CardGrantee>> grantees;  // only an owner sees grantees
  nlohmann::json mentions;
  std::map<std::string, std::int64_t> counts;  // neighbours per type
  std::int64_t trash_links = 0;                // trashed neighbours
  nlohmann::json external;
  std::optional<CardChat> chat;
  nlohmann::json extra = nlohmann::json::object();
};

void to_json(nlohmann::json& j, const CardItem& item);
void from_json(const nlohmann::json& j, CardItem& item);
void to_json(nlohmann::json& j, const CardOwner& owner);
void from_json(const nlohmann::json& j, CardOwner& owner);
void to_json(nlohmann::json& j, const CardPerson& person);
void from_json(const nlohmann::json& j, CardPerson& person);
void to_json(nlohmann::json& j, const CardGrantee& grantee);
void from_json(const nlohmann::json& j, CardGrantee& grantee);
void to_json(nlohmann::json& j, const CardChat& chat);
void from_json(const nlohmann::json& j, CardChat& chat);
void to_json(nlohmann::json& j, const ItemCard& card);
void from_json(const nlohmann::json& j, ItemCard& card);

}  // namespace korvalen::model
