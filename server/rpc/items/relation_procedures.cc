// link, unlink, nesting_kin, link_state: relations between items, made only when the pair rule
// and the user's rights allow, never closing a loop of nesting.
#include <algorithm>

#include "items/item_call.h"
#include "items/item_procedures.h"
#include "korvalen/model/relation_rules.h"

namespace korvalen::server {
namespace {

using model::AccessLevel;
using nlohmann::json;
namespace rk = model::relation_kind;

// The kinds users link themselves; the others are made by the server.
bool UserLinkable(std::string_view kind) {
  return kind == rk::kBelongsTo || kind == rk::kPrivateBelongsTo || kind == rk::kConnectedTo ||
         kind == rk::kLocatedAt || kind == rk::kAttending || kind == rk::kTagged;
}

bool IsNesting(std::string_view kind) {
  return kind == rk::kBelongsTo || kind == rk::kPrivateBelongsTo || kind == rk::kAnchoredTo;
}

constexpr const char* kNestingKinds = "('belongs_to', 'private_belongs_to', 'anchored_to')";

// The pair rule allows `kind` stored from `from` to `to` when attaching either end to the other
// gives that kind in that direction.
bool PairAllows(std::string_view from_type, std::string_view to_type, std::string_view kind) {
  if (const auto p = model::PairRelation(from_type, to_type); p && p->kind == kind && p->a_is_from)
    return true;
  const auto q = model::PairRelation(to_type, from_type);
  return q && q->kind == kind && !q->a_is_from;
}

// Nesting needs edit rights on the container (`to`); every other kind on at least one end.
bool RightsAllow(std::string_view kind, AccessLevel from, AccessLevel to) {
  if (IsNesting(kind)) return model::CanEdit(to);
  return model::CanEdit(from) || model::CanEdit(to);
}

// Ids of every item `start` is nested in, directly or further up (start included).
std::string UpSql() {
  return std::string(
             "WITH RECURSIVE up(id) AS (SELECT CAST(? AS TEXT) UNION SELECT r.to_id FROM "
             "relations r JOIN up ON r.from_id = up.id WHERE r.kind IN ") +
         kNestingKinds + ") ";
}
// Ids of every item nested in `start`, directly or further down (start included).
std::string DownSql() {
  return std::string(
             "WITH RECURSIVE down(id) AS (SELECT CAST(? AS TEXT) UNION SELECT r.from_id FROM "
             "relations r JOIN down ON r.to_id = down.id WHERE r.kind IN ") +
         kNestingKinds + ") ";
}

// Nesting `member` into `container` would close a loop: the container is the member or is
// already nested in it.
bool WouldLoop(Tx& tx, std::string_view member, std::string_view container) {
  return tx.QueryOne(UpSql() + "SELECT 1 FROM up WHERE id = ?", {container, member}).has_value();
}

struct LinkArgs {
  VisibleItem from, to;
  std::string kind;
};

// Both ends visible (and, unless allowed otherwise, not in the trash).
Result<LinkArgs> LoadLinkArgs(CallContext& c, bool allow_trashed) {
  auto from_id = IdArg(c, "p_from");
  if (!from_id.ok()) return from_id.status();
  auto to_id = IdArg(c, "p_to");
  if (!to_id.ok()) return to_id.status();
  if (*from_id == *to_id) return Status("BAD_ARG", "p_to");
  const std::string kind = c.String("p_kind");
  // Rows are locked in id order, so two calls linking the same pair never wait on each other.
  std::optional<VisibleItem> from, to;
  if (*from_id < *to_id) from = LoadVisibleItem(c.tx, c.user_id(), *from_id, true);
  to = LoadVisibleItem(c.tx, c.user_id(), *to_id, true);
  if (*from_id > *to_id) from = LoadVisibleItem(c.tx, c.user_id(), *from_id, true);
  if (!from || !to) return Status("NOT_FOUND");
  for (const VisibleItem* v : {&*from, &*to}) {
    if (Status s = RefuseExternal(v->item); !s.ok()) return s;
  }
  if (!allow_trashed && (from->item.trashed() || to->item.trashed())) return Status("TRASHED");
  return LinkArgs{std::move(*from), std::move(*to), kind};
}

void RecordLinkHistory(CallContext& c, const LinkArgs& a, const char* what) {
  HistoryWriter h(c);
  h.Add({.item_id = a.from.item.id,
         .what = what,
         .rel_kind = a.kind,
         .rel_dir = "out",
         .other_id = a.to.item.id,
         .other_type = a.to.item.type});
  h.Add({.item_id = a.to.item.id,
         .what = what,
         .rel_kind = a.kind,
         .rel_dir = "in",
         .other_id = a.from.item.id,
         .other_type = a.from.item.type});
}

void NotifyBothEnds(CallContext& c, const LinkArgs& a) {
  ItemNotices n;
  for (const VisibleItem* v : {&a.from, &a.to}) {
    n.Before(c.tx, v->item);
    n.After(c.tx, v->item.id, &v->item);
  }
  n.Publish(c);
}

Result<json> Link(CallContext& c) {
  if (!UserLinkable(c.String("p_kind"))) return Status("BAD_ARG", "p_kind");
  auto a = LoadLinkArgs(c, /*allow_trashed=*/false);
  if (!a.ok()) return a.status();
  if (!PairAllows(a->from.item.type, a->to.item.type, a->kind)) return Status("BAD_ARG", "p_kind");
  if (!RightsAllow(a->kind, a->from.level, a->to.level)) return Status("FORBIDDEN");
  if (c.tx.QueryOne("SELECT 1 FROM relations WHERE from_id = ? AND to_id = ? AND kind = ?",
                    {a->from.item.id, a->to.item.id, a->kind})) {
    return json(nullptr);  // already there: a repeat
  }
  if (IsNesting(a->kind) && WouldLoop(c.tx, a->from.item.id, a->to.item.id)) {
    return Status("BAD_ARG", "cycle");
  }
  c.tx.Exec(
      "INSERT INTO relations (from_id, to_id, kind, created_by, created_at) VALUES (?, ?, ?, ?, "
      "?)",
      {a->from.item.id, a->to.item.id, a->kind, c.user_id(), ActionTime(c)});
  RecordLinkHistory(c, *a, "linked");
  // Linking an item files it: it leaves the user's "To sort out" list.
  for (const VisibleItem* v : {&a->from, &a->to}) {
    const auto entries = c.tx.Query(
        "SELECT id FROM inbox_entries WHERE user_id = ? AND item_id = ? AND trashed_at IS NULL",
        {c.user_id(), v->item.id});
    for (const Row& r : entries) {
      c.tx.Exec("DELETE FROM inbox_entries WHERE id = ?", {r.Text(0)});
      c.Publish({c.user_id()}, "inbox", {{"id", r.Text(0)}, {"trashed_at", ActionTime(c)}});
    }
  }
  NotifyBothEnds(c, *a);
  return json(nullptr);
}

Result<json> Unlink(CallContext& c) {
  if (!model::CanUnlink(c.String("p_kind"))) return Status("BAD_ARG", "p_kind");
  // An owner may cut a link to an item in the trash without restoring it first.
  auto a = LoadLinkArgs(c, /*allow_trashed=*/true);
  if (!a.ok()) return a.status();
  if (!RightsAllow(a->kind, a->from.level, a->to.level)) return Status("FORBIDDEN");
  const int64_t removed =
      c.tx.Exec("DELETE FROM relations WHERE from_id = ? AND to_id = ? AND kind = ?",
                {a->from.item.id, a->to.item.id, a->kind});
  if (removed == 0) return json(nullptr);  // already gone: a repeat
  RecordLinkHistory(c, *a, "unlinked");
  NotifyBothEnds(c, *a);
  return json(nullptr);
}

// Of the items a walk reaches (`cte` of with_sql, started at `start`), those the user sees,
// without `start` itself, sorted.
json VisibleIds(CallContext& c, const std::string& with_sql, const char* cte,
                const std::string& start) {
  json ids = json::array();
  const std::string sql = with_sql + "SELECT k.id FROM " + cte +
                          " k JOIN items i ON i.id = k.id JOIN (" + std::string(kUserLevelsSql) +
                          ") lv ON lv.item_id = k.id WHERE k.id <> ? AND (i.trashed_at IS NULL OR "
                          "(lv.level = 4 AND i.trashed_at > ?)) ORDER BY k.id";
  for (const Row& r : c.tx.Query(sql, {start, c.user_id(), start, TrashCutoff(c.now())})) {
    ids.push_back(r.Text(0));
  }
  return ids;
}

Result<json> NestingKin(CallContext& c) {
  auto id = IdArg(c, "p_item");
  if (!id.ok()) return id.status();
  if (!LoadVisibleItem(c.tx, c.user_id(), *id)) return Status("NOT_FOUND");
  return json{{"anc", VisibleIds(c, UpSql(), "up", *id)},
              {"desc", VisibleIds(c, DownSql(), "down", *id)}};
}

Result<json> LinkState(CallContext& c) {
  auto a = IdArg(c, "p_a");
  if (!a.ok()) return a.status();
  auto b = IdArg(c, "p_b");
  if (!b.ok()) return b.status();
  if (!LoadVisibleItem(c.tx, c.user_id(), *a) || !LoadVisibleItem(c.tx, c.user_id(), *b)) {
    return Status("NOT_FOUND");
  }
  json edges = json::array();
  // Another user's private nesting is theirs alone.
  for (const Row& r : c.tx.Query(
           "SELECT kind, from_id, to_id FROM relations WHERE ((from_id = ? AND to_id = ?) OR "
           "(from_id = ? AND to_id = ?)) AND (kind <> 'private_belongs_to' OR created_by = ?) "
           "ORDER BY from_id, kind",
           {*a, *b, *b, *a, c.user_id()})) {
    edges.push_back({{"kind", r.Text(0)}, {"from", r.Text(1)}, {"to", r.Text(2)}});
  }
  return json{{"edges", std::move(edges)},
              {"cycle_ab", WouldLoop(c.tx, *a, *b)},
              {"cycle_ba", WouldLoop(c.tx, *b, *a)}};
}

}  // namespace

void RegisterRelationProcedures(ProcedureRegistry& procedures) {
  const std::vector<ArgSpec> link_args = {{"p_from", ArgType::kString, true, 36},
                                          {"p_to", ArgType::kString, true, 36},
                                          {"p_kind", ArgType::kString, true, 64}};
  procedures.Add({"link", Need::kMember, TxMode::kWrite, link_args, Link});
  procedures.Add({"unlink", Need::kMember, TxMode::kWrite, link_args, Unlink});
  procedures.Add({"nesting_kin",
                  Need::kMember,
                  TxMode::kRead,
                  {{"p_item", ArgType::kString, true, 36}},
                  NestingKin});
  procedures.Add({"link_state",
                  Need::kMember,
                  TxMode::kRead,
                  {{"p_a", ArgType::kString, true, 36}, {"p_b", ArgType::kString, true, 36}},
                  LinkState});
}

}  // namespace korvalen::server
