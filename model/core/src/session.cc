/*
 * Converts the session structures to and from JSON and turns an AccessOffer into a SummaryOffer.
 * The two offers carry the same data under different JSON names, item_id and from_name against
 * itemId and fromName, so their converters are not interchangeable. Each reader first demands an
 * object, then reads its known members and gathers the remaining ones in `extra`. Each writer
 * begins from `extra` and sets the known members afterwards.
 */
#include "korvalen/model/session.h"

#include "json_fields.h"

namespace korvalen::model {

using internal::Read;
using internal::WriteNullable;

// Copies the seven known members and leaves `extra` at its default, so unknown members of the
// AccessOffer do not reach the SummaryOffer.
SummaryOffer ToSummaryOffer(const AccessOffer& offer) {
  return SummaryOffer{.itemId = offer.item_id,
                      .type = offer.type,
                      .title = offer.title,
                      .level = offer.level,
                      .hidden = offer.hidden,
                      .fromName = offer.from_name,
                      .have = offer.have};
}

void to_json(nlohmann::json& j, const HiddenItem& item) {
  j = internal::StartWith(item.extra);
  j["id"] = item.id;
  j["type"] = item.type;
  // The time may be absent, so it goes through WriteNullable, unlike the id and the type.
  WriteNullable(j, "hidden_at", item.hidden_at);
}

void from_json(const nlohmann::json& j, HiddenItem& item) {
  internal::RequireObject(j, "hidden item");
  Read(j, "id", item.id);
  Read(j, "type", item.type);
  Read(j, "hidden_at", item.hidden_at);
  // The names here must match the reads above. When a member is added, it belongs in the writer,
  // the reads and this list together.
  item.extra = internal::UnknownFields(j, {"id", "type", "hidden_at"});
}

void to_json(nlohmann::json& j, const AccessOffer& offer) {
  j = internal::StartWith(offer.extra);
  j["item_id"] = offer.item_id;
  j["type"] = offer.type;
  WriteNullable(j, "title", offer.title);
  j["level"] = offer.level;
  j["hidden"] = offer.hidden;
  WriteNullable(j, "from_name", offer.from_name);
  // `have` is nullable while `level` is a plain value, so the two are written differently although
  // they sit side by side in an offer.
  WriteNullable(j, "have", offer.have);
}

void from_json(const nlohmann::json& j, AccessOffer& offer) {
  internal::RequireObject(j, "offer");
  Read(j, "item_id", offer.item_id);
  Read(j, "type", offer.type);
  Read(j, "title", offer.title);
  Read(j, "level", offer.level);
  Read(j, "hidden", offer.hidden);
  Read(j, "from_name", offer.from_name);
  Read(j, "have", offer.have);
  offer.extra = internal::UnknownFields(
      j, {"item_id", "type", "title", "level", "hidden", "from_name", "have"});
}

void to_json(nlohmann::json& j, const SessionBlock& block) {
  // `extra` has to come first: this assignment replaces the whole of `j`, and members set before
  // it would be lost.
  j = internal::StartWith(block.extra);
  j["status"] = block.status;
  j["hidden"] = block.hidden;
  j["offers"] = block.offers;
  j["pendingTasks"] = block.pendingTasks;
  j["mailHealth"] = block.mailHealth;
  j["pendingUsers"] = block.pendingUsers;
}

void from_json(const nlohmann::json& j, SessionBlock& block) {
  internal::RequireObject(j, "SessionBlock");
  internal::ReadObject(j, "status", block.status);
  Read(j, "hidden", block.hidden);
  Read(j, "offers", block.offers);
  Read(j, "pendingTasks", block.pendingTasks);
  // These two members are kept as raw JSON of whatever type arrives. A missing one becomes null,
  // so the writer later puts out an explicit null where the input had nothing. value() throws when
  // `j` is not an object, which is why RequireObject runs first.
  block.mailHealth = j.value("mailHealth", nlohmann::json());
  block.pendingUsers = j.value("pendingUsers", nlohmann::json());
  block.extra = internal::UnknownFields(
      j, {"status", "hidden", "offers", "pendingTasks", "mailHealth", "pendingUsers"});
}

void to_json(nlohmann::json& j, const SessionMark& mark) {
  j = internal::StartWith(mark.extra);
  j["id"] = mark.id;
  j["type"] = mark.type;
  // The mark has no nullable member, so all three are assigned directly.
  j["quiet"] = mark.quiet;
}

void from_json(const nlohmann::json& j, SessionMark& mark) {
  internal::RequireObject(j, "session mark");
  Read(j, "id", mark.id);
  Read(j, "type", mark.type);
  Read(j, "quiet", mark.quiet);
  mark.extra = internal::UnknownFields(j, {"id", "type", "quiet"});
}

void to_json(nlohmann::json& j, const SummaryOffer& offer) {
  j = internal::StartWith(offer.extra);
  // The JSON names equal the C++ member names here, in contrast to AccessOffer.
  j["itemId"] = offer.itemId;
  j["type"] = offer.type;
  WriteNullable(j, "title", offer.title);
  j["level"] = offer.level;
  j["hidden"] = offer.hidden;
  WriteNullable(j, "fromName", offer.fromName);
  WriteNullable(j, "have", offer.have);
}

void from_json(const nlohmann::json& j, SummaryOffer& offer) {
  internal::RequireObject(j, "offer");
  Read(j, "itemId", offer.itemId);
  Read(j, "type", offer.type);
  Read(j, "title", offer.title);
  Read(j, "level", offer.level);
  Read(j, "hidden", offer.hidden);
  Read(j, "fromName", offer.fromName);
  Read(j, "have", offer.have);
  offer.extra = internal::UnknownFields(
      j, {"itemId", "type", "title", "level", "hidden", "fromName", "have"});
}

// Shares six members with SessionBlock under the same JSON names and adds badges, changed,
// important, commented and overdueTasks. Renaming a shared member means changing both pairs of
// converters.
void to_json(nlohmann::json& j, const SessionSummary& summary) {
  j = internal::StartWith(summary.extra);
  j["status"] = summary.status;
  j["badges"] = summary.badges;
  j["changed"] = summary.changed;
  j["important"] = summary.important;
  j["commented"] = summary.commented;
  j["hidden"] = summary.hidden;
  j["offers"] = summary.offers;
  j["pendingTasks"] = summary.pendingTasks;
  j["overdueTasks"] = summary.overdueTasks;
  j["mailHealth"] = summary.mailHealth;
  j["pendingUsers"] = summary.pendingUsers;
}

void from_json(const nlohmann::json& j, SessionSummary& summary) {
  internal::RequireObject(j, "SessionSummary");
  internal::ReadObject(j, "status", summary.status);
  Read(j, "badges", summary.badges);
  Read(j, "changed", summary.changed);
  Read(j, "important", summary.important);
  Read(j, "commented", summary.commented);
  Read(j, "hidden", summary.hidden);
  Read(j, "offers", summary.offers);
  Read(j, "pendingTasks", summary.pendingTasks);
  Read(j, "overdueTasks", summary.overdueTasks);
  // As in SessionBlock, these two stay raw JSON, with null for a missing member.
  summary.mailHealth = j.value("mailHealth", nlohmann::json());
  summary.pendingUsers = j.value("pendingUsers", nlohmann::json());
  summary.extra = internal::UnknownFields(
      j, {"status", "badges", "changed", "important", "commented", "hidden", "offers",
          "pendingTasks", "overdueTasks", "mailHealth", "pendingUsers"});
}

}  // namespace korvalen::model
