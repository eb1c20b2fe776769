/*
 * Answers small reads about items: titles, people, neighbours, relations, history, a single card
 * and the session summary. Handlers that take ids check them first and return the failing status
 * before any query. Visible is the shared gate: titles, people and neighbours are built from the
 * rows it returns, and RelationsTouching uses it to drop relations with an end that is no longer
 * kept. History does its visibility checks in its own SQL, while GetCard and MySession load the
 * user's data and leave the result to the view functions. RegisterItemReads ties the handlers to
 * their procedure names and adds the relations table.
 */
#include "sync/item_reads.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "account/account_procedures.h"
#include "korvalen/model/bounded_json.h"
#include "korvalen/view/card_evaluation.h"
#include "korvalen/view/list_query.h"
#include "sync/read_support.h"
#include "sync/user_data.h"

namespace korvalen::server {
namespace {

using nlohmann::json;

// Of `ids`, the items the user sees (a kept trash entry included): id -> the columns asked for
// after `i.id, i.trashed_at`.
std::unordered_map<std::string, Row> Visible(CallContext& c, const std::vector<std::string>& ids,
                                             std::string_view columns) {
  std::unordered_map<std::string, Row> found;
  for (Row& r : VisibleItemRows(c.tx, c.user_id(), c.now(), ids, columns)) {
    // Index 0 is the id and 1 is `trashed_at`, so the first column a caller asks for is at index
    // 2. Should an id come back twice, the first row stays.
    found.emplace(r.Text(0), std::move(r));
  }
  return found;
}

// Walks the ids as asked, not the unordered map, so the answer follows the order of the request.
// An id that is unknown or not visible is skipped without an error, so the answer can be shorter
// than the list.
Result<json> ItemsBrief(CallContext& c) {
  const auto ids = IdList(c.args, "p_ids", kMaxReadIds);
  if (!ids.ok()) return ids.status();
  const auto found = Visible(c, *ids, "i.type, i.title");
  json out = json::array();
  for (const auto& id : *ids) {
    const auto it = found.find(id);
    if (it == found.end() || !model::IsListedType(it->second.Text(2))) continue;
    out.push_back(
        {{"id", id}, {"type", it->second.Text(2)}, {"title", Nullable(it->second.Opt(3))}});
  }
  return out;
}

// Collects creators and last editors into a set, so a person is named once however many items they
// touched: two items both created by u1 and updated by u2 give two entries.
Result<json> ItemPeople(CallContext& c) {
  const auto ids = IdList(c.args, "p_ids", kMaxReadIds);
  if (!ids.ok()) return ids.status();
  std::set<std::string> people;
  for (const auto& [id, row] : Visible(c, *ids, "i.created_by, i.updated_by")) {
    // Index 2 is `created_by` and 3 is `updated_by`, following the two columns Visible puts first.
    for (const size_t column : {2, 3}) {
      if (!row.IsNull(column)) people.insert(row.Text(column));
    }
  }
  json out = json::array();
  // With nobody to look up, the query and its empty IN list are never built.
  if (people.empty()) return out;
  Params params(people.begin(), people.end());
  // A user id without a row in `users` yields no entry. The set and the ORDER BY both go by id, so
  // the answer's order does not depend on the items.
  for (const Row& r : c.tx.Query("SELECT id, display_name FROM users WHERE id IN (" +
                                     Placeholders(people.size()) + ") ORDER BY id",
                                 params)) {
    out.push_back({{"user_id", r.Text(0)},
                   {"name", Nullable(r.Opt(1))},
                   {"is_me", r.Text(0) == c.user_id()}});
  }
  return out;
}

// The relations the user sees that touch one of `ids`, both ends visible and neither in an
// expired trash entry; a private nesting only for its creator.
std::vector<model::Relation> RelationsTouching(CallContext& c,
                                               const std::vector<std::string>& ids) {
  std::vector<model::Relation> relations;
  if (ids.empty()) return relations;
  // Parameters must follow the statement: one user id for the visibility query, one for the
  // private filter, then the ids once for each IN list. Two ids therefore make 2 + 2 + 2 = 6
  // parameters.
  Params params = {c.user_id(), c.user_id()};
  for (const auto& id : ids) params.emplace_back(id);
  for (const auto& id : ids) params.emplace_back(id);
  const std::string in = Placeholders(ids.size());
  // Both ends of each relation found, without duplicates, for the second check below.
  std::set<std::string> ends;
  for (const Row& r :
       c.tx.Query("WITH v AS (" + kVisibleItemsSql +
                      ") SELECT r.from_id, r.to_id, r.kind, r.created_by FROM relations r "
                      "JOIN v a ON a.id = r.from_id JOIN v b ON b.id = r.to_id "
                      "WHERE (r.kind <> 'private_belongs_to' OR r.created_by = ?) AND "
                      "(r.from_id IN (" +
                      in + ") OR r.to_id IN (" + in + "))",
                  params)) {
    // Relation is filled by position: from, to, kind, creator. The creator may be null, hence Opt.
    relations.push_back({r.Text(0), r.Text(1), r.Text(2), r.Opt(3)});
    ends.insert(r.Text(0));
    ends.insert(r.Text(1));
  }
  // The joins above test visibility but not whether a trash entry has expired, so the ends go
  // through Visible once more. Only the keys of the map matter here; the column asked for is not
  // read.
  const auto kept = Visible(c, {ends.begin(), ends.end()}, "i.type");
  std::erase_if(relations, [&](const model::Relation& rel) {
    return !kept.contains(rel.from_id) || !kept.contains(rel.to_id);
  });
  // The query has no ORDER BY, so sorting here is what gives callers a stable order.
  std::sort(relations.begin(), relations.end(), [](const auto& a, const auto& b) {
    return std::tie(a.from_id, a.to_id, a.kind) < std::tie(b.from_id, b.to_id, b.kind);
  });
  return relations;
}

// Lists one entry for each asked end of a relation, with `dir` seen from that asked item. The
// loads go in two steps: relations first, then the type and title of all their ends in a single
// query.
Result<json> Neighbors(CallContext& c) {
  const auto ids = IdList(c.args, "p_ids", kMaxReadIds);
  if (!ids.ok()) return ids.status();
  const std::set<std::string> asked(ids->begin(), ids->end());
  const auto relations = RelationsTouching(c, *ids);
  std::set<std::string> others;
  for (const auto& rel : relations) {
    others.insert(rel.from_id);
    others.insert(rel.to_id);
  }
  const auto items = Visible(c, {others.begin(), others.end()}, "i.type, i.title");
  json out = json::array();
  const auto add = [&](const std::string& item, const std::string& neighbour,
                       const model::Relation& rel, std::string_view dir) {
    // `at` relies on the ends being present: RelationsTouching has already dropped relations with
    // an end that Visible does not return.
    const Row& n = items.at(neighbour);
    // Neighbours in the trash are counted by the card's trash links, not here.
    if (!n.IsNull(1) || !model::IsListedType(n.Text(2))) return;
    out.push_back({{"item_id", item},
                   {"neighbor_id", neighbour},
                   {"type", n.Text(2)},
                   {"kind", rel.kind},
                   {"dir", dir},
                   {"title", Nullable(n.Opt(3))}});
  };
  // The two tests are independent, so a relation between two asked items appears twice. With a and
  // b asked, a -> b gives item a, neighbour b, "out" and item b, neighbour a, "in".
  for (const auto& rel : relations) {
    if (asked.contains(rel.from_id)) add(rel.from_id, rel.to_id, rel, "out");
    if (asked.contains(rel.to_id)) add(rel.to_id, rel.from_id, rel, "in");
  }
  return out;
}

// Unlike in Neighbors, `dir` is seen from the host and not from the listed item: host -> x gives
// `item_id` x with "out". A host the user cannot see gives an empty array, not an error.
Result<json> ListMyRelations(CallContext& c) {
  const std::string host = c.String("p_host");
  if (!view::IsUuid(host)) return Status("BAD_ARG", "p_host");
  const auto ids = IdList(c.args, "p_ids", kMaxReadIds);
  if (!ids.ok()) return ids.status();
  const std::set<std::string> asked(ids->begin(), ids->end());
  json out = json::array();
  // Queries by the host alone and picks out the asked ids in memory, so a long `p_ids` does not
  // lengthen the statement.
  for (const auto& rel : RelationsTouching(c, {host})) {
    if (rel.from_id == host && asked.contains(rel.to_id)) {
      out.push_back({{"item_id", rel.to_id}, {"kind", rel.kind}, {"dir", "out"}});
    } else if (rel.to_id == host && asked.contains(rel.from_id)) {
      out.push_back({{"item_id", rel.from_id}, {"kind", rel.kind}, {"dir", "in"}});
    }
  }
  return out;
}

// A null `p_items` means the history of everything visible, whereas an empty list means no items
// and gives an empty array. The optional keeps these two apart.
Result<json> History(CallContext& c) {
  std::optional<std::vector<std::string>> items;
  if (!c.args.at("p_items").is_null()) {
    auto ids = IdList(c.args, "p_items", kMaxReadIds);
    if (!ids.ok()) return ids.status();
    items = std::move(*ids);
  }
  const json& limit_arg = c.args.at("p_limit");
  // Null stands for 200 rows; a given value must lie between 1 and kMaxHistoryRows, both included.
  const int64_t limit = limit_arg.is_null() ? 200 : limit_arg.get<int64_t>();
  if (limit < 1 || limit > kMaxHistoryRows) return Status("BAD_ARG", "p_limit");
  // Comes after the limit check, so a bad limit is reported even for an empty list, and before the
  // filter, which would otherwise get an IN without values.
  if (items && items->empty()) return json::array();

  // Parameters in the order of the statement: both visibility subqueries, the private filter,
  // the items asked for, the limit.
  Params params = {c.user_id(), c.user_id(), c.user_id()};
  std::string filter;
  // Only placeholders go into the SQL text; the ids themselves are bound. Two items give 3 + 2 + 1
  // = 6 parameters, the limit last.
  if (items) {
    filter = " AND h.item_id IN (" + Placeholders(items->size()) + ")";
    for (const auto& id : *items) params.emplace_back(id);
  }
  params.emplace_back(limit);
  // The other item's title is joined through `ov`, the visible set, so it comes back null when the
  // user cannot see that item. Left joins keep entries that have no other item or no known user.
  // The loop below reads columns by position, so a column added in the middle of this list shifts
  // the indexes there.
  const Rows rows = c.tx.Query(
      "SELECT h.item_id, i.title, i.type, h.at, h.what, h.detail, h.rel_kind, h.rel_dir, "
      "h.other_id, o.title, h.other_type, o.trashed_at, ov.id, h.level, h.who_id, "
      "w.display_name, i.trashed_at FROM item_history h "
      "JOIN (" +
          kVisibleItemsSql +
          ") v ON v.id = h.item_id JOIN items i ON i.id = h.item_id "
          "LEFT JOIN (" +
          kVisibleItemsSql +
          ") ov ON ov.id = h.other_id "
          "LEFT JOIN items o ON o.id = ov.id LEFT JOIN users w ON w.id = h.who_id "
          "WHERE (h.rel_kind IS NULL OR h.rel_kind <> 'private_belongs_to' OR h.who_id = ?)" +
          filter + " ORDER BY h.at DESC, h.pos DESC, h.id DESC LIMIT ?",
      params);
  json out = json::array();
  for (const Row& r : rows) {
    // Expired trash is dropped after LIMIT has been applied, so the answer may hold fewer rows
    // than `p_limit`.
    if (!TrashKept(r.Opt(16), c.now())) continue;
    // Column 12 is `ov.id`, null both when there is no other item and when it is not visible.
    const bool other_seen = !r.IsNull(12);
    const json detail = r.IsNull(5) ? json(nullptr) : model::ReadStoredJson(r.Text(5));
    // An item the user cannot see is never named, not even by its id.
    out.push_back({{"item_id", r.Text(0)},
                   {"item_title", Nullable(r.Opt(1))},
                   {"item_type", r.Text(2)},
                   {"at", r.Text(3)},
                   {"what", r.Text(4)},
                   {"detail", detail},
                   {"rel_kind", Nullable(r.Opt(6))},
                   {"rel_dir", Nullable(r.Opt(7))},
                   {"other_id", other_seen ? Nullable(r.Opt(8)) : json(nullptr)},
                   {"other_title", other_seen ? Nullable(r.Opt(9)) : json(nullptr)},
                   {"other_type", Nullable(r.Opt(10))},
                   {"other_trashed", other_seen && !r.IsNull(11)},
                   {"level", Nullable(r.Opt(13))},
                   {"who_id", Nullable(r.Opt(14))},
                   {"who_name", Nullable(r.Opt(15))}});
  }
  return out;
}

// Builds the card from the user's loaded data plus the item's stored body. A missing item and one
// for which BuildCard returns no card give the same NOT_FOUND.
Result<json> GetCard(CallContext& c) {
  const std::string id = c.String("p_id");
  if (!view::IsUuid(id)) return Status("BAD_ARG", "p_id");
  const auto data = LoadUserData(c.tx, c.user_id(), c.now(), {.manifest = false, .session = false});
  std::optional<model::ItemBody> body;
  // This read has no visibility condition of its own; its result is answered only if BuildCard
  // returns a card.
  if (const auto r = c.tx.QueryOne("SELECT version, body FROM items WHERE id = ?", {id})) {
    body = model::ItemBody{.version = r->Int(0), .details = ParseStoredObject(r->Opt(1))};
  }
  // Passes a pointer into the local optional, or null when the item has no row, so `body` has to
  // stay alive through the call.
  auto card = view::BuildCard(data, body ? &*body : nullptr, id, c.user_id(), c.now());
  if (!card) return Status("NOT_FOUND");
  json out = *card;
  // The Backend's form of grantees is snake case; the client maps it at the call site.
  if (card->grantees) {
    json grantees = json::array();
    for (const auto& g : *card->grantees) {
      // Starts as an array so that a grantee waiting for nobody gets [] instead of null.
      json waiting = json::array();
      for (const auto& p : g.waitingFor)
        waiting.push_back({{"id", p.id}, {"name", Nullable(p.name)}});
      grantees.push_back({{"user_id", g.userId},
                          {"display_name", Nullable(g.displayName)},
                          {"level", g.level},
                          {"state", g.state},
                          {"by_id", Nullable(g.byId)},
                          {"by_name", Nullable(g.byName)},
                          {"waiting_for", waiting}});
    }
    // Replaces whatever the card's own conversion put under this key. Without grantees, the
    // converted card is left as it is.
    out["grantees"] = grantees;
  }
  return out;
}

// The order matters: the data is loaded, the account details are filled into its session part, and
// only then is the summary made from both.
Result<json> MySession(CallContext& c) {
  const auto zone_name = c.OptString("p_tz");
  // A missing `p_tz` is read as UTC.
  const time::Zone zone = time::Zone::FindOrUtc(zone_name.value_or("UTC"));
  // Access and manifest are switched off, but the session part must stay on, because the next line
  // dereferences it.
  auto data = LoadUserData(c.tx, c.user_id(), c.now(), {.access = false, .manifest = false});
  FillSessionAccount(c, *data.session);
  return json(view::SummarizeSession(data, c.now(), zone));
}

}  // namespace

// Binds each handler to its procedure name. All are added with Need::kMember and TxMode::kRead,
// and the names in the argument specs must match the strings the handlers look up, such as
// `p_ids`.
void RegisterItemReads(ProcedureRegistry& procedures, TableRegistry& tables) {
  const auto ids_arg = [](const char* name) {
    return ArgSpec{name, ArgType::kStringList, true, 36};
  };
  procedures.Add({"items_brief", Need::kMember, TxMode::kRead, {ids_arg("p_ids")}, ItemsBrief});
  procedures.Add({"item_people", Need::kMember, TxMode::kRead, {ids_arg("p_ids")}, ItemPeople});
  procedures.Add({"neighbors", Need::kMember, TxMode::kRead, {ids_arg("p_ids")}, Neighbors});
  procedures.Add({"list_my_relations",
                  Need::kMember,
                  TxMode::kRead,
                  {{"p_host", ArgType::kString, true, 36}, ids_arg("p_ids")},
                  ListMyRelations});
  // `p_items` has false where the other id lists have true, in line with the handler's own branch
  // for null.
  procedures.Add({"history",
                  Need::kMember,
                  TxMode::kRead,
                  {{"p_items", ArgType::kStringList, false, 36}, {"p_limit", ArgType::kInteger}},
                  History});
  procedures.Add(
      {"get_card", Need::kMember, TxMode::kRead, {{"p_id", ArgType::kString, true, 36}}, GetCard});
  procedures.Add({"my_session",
                  Need::kMember,
                  TxMode::kRead,
                  {{"p_tz", ArgType::kString, false, 64}},
                  MySession});
  // `source_user_params` has to equal the number of user placeholders in `source`: one in each of
  // the two visibility subqueries and one in the creator test, so 3. A private nesting thus shows
  // up only for its creator, as in RelationsTouching.
  tables.Add({.name = "relations",
              .columns = {{"from_id"}, {"to_id"}, {"kind"}, {"created_by"}, {"created_at"}},
              .owner_column = "",
              .source = "SELECT r.from_id, r.to_id, r.kind, r.created_by, r.created_at "
                        "FROM relations r JOIN (" +
                        kVisibleItemsSql + ") a ON a.id = r.from_id JOIN (" + kVisibleItemsSql +
                        ") b ON b.id = r.to_id "
                        "WHERE r.kind <> 'private_belongs_to' OR r.created_by = ?",
              .source_user_params = 3});
}

}  // namespace korvalen::server
