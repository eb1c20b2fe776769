#include "korvalen/sync/local_readers.h"

#include "korvalen/model/json_parse.h"
#include "korvalen/view/card_evaluation.h"
#include "korvalen/view/list_evaluation.h"

namespace korvalen::sync {

using nlohmann::json;

Result<json> ListLocal(const model::CoreSnapshot& merged, const json& args,
                       const std::string& user_id, model::Instant now) {
  Result<view::ListQuery> query = view::ParseListQuery(args);
  if (!query.ok()) return query.status();
  model::Listing listing = view::EvaluateListing(merged, *query, user_id, now);
  return json{{"items", listing.items}, {"held", listing.held}};
}

json CardLocal(const model::CoreSnapshot& merged, const json& body, const std::string& id,
               const std::string& user_id, model::Instant now) {
  std::optional<model::ItemBody> stored;
  if (body.is_object()) {
    Result<model::ItemBody> parsed = model::ParseJson<model::ItemBody>(body);
    if (parsed.ok()) stored = std::move(*parsed);
  }
  std::optional<model::ItemCard> card =
      view::BuildCard(merged, stored ? &*stored : nullptr, id, user_id, now);
  return card ? json(*card) : json();
}

}  // namespace korvalen::sync
