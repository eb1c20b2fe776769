/*
 * Puts the same question to the Backend and to the device copy and collects where the answers
 * differ. Each operation builds its list of questions from the copy, then Sequence works through
 * them one at a time: a Backend request, the local answer computed in its callback, a comparison,
 * the next question. Rows pass through SplitAnswer and CompareRowSets, cards through
 * ComparableCard. A failed question is recorded and the run goes on. What the steps share sits in
 * shared_ptr objects held by the callbacks, because a handler can return before the answers
 * arrive.
 */
#include "consistency_check.h"

#include <algorithm>
#include <map>
#include <set>

#include "device_zone.h"
#include "korvalen/model/timestamp.h"
#include "korvalen/sync/local_readers.h"
#include "korvalen/time/instant.h"
#include "korvalen/time/zone.h"

namespace korvalen::client {
namespace {

using nlohmann::json;

// A title that is missing or not text leaves the type alone, so such a row still gets a name. Type
// "task" with title "Milk" gives "task Milk".
std::string RowName(const json& row, bool anonymous) {
  const std::string type = row.value("type", "");
  if (anonymous || !row.contains("title") || !row["title"].is_string()) return type;
  return type + " " + row["title"].get<std::string>();
}

// Rows that are not objects or have no text id are left out, and of two rows with one id the later
// wins. The size of the map therefore counts distinct ids, not rows.
std::map<std::string, json> ById(const json& rows) {
  std::map<std::string, json> out;
  if (!rows.is_array()) return out;
  for (const auto& row : rows) {
    if (row.is_object() && row.contains("id") && row["id"].is_string())
      out[row["id"].get<std::string>()] = row;
  }
  return out;
}

// Runs `step(i, next)` for i = 0..count-1, one after another, then `done`.
void Sequence(size_t count, std::function<void(size_t, std::function<void()>)> step,
              std::function<void()> done) {
  // The function captures the shared_ptr that owns it, so it stays alive between asynchronous
  // steps after Sequence has returned. A step must call `next` exactly once: without the call
  // neither the later steps nor `done` run, and a second call would run the later steps again.
  auto state = std::make_shared<std::function<void(size_t)>>();
  *state = [count, step = std::move(step), done = std::move(done), state](size_t i) {
    if (i >= count) {
      // Clearing *state destroys the running lambda together with its captures, so `done` is
      // copied to the stack first and nothing captured may be used afterwards. A count of 0 comes
      // straight here, so `done` runs even without steps.
      auto finish = done;
      *state = nullptr;  // breaks the cycle
      return finish();
    }
    step(i, [state, i] { (*state)(i + 1); });
  };
  (*state)(0);
}

// The list scenarios of the whole-list check: name and `list_my_core` arguments.
std::vector<std::pair<std::string, json>> CoreScenarios(const model::CoreSnapshot& copy,
                                                        int64_t now) {
  const time::Zone& device = DeviceZone();
  // The date is taken from the device zone's wall clock, not from UTC. At 00:30 local time on 1
  // January, with UTC still in December, the windows below are built from January.
  const time::CivilTime today = time::ToCivil(time::ZoneWallClock(device.name(), now));
  // Lists that do not show everything start 7 days before the month's first local midnight.
  const std::string window = time::FormatInstant(
      time::LocalMidnight(time::FromCivil({today.year, today.month, 1}), device) - 7 * time::kDay);
  // Keys in `extra` replace the defaults and the rest stay: with p_orphans set, p_host null,
  // p_desc true and p_via_nested false are still sent.
  auto base = [](json extra) {
    json args = {{"p_host", nullptr}, {"p_desc", true}, {"p_via_nested", false}};
    args.update(extra);
    return args;
  };
  // The last two windows are counted from today's date. In May 2024 they are 1 January to 31
  // December 2023, and 1 August 2024 onward with no end.
  std::vector<std::pair<std::string, json>> out = {
      {"главная", base({{"p_from", window}})},
      {"показать всё", base({{"p_show_all", true}})},
      {"только сироты", base({{"p_orphans", true}, {"p_from", window}})},
      {"только не сироты", base({{"p_orphans", false}, {"p_show_all", true}})},
      {"календарь",
       base({{"p_calendar", true}, {"p_types", {"event", "task", "contact"}}, {"p_from", window}})},
      {"окно: прошлый год",
       base({{"p_types", {"event"}},
             {"p_from", time::FormatDay(time::FromCivil({today.year - 1, 1, 1}))},
             {"p_to", time::FormatDay(time::FromCivil({today.year - 1, 12, 31}))}})},
      {"окно: через 3 месяца",
       base({{"p_types", {"event"}},
             {"p_from", time::FormatDay(time::FromCivil({today.year, today.month + 3, 1}))}})},
  };
  // The set gives each type one pair of scenarios however many rows it has. A copy holding just
  // events and tasks makes the 7 fixed scenarios plus 2 times 2, so 11 requests.
  std::set<std::string> types;
  for (const auto& row : copy.core) types.insert(row.type);
  for (const auto& type : types) {
    out.push_back({"раздел " + type, base({{"p_types", {type}}, {"p_from", window}})});
    out.push_back({"раздел " + type + ", всё", base({{"p_types", {type}}, {"p_show_all", true}})});
  }
  return out;
}

// The rows and held counters of a `list_my_core` answer.
std::pair<json, json> SplitAnswer(const json& rows) {
  // The id tells the two kinds of row apart. A row with a text id is an item; one without it but
  // with a type is a counter, so type "task" with details.held 3 becomes task: 3 in `held`. Rows
  // with neither are dropped.
  json items = json::array();
  json held = json::object();
  for (const auto& row : rows.is_array() ? rows : json::array()) {
    if (row.contains("id") && row["id"].is_string()) {
      items.push_back(row);
    } else if (row.contains("type") && row["type"].is_string()) {
      held[row["type"].get<std::string>()] = row.value("details", json::object()).value("held", 0);
    }
  }
  return {items, held};
}

// A neighbourhood row as the check compares it: relation fields aside, edges sorted.
json WithoutRelation(json row) {
  // The caller judges the relation by its own rule, against the edges. The row is taken by value,
  // so the caller's row keeps these fields.
  row.erase("rel_kind");
  row.erase("rel_dir");
  if (row.contains("edges") && row["edges"].is_array()) {
    std::vector<json> edges(row["edges"].begin(), row["edges"].end());
    // Edge order must not count as a difference. Dumped text orders any JSON value, and equal
    // objects dump alike because their keys are kept sorted.
    std::sort(edges.begin(), edges.end(),
              [](const json& a, const json& b) { return a.dump() < b.dump(); });
    row["edges"] = edges;
  }
  return row;
}

// The card as the check compares it.
json ComparableCard(json card) {
  // Anything but an object goes back untouched, so two null cards compare as equal.
  if (!card.is_object()) return card;
  if (card.contains("item") && card["item"].is_object()) {
    card["item"].erase("updated_at");
    card["item"].erase("updated_by");
  }
  if (card.contains("chat") && card["chat"].is_object()) card["chat"].erase("other_left");
  card.erase("details");  // compared on its own, against the stored body
  // A missing list ends up equal to an empty one. Sorting comes after `reduce`, so fields dropped
  // there cannot influence the order.
  auto sorted = [](json list, const std::function<json(const json&)>& reduce) {
    std::vector<json> rows;
    for (const auto& row : list.is_array() ? list : json::array()) rows.push_back(reduce(row));
    std::sort(rows.begin(), rows.end(),
              [](const json& a, const json& b) { return a.dump() < b.dump(); });
    return json(rows);
  };
  card["owners"] = sorted(card.value("owners", json::array()), [](const json& o) { return o; });
  // Just these four fields of a grantee are compared. Both spellings land under one name, with the
  // camel-case one preferred when both are present, so the two naming styles compare as equal.
  card["grantees"] = sorted(card.value("grantees", json::array()), [](const json& g) {
    auto field = [&](const char* snake, const char* camel) {
      return g.contains(camel) ? g[camel] : g.value(snake, json());
    };
    return json{{"user", field("user_id", "userId")},
                {"name", field("display_name", "displayName")},
                {"level", g.value("level", json())},
                {"state", g.value("state", json())}};
  });
  return card;
}

// A key missing on one side and null on the other counts as equal here, while the callers'
// whole-object comparison tells them apart, so a reported difference can carry an empty field
// list. Both arguments must be objects, since value() throws on other types.
std::vector<std::string> DifferentFields(const json& a, const json& b) {
  std::vector<std::string> fields;
  std::set<std::string> keys;
  for (const auto& [k, v] : a.items()) keys.insert(k);
  for (const auto& [k, v] : b.items()) keys.insert(k);
  for (const auto& k : keys) {
    if (a.value(k, json()) != b.value(k, json())) fields.push_back(k);
  }
  return fields;
}

}  // namespace

// The first pass walks the Backend's rows for missing and differing ones, the second looks for
// local ids the Backend did not return. With server ids 1 and 2 and local ids 2 and 3, row 1 is
// missing, row 3 is extra, and the contents of row 2 are compared.
json CompareRowSets(const json& server, const json& local, bool anonymous,
                    const std::vector<std::string>& ignored) {
  const auto theirs = ById(server);
  const auto ours = ById(local);
  json report = {{"server", theirs.size()},
                 {"local", ours.size()},
                 {"missing", json::array()},
                 {"extra", json::array()},
                 {"differ", json::array()}};
  for (const auto& [id, row] : theirs) {
    auto mine = ours.find(id);
    if (mine == ours.end()) {
      report["missing"].push_back(RowName(row, anonymous));
      continue;
    }
    json a = row;
    json b = mine->second;
    for (const auto& field : ignored) {
      a.erase(field);
      b.erase(field);
    }
    if (a != b) {
      report["differ"].push_back(
          {{"row", RowName(row, anonymous)}, {"fields", DifferentFields(a, b)}});
    }
  }
  for (const auto& [id, row] : ours) {
    if (!theirs.contains(id)) report["extra"].push_back(RowName(row, anonymous));
  }
  return report;
}

// The handlers capture `this`, so this object must live as long as `ops` can call them.
void ConsistencyCheck::Register(Operations& ops) {
  ops["check.core"] = [this](const json& args, Engine::Reply reply) {
    const bool anonymous = BoolArg(args, "anonymous", false);
    const model::CoreSnapshot* copy = d_.sync.snapshot();
    if (copy == nullptr) return reply(Status("UNAVAILABLE", "no device copy"));
    auto scenarios = std::make_shared<std::vector<std::pair<std::string, json>>>(
        CoreScenarios(*copy, d_.clock->NowMillis()));
    auto reports = std::make_shared<json>(json::array());
    Sequence(
        scenarios->size(),
        [this, scenarios, reports, anonymous](size_t i, std::function<void()> next) {
          const std::string name = (*scenarios)[i].first;
          const json query = (*scenarios)[i].second;
          d_.backend.Rpc("list_my_core", query, [=, this](Result<json> rows) {
            json report;
            // The snapshot is asked for again with each answer, because the copy can change or go
            // away while the request is under way. The pointer from the start of the operation
            // must not be used here.
            const model::CoreSnapshot* copy = d_.sync.snapshot();
            const model::Instant now(std::chrono::milliseconds(d_.clock->NowMillis()));
            Result<json> local = copy ? sync::ListLocal(*copy, query, d_.sync.user(), now)
                                      : Result<json>(Status("UNAVAILABLE", "no device copy"));
            if (!rows.ok() || !local.ok()) {
              report = {{"error", rows.ok() ? local.status().message() : rows.status().message()}};
            } else {
              // Held counters are not compared in this operation; check.host does that.
              report = CompareRowSets(SplitAnswer(*rows).first, (*local)["items"], anonymous);
            }
            report["name"] = name;
            reports->push_back(std::move(report));
            next();
          });
        },
        [reports, reply] { reply(*reports); });
  };

  ops["check.host"] = [this](const json& args, Engine::Reply reply) {
    const bool anonymous = BoolArg(args, "anonymous", false);
    const model::CoreSnapshot* copy = d_.sync.snapshot();
    if (copy == nullptr) return reply(Status("UNAVAILABLE", "no device copy"));
    struct Question {
      std::string host_name;
      std::string mode;
      json query;
    };
    auto questions = std::make_shared<std::vector<Question>>();
    // Each row is asked about as a host in two modes, and a contact in a third with p_via_nested
    // set. Ten rows, four of them contacts, give 24 requests.
    for (const auto& row : copy->core) {
      const std::string name = RowName(row, anonymous);
      auto ask = [&](const char* mode, bool all, bool nested) {
        questions->push_back({name,
                              mode,
                              {{"p_host", row.id},
                               {"p_show_all", all},
                               {"p_desc", false},
                               {"p_via_nested", nested}}});
      };
      ask("обычно", false, false);
      ask("всё", true, false);
      if (row.type == "contact") ask("связи вложенных", false, true);
    }
    auto result = std::make_shared<json>(
        json{{"checked", questions->size()}, {"rowsSeen", 0}, {"problems", json::array()}});
    Sequence(
        questions->size(),
        [this, questions, result, anonymous](size_t i, std::function<void()> next) {
          const Question q = (*questions)[i];
          d_.backend.Rpc("list_my_core", q.query, [=, this](Result<json> rows) {
            const model::CoreSnapshot* copy = d_.sync.snapshot();
            const model::Instant now(std::chrono::milliseconds(d_.clock->NowMillis()));
            Result<json> local = copy ? sync::ListLocal(*copy, q.query, d_.sync.user(), now)
                                      : Result<json>(Status("UNAVAILABLE", "no device copy"));
            json problem = {{"host", q.host_name}, {"mode", q.mode}};
            if (!rows.ok() || !local.ok()) {
              problem["error"] = rows.ok() ? local.status().message() : rows.status().message();
              (*result)["problems"].push_back(problem);
              return next();
            }
            auto [server_rows, server_held] = SplitAnswer(*rows);
            (*result)["rowsSeen"] =
                (*result)["rowsSeen"].get<int64_t>() + static_cast<int64_t>(server_rows.size());
            // A row's relation is wrong only when the local kind and direction are not among the
            // Backend's edges of that row.
            json relation = json::array();
            const auto local_by_id = ById((*local)["items"]);
            for (const auto& row : server_rows) {
              auto mine = local_by_id.find(row.value("id", ""));
              // CompareRowSets reports this row under `missing`, so it is not counted as a wrong
              // relation too.
              if (mine == local_by_id.end()) continue;
              const json want = {{"kind", mine->second.value("rel_kind", json())},
                                 {"dir", mine->second.value("rel_dir", json())}};
              // Kind and direction must match within one edge: edges a/out and b/in accept a local
              // b/in but not a/in. A Backend row without edges is reported.
              bool found = false;
              for (const auto& edge : row.value("edges", json::array())) {
                if (edge.value("kind", json()) == want["kind"] &&
                    edge.value("dir", json()) == want["dir"])
                  found = true;
              }
              if (!found) relation.push_back(RowName(row, anonymous));
            }
            json strip_server = json::array();
            json strip_local = json::array();
            for (const auto& row : server_rows) strip_server.push_back(WithoutRelation(row));
            for (const auto& row : (*local)["items"]) strip_local.push_back(WithoutRelation(row));
            json diff = CompareRowSets(strip_server, strip_local, anonymous);
            // The counters are compared as whole objects, so a type held as 0 on one side and
            // absent on the other is a difference.
            const bool held_differs = server_held != (*local)["held"];
            if (!diff["missing"].empty() || !diff["extra"].empty() || !diff["differ"].empty() ||
                !relation.empty() || held_differs) {
              problem["rows"] = diff;
              problem["relation"] = relation;
              if (held_differs)
                problem["held"] = {{"server", server_held}, {"local", (*local)["held"]}};
              (*result)["problems"].push_back(problem);
            }
            next();
          });
        },
        [result, reply] { reply(*result); });
  };

  ops["check.cards"] = [this](const json& args, Engine::Reply reply) {
    const bool anonymous = BoolArg(args, "anonymous", false);
    if (!d_.sync.active() || d_.sync.snapshot() == nullptr) {
      return reply(
          Status("UNAVAILABLE",
                 "включите «хранить копию»: эта сверка читает копию через её обычный путь"));
    }
    // Ids and names are copied up front because the snapshot can be replaced during the run.
    auto ids = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
    for (const auto& row : d_.sync.snapshot()->core)
      ids->push_back({row.id, RowName(row, anonymous)});
    auto result = std::make_shared<json>(
        json{{"cards", 0}, {"sats", 0}, {"lists", 0}, {"problems", json::array()}});
    Sequence(
        ids->size(),
        [this, ids, result](size_t i, std::function<void()> next) {
          const std::string id = (*ids)[i].first;
          const std::string name = (*ids)[i].second;
          d_.backend.Rpc("get_card", {{"p_id", id}}, [=, this](Result<json> card) {
            d_.sync.ReadBody(id, [=, this](Result<json> body) {
              const model::CoreSnapshot* copy = d_.sync.snapshot();
              if (!card.ok() || !body.ok() || copy == nullptr) {
                (*result)["problems"].push_back(
                    {{"item", name},
                     {"error", card.ok() ? body.status().message() : card.status().message()}});
                return next();
              }
              const model::Instant now(std::chrono::milliseconds(d_.clock->NowMillis()));
              const json local = sync::CardLocal(*copy, *body, id, d_.sync.user(), now);
              (*result)["cards"] = (*result)["cards"].get<int64_t>() + 1;
              const json theirs = ComparableCard(*card);
              const json ours = ComparableCard(local);
              if (theirs != ours) {
                (*result)["problems"].push_back(
                    {{"item", name}, {"card", DifferentFields(theirs, ours)}});
              }
              // The full details against the stored body; for checklists rows and version too.
              const json details = card->value("details", json::object());
              const json stored =
                  body->is_object() ? body->value("details", json::object()) : json::object();
              (*result)["sats"] = (*result)["sats"].get<int64_t>() + 1;
              if (details != stored) {
                (*result)["problems"].push_back(
                    {{"item", name}, {"details", DifferentFields(details, stored)}});
              }
              if (card->value("item", json::object()).value("type", "") == "list") {
                (*result)["lists"] = (*result)["lists"].get<int64_t>() + 1;
                const json version = card->value("item", json::object()).value("version", json());
                if (body->value("version", json()) != version) {
                  (*result)["problems"].push_back({{"item", name}, {"list", {"version"}}});
                }
              }
              next();
            });
          });
        },
        [result, reply] { reply(*result); });
  };
}

}  // namespace korvalen::client
