// The user's session records: the `session` block of the snapshot as the Backend sends it, and the
// normalised summary that navigation and badges read. Member names keep their wire spelling.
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

// An item the user has hidden.
struct HiddenItem {
  std::string id;
  ItemType type;
  std::optional<std::string> hidden_at;
  nlohmann::json extra = nlohmann::json::object();
};

// An access offer to the user, as the session block carries it.
struct AccessOffer {
  std::string item_id;
  ItemType type;
  std::optional<std::string> title;
  AccessLevel level = AccessLevel::kNone;
  bool hidden = false;
  std::optional<std::string> from_name;
  std::optional<AccessLevel> have;  // the level the user already has, if any
  nlohmann::json extra = nlohmann::json::object();
};

struct SessionBlock {
  nlohmann::json status = nlohmann::json::object();  // includes `profile_item_id`
  std::vector<HiddenItem> hidden;
  std::vector<AccessOffer> offers;
  std::vector<std::string> pendingTasks;  // tasks assigned to the user, waiting for an answer
  nlohmann::json mailHealth;              // administrators' counters; null otherwise
  nlohmann::json pendingUsers;
  nlohmann::json extra = nlohmann::json::object();
};

// An item in the summary's changed, important or commented list.
struct SessionMark {
  std::string id;
  ItemType type;
  bool quiet = false;  // hidden, finished, or an event already over
  nlohmann::json extra = nlohmann::json::object();
};

// An access offer in the summary's camel-case form.
struct SummaryOffer {
  std::string itemId;
  ItemType type;
  std::optional<std::string> title;
  AccessLevel level = AccessLevel::kNone;
  bool hidden = false;
  std::optional<std::string> fromName;
  std::optional<AccessLevel> have;
  nlohmann::json extra = nlohmann::json::object();
};

struct SessionSummary {
  nlohmann::json status = nlohmann::json::object();
  // "<type>", "trash_unseen", "changed:<type>", "important:<type>", "count:<type>", "total:<type>".
  std::map<std::string, std::int64_t> badges;
  std::vector<SessionMark> changed;
  std::vector<SessionMark> important;
  std::vector<SessionMark> commented;
  std::vector<HiddenItem> hidden;
  std::vector<SummaryOffer> offers;
  std::vector<std::string> pendingTasks;
  std::int64_t overdueTasks = 0;
  nlohmann::json mailHealth;
  nlohmann::json pendingUsers;
  nlohmann::json extra = nlohmann::json::object();
};

// The summary's form of a session-block offer.
SummaryOffer ToSummaryOffer(const AccessOffer& offer);

void to_json(nlohmann::json& j, const HiddenItem& item);
void from_json(const nlohmann::json& j, HiddenItem& item);
void to_json(nlohmann::json& j, const AccessOffer& offer);
void from_json(const nlohmann::json& j, AccessOffer& offer);
void to_json(nlohmann::json& j, const SessionBlock& block);
void from_json(const nlohmann::json& j, SessionBlock& block);
void to_json(nlohmann::json& j, const SessionMark& mark);
void from_json(const nlohmann::json& j, SessionMark& mark);
void to_json(nlohmann::json& j, const SummaryOffer& offer);
void from_json(const nlohmann::json& j, SummaryOffer& offer);
void to_json(nlohmann::json& j, const SessionSummary& summary);
void from_json(const nlohmann::json& j, SessionSummary& summary);

}  // namespace korvalen::model
