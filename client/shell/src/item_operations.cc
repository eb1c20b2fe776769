/*
 * Answers the shell's named item, tag and sync operations, from the device copy while
 * CopyReadable() holds and otherwise by calling Backend procedures; history and neighbour lookups
 * go to the Backend in either mode. Register binds each name to a handler, which answers by itself
 * or hands over to a method such as Body, People, Edits or Briefs. Backend answers are reshaped
 * where one reader, such as ListRowsLocal, serves both modes. Between calls the object keeps the
 * last edits, user names and briefs it has learned, plus a queue of brief requests that
 * FlushBriefs sends as one batch. Register needs items.list and items.card in `ops` beforehand,
 * because it wraps them to learn the edits.
 */
#include "item_operations.h"

#include <set>
#include <utility>

#include "korvalen/items/error_text.h"
#include "korvalen/items/history_line.h"
#include "korvalen/items/input_limits.h"
#include "korvalen/items/neighbour_counts.h"
#include "korvalen/model/timestamp.h"
#include "korvalen/sync/local_readers.h"
#include "korvalen/time/zone.h"
#include "korvalen/view/list_query.h"
#include "relation_table.h"

namespace korvalen::client {
namespace {

using nlohmann::json;

// 300,000 ms, five minutes. It also covers ids the Backend left out of its answer, so an item that
// becomes visible to the user can still read as null here until its entry expires.
constexpr int64_t kBriefKeepMillis = 5 * 60'000;
constexpr size_t kIdsPerCall = 1'000;  // the Backend's cap on id lists

// Wraps `reply` so that `map` runs on successful answers only; an error status passes through
// unchanged, and a map never has to deal with failure.
Engine::Reply Mapped(Engine::Reply reply, std::function<json(json)> map) {
  return [reply = std::move(reply), map = std::move(map)](Result<json> r) {
    if (!r.ok()) return reply(r.status());
    reply(map(std::move(*r)));
  };
}

// A direct card's details as the copy's body form.
json BodyOfCard(const json& card) {
  // A card without an "item" gives null, the same value Body uses for an item that cannot be read.
  // A missing version counts as 1 and missing details as an empty object.
  if (!card.is_object() || !card.contains("item")) return nullptr;
  return {{"version", card["item"].value("version", int64_t{1})},
          {"details", card.value("details", json::object())}};
}

}  // namespace

model::Instant ItemOperations::Now() const {
  return model::Instant(std::chrono::milliseconds(d_.clock->NowMillis()));
}

bool ItemOperations::Readable(const std::string& id) const {
  // An item created here is readable until the copy has it, whether or not it was sent.
  const sync::OpGroup* group = d_.sync.outbox().Find(id);
  return sync::ReadableLocal(*d_.sync.snapshot(), id, Now()) || (group && group->created);
}

// Gives {version, details} in both modes, with null as a successful answer for an item that is not
// there or not readable. Directly, only NOT_FOUND turns into that null; other failures reach the
// caller as errors. With the copy, readability is tested before ReadBody is called.
void ItemOperations::Body(const std::string& id, std::function<void(Result<json>)> done) {
  if (!CopyReadable()) {
    return d_.backend.Rpc("get_card", {{"p_id", id}}, [done](Result<json> card) {
      if (!card.ok()) {
        if (card.status().code() == "NOT_FOUND") return done(json());
        return done(card.status());
      }
      done(BodyOfCard(*card));
    });
  }
  if (!Readable(id)) return done(json());
  d_.sync.ReadBody(id, std::move(done));
}

// The handlers capture `this` and stay in `ops`, so this object has to live as long as they can be
// called. Bad arguments are reported by throwing BadArg out of the handler, not through `reply`.
void ItemOperations::Register(Operations& ops) {
  ops["errors.text"] = [](const json& args, Engine::Reply reply) {
    reply(items::ToJson(items::ErrorText(StringArg(args, "message"))));
  };
  ops["items.limits"] = [](const json&, Engine::Reply reply) { reply(items::InputLimits()); };
  ops["relations.rules"] = [](const json&, Engine::Reply reply) { reply(RelationTable()); };

  ops["items.markSeen"] = [this](const json& args, Engine::Reply reply) {
    const std::string id = StringArg(args, "id");
    const std::string mode = OptionalStringArg(args, "mode");
    // An absent or empty mode means "item"; any other unknown mode is refused before anything is
    // marked.
    if (!mode.empty() && mode != "item" && mode != "comments") throw BadArg{"mode"};
    const bool comments_only = mode == "comments";
    if (CopyReadable()) {
      return reply(json(
          d_.sync.MarkSeen(id, comments_only ? sync::SeenMode::kComments : sync::SeenMode::kItem)));
    }
    // The two modes differ in p_seen_version alone: 0 for comments only, null for the whole item.
    const json call = {{"p_item", id},
                       {"p_seen_version", comments_only ? json(0) : json()},
                       {"p_seen_comment_version", nullptr},
                       {"p_seen_at", nullptr},
                       {"p_seen_comment_at", nullptr}};
    // Any successful answer other than a literal false, null included, counts as marked.
    d_.backend.Rpc("mark_item_seen", call,
                   Mapped(reply, [](json answer) { return json(answer != json(false)); }));
  };

  ops["items.details"] = [this](const json& args, Engine::Reply reply) {
    const std::vector<std::string> columns = StringListArg(args, "columns");
    Body(StringArg(args, "id"),
         Mapped(reply, [columns](json body) { return sync::DetailsLocal(body, columns); }));
  };
  ops["items.rows"] = [this](const json& args, Engine::Reply reply) {
    const std::string id = StringArg(args, "id");
    if (CopyReadable()) {
      return Body(id, Mapped(reply, [](json body) { return sync::ListRowsLocal(body); }));
    }
    d_.backend.Rpc("get_list", {{"p_id", id}}, [reply](Result<json> list) {
      // An item the Backend does not find, or an answer that is not an object, gives null rows
      // rather than an error, matching what the copy gives for an unreadable item.
      if (!list.ok() && list.status().code() != "NOT_FOUND") return reply(list.status());
      if (!list.ok() || !list->is_object()) return reply(json());
      const json version = list->value("version", json());
      // Rebuilds the copy's body form around the rows so that ListRowsLocal handles both modes. A
      // version that is missing or not an integer becomes 1.
      reply(sync::ListRowsLocal({{"version", version.is_number_integer() ? version : json(1)},
                                 {"details", {{"rows", list->value("rows", json())}}}}));
    });
  };

  ops["items.thread"] = [this](const json& args, Engine::Reply reply) {
    const std::string id = StringArg(args, "id");
    if (!CopyReadable()) {
      return d_.backend.Rpc("sync_messages", {{"p_anchors", {id}}}, Mapped(reply, [](json rows) {
                              json out = json::array();
                              // Each row loses its anchor_id, since a thread is asked for by one
                              // id. An answer that is not an array gives an empty thread.
                              for (auto& row : rows.is_array() ? rows : json::array()) {
                                if (row.is_object()) row.erase("anchor_id");
                                out.push_back(std::move(row));
                              }
                              return out;
                            }));
    }
    // Recorded before the readability test, so a request that ends in null for an unreadable item
    // is recorded as well.
    d_.sync.tracker().RecordRead("msg:" + id);
    if (!Readable(id)) return reply(json());
    d_.vaults.Shared(d_.sync.user(), [this, id, reply](Result<vault::VaultService::VaultPtr> v) {
      if (!v.ok()) return reply(v.status());
      // The vault read goes through Offload, and the task holds its own copy of the vault pointer
      // and id because this handler has returned by then.
      d_.loop.Offload<Result<std::optional<json>>>(
          [vault = *v, id] { return vault->GetMessages(id); },
          [this, id, reply](Result<std::optional<json>> stored) {
            if (!stored.ok()) return reply(stored.status());
            // The outbox is looked up when the stored messages arrive, not when the request came,
            // so messages queued in between are taken into account. Nothing stored is passed on as
            // null.
            reply(sync::ThreadLocal(*stored ? **stored : json(), d_.sync.outbox(), id));
          });
    });
  };

  ops["items.session"] = [this](const json& args, Engine::Reply reply) {
    std::string zone = OptionalStringArg(args, "tz");
    if (zone.empty()) zone = time::DeviceZone();
    // Being readable is not enough: a copy without a session still sends the question to the
    // Backend.
    if (CopyReadable() && d_.sync.snapshot()->session) {
      std::shared_ptr<const model::CoreSnapshot> merged = d_.sync.ReadSnapshot("");
      return reply(sync::SessionLocal(*merged, Now(), time::Zone::FindOrUtc(zone)));
    }
    d_.backend.Rpc("my_session", {{"p_tz", zone}}, reply);
  };

  ops["items.people"] = [this](const json& args, Engine::Reply reply) {
    People(StringListArg(args, "ids"), std::move(reply));
  };
  ops["items.edits"] = [this](const json& args, Engine::Reply reply) {
    Edits(StringListArg(args, "ids"), std::move(reply));
  };
  // Listings and cards of the Backend feed the last edits the direct mode shows.
  for (const char* op : {"items.list", "items.card"}) {
    auto inner = ops[op];
    if (!inner) continue;
    // Replaces the operation with one that calls the earlier handler and passes its answer on
    // unchanged. The edits are noted before `reply` runs, so a caller that asks items.edits from
    // its reply already finds them. With a readable copy nothing is noted, because Edits then
    // reads the copy.
    ops[op] = [this, inner](const json& args, Engine::Reply reply) {
      inner(args, [this, reply](Result<json> r) {
        if (r.ok() && !CopyReadable()) {
          if (r->contains("items")) FeedEdits((*r)["items"]);
          if (r->contains("item")) FeedEdits(json::array({(*r)["item"]}));
        }
        reply(std::move(r));
      });
    };
  }
  ops["items.briefs"] = [this](const json& args, Engine::Reply reply) {
    Briefs(StringListArg(args, "ids"), std::move(reply));
  };

  ops["items.history"] = [this](const json& args, Engine::Reply reply) {
    json items = nullptr;
    // Missing and null both send null as p_items; a list, even an empty one, is sent as given.
    if (args.contains("items") && !args["items"].is_null()) items = StringListArg(args, "items");
    int64_t limit = 200;
    if (args.contains("limit") && !args["limit"].is_null()) {
      // Only an integer is accepted: 50 passes, while 50.0 or "50" is refused. Missing or null
      // keeps the default of 200.
      if (!args["limit"].is_number_integer()) throw BadArg{"limit"};
      limit = args["limit"].get<int64_t>();
    }
    d_.backend.Rpc("history", {{"p_items", items}, {"p_limit", limit}},
                   Mapped(reply, [](json rows) {
                     json out = json::array();
                     for (auto& row : rows.is_array() ? rows : json::array())
                       out.push_back(items::WithHistoryLine(std::move(row)));
                     return out;
                   }));
  };

  ops["items.neighbourCounts"] = [this](const json& args, Engine::Reply reply) {
    d_.backend.Rpc("neighbors", {{"p_ids", StringListArg(args, "ids")}},
                   Mapped(reply, [](json rows) { return items::NeighbourCounts(rows); }));
  };
  ops["items.neighbours"] = [this](const json& args, Engine::Reply reply) {
    const std::string id = StringArg(args, "id");
    d_.backend.Rpc("neighbors", {{"p_ids", {id}}},
                   Mapped(reply, [id](json rows) { return items::NeighbourList(rows, id); }));
  };

  ops["tags.findOrCreate"] = [this](const json& args, Engine::Reply reply) {
    // A colour may be missing, null or a string, and the first two both reach FindOrCreateTag as
    // null. Other types are refused before any tag is looked up or created.
    if (args.contains("color") && !args["color"].is_null() && !args["color"].is_string())
      throw BadArg{"color"};
    FindOrCreateTag(StringArg(args, "name"), args.value("color", json()), std::move(reply));
  };

  ops["sync.environment"] = [this](const json& args, Engine::Reply reply) {
    sync::RefreshTriggers& triggers = d_.sync.triggers();
    // Only the fields present in the call are changed; an absent one leaves its trigger as it was
    // instead of resetting it to true.
    if (args.contains("focused")) triggers.SetFocused(BoolArg(args, "focused", true));
    if (args.contains("visible")) triggers.SetVisible(BoolArg(args, "visible", true));
    if (args.contains("online")) triggers.SetOnline(BoolArg(args, "online", true));
    reply(json());
  };
  ops["sync.requestRefresh"] = [this](const json&, Engine::Reply reply) {
    d_.sync.RequestRefresh();
    reply(json());
  };
}

void ItemOperations::People(std::vector<std::string> ids, Engine::Reply reply) {
  // The procedure takes item ids, whereas `unnamed` below holds user ids.
  if (!CopyReadable()) return d_.backend.Rpc("item_people", {{"p_ids", ids}}, reply);
  std::set<std::string> unnamed;
  std::shared_ptr<const model::CoreSnapshot> merged = d_.sync.ReadSnapshot("");
  json rows = sync::PeopleLocal(*merged, ids, d_.sync.user(), unnamed);
  if (unnamed.empty()) return reply(rows);
  d_.backend.Rpc("item_people", {{"p_ids", ids}},
                 [rows, unnamed, reply](Result<json> asked) mutable {
                   // Offline the names the copy has are still worth showing.
                   if (asked.ok() && asked->is_array()) {
                     for (const auto& row : *asked) {
                       // The Backend answers for all the items asked about, so only users the copy
                       // could not name are added; rows for the others would repeat people already
                       // in the list.
                       if (row.is_object() && unnamed.contains(row.value("user_id", "")))
                         rows.push_back(row);
                     }
                   }
                   reply(rows);
                 });
}

void ItemOperations::FeedEdits(const json& rows) {
  for (const auto& row : rows.is_array() ? rows : json::array()) {
    if (!row.is_object() || !row.contains("id") || !row["id"].is_string()) continue;
    const int64_t version = row.value("version", int64_t{0});
    LastEdit& edit = edits_[row["id"].get<std::string>()];
    // With version 5 kept, a row of version 4 is ignored, while another row of version 5 replaces
    // the entry. A row without a version counts as 0.
    if (edit.version > version) continue;  // an older answer arriving late
    const auto text = [&](const char* name) {
      return row.contains(name) && row[name].is_string() ? row[name].get<std::string>() : "";
    };
    const std::string updated_by = text("updated_by");
    if (updated_by != edit.updated_by) names_.erase(updated_by);  // a new editor: ask again
    // An item without an updated_at takes its creation time as the time of the last edit.
    edit = {text("updated_at").empty() ? text("created_at") : text("updated_at"), version,
            text("created_by"), updated_by};
  }
}

// Works in two steps: it collects the last edit of each id, from the copy or from what FeedEdits
// kept, then fills in the user names, asking the Backend only if some are missing. Ids with no
// known edit are left out of the answer.
void ItemOperations::Edits(std::vector<std::string> ids, Engine::Reply reply) {
  std::map<std::string, LastEdit> found;
  if (CopyReadable()) {
    std::shared_ptr<const model::CoreSnapshot> merged = d_.sync.ReadSnapshot("");
    const std::set<std::string> wanted(ids.begin(), ids.end());
    auto take = [&](const model::ItemRow& row) {
      if (!wanted.contains(row.id)) return;
      found[row.id] = {row.updated_at.empty() ? row.created_at : row.updated_at, row.version,
                       row.created_by.value_or(""), row.updated_by.value_or("")};
    };
    for (const auto& row : merged->core) take(row);
    // Items in the trash are kept apart from `core`, so without this pass their edits would be
    // missing from the answer.
    if (merged->trashCore) {
      for (const auto& row : *merged->trashCore) take(row);
    }
    // Names found in the copy's access rows go into names_, which saves asking the Backend for
    // them below.
    for (const auto& access : merged->access) {
      if (access.name) names_[access.user_id] = *access.name;
    }
  } else {
    for (const auto& id : ids) {
      if (auto it = edits_.find(id); it != edits_.end()) found[id] = it->second;
    }
  }
  std::vector<std::string> unnamed_items;
  // Collects item ids, not user ids, since that is what item_people takes. One unnamed creator or
  // editor is enough to ask about the item; an empty user id is not.
  for (const auto& [id, edit] : found) {
    if ((!edit.created_by.empty() && !names_.contains(edit.created_by)) ||
        (!edit.updated_by.empty() && !names_.contains(edit.updated_by)))
      unnamed_items.push_back(id);
  }
  // Holds its own copy of `found` because it may run after this method has returned, but reads
  // names_ when it runs, so names that have just arrived are included.
  auto answer = [this, found, reply] {
    const std::string me = d_.user_id();
    json out = json::object();
    for (const auto& [id, edit] : found) {
      const auto name = [&](const std::string& user) {
        auto it = names_.find(user);
        return it != names_.end() ? json(it->second) : json();
      };
      out[id] = {{"at", edit.at},
                 {"version", edit.version},
                 {"byName", name(edit.updated_by)},
                 {"creator",
                  {{"userId", edit.created_by},
                   {"name", name(edit.created_by)},
                   {"isMe", !me.empty() && edit.created_by == me}}}};
    }
    reply(out);
  };
  if (unnamed_items.empty()) return answer();
  d_.backend.Rpc("item_people", {{"p_ids", unnamed_items}}, [this, answer](Result<json> rows) {
    if (rows.ok() && rows->is_array()) {
      for (const auto& row : *rows) {
        if (row.is_object() && row.contains("name") && row["name"].is_string())
          names_[row.value("user_id", "")] = row["name"].get<std::string>();
      }
    }
    answer();  // unknown names stay null: the rows still show the times
  });
}

// Fills one answer slot per id, in the order asked, from the copy first, then from unexpired
// cached briefs, and queues the rest for FlushBriefs. The caller gets a single reply once all its
// slots are settled.
void ItemOperations::Briefs(std::vector<std::string> ids, Engine::Reply reply) {
  const int64_t now = d_.clock->NowMillis();
  BriefWaiter waiter{.ids = std::move(ids), .reply = std::move(reply)};
  waiter.answers = CopyReadable() ? sync::BriefsLocal(*d_.sync.ReadSnapshot(""), waiter.ids)
                                  : json(waiter.ids.size(), nullptr);
  for (size_t i = 0; i < waiter.ids.size(); ++i) {
    const std::string& id = waiter.ids[i];
    if (!waiter.answers[i].is_null() || !view::IsUuid(id)) continue;  // no one to ask about these
    auto cached = briefs_.find(id);
    if (cached != briefs_.end() && cached->second.expires > now) {
      // The cached value may itself be null, which means the Backend was asked recently and left
      // the id out; it is not asked again until the entry expires.
      waiter.answers[i] = cached->second.value;
      continue;
    }
    brief_queue_.push_back(id);
    // Positions are kept rather than ids, so an id listed twice has both slots filled although
    // FlushBriefs asks for it once.
    waiter.asked.push_back(i);
  }
  const bool missing = !waiter.asked.empty();
  brief_waiters_.push_back(std::move(waiter));
  if (!missing) {
    // Everything is known: answer after the batch of this turn like the others, in order.
    if (brief_flush_posted_) return;
    // No flush is pending, so this waiter is the only one in the list and can be answered at once.
    return AnswerBriefWaiters(std::exchange(brief_waiters_, {}), {});
  }
  if (brief_flush_posted_) return;
  // Set before posting, so later calls in the same turn only add to the queue and the waiters.
  brief_flush_posted_ = true;
  // Every request of this turn of the loop goes out in one call.
  d_.loop.Post([this] { FlushBriefs(); });
}

void ItemOperations::FlushBriefs() {
  // Cleared first, and the queue and waiters are moved out below, so requests arriving while the
  // calls are under way start a new batch.
  brief_flush_posted_ = false;
  std::vector<std::string> ids;
  std::set<std::string> unique;
  for (auto& id : std::exchange(brief_queue_, {})) {
    if (unique.insert(id).second) ids.push_back(std::move(id));
  }
  auto waiters = std::make_shared<std::vector<BriefWaiter>>(std::exchange(brief_waiters_, {}));
  auto unknown = std::make_shared<std::set<std::string>>();
  // The number of calls, rounded up: 2,500 ids give (2500 + 999) / 1000 = 3, starting at 0, 1000
  // and 2000. A flush is posted only after an id was queued, so there is at least one call to
  // bring the count down to zero.
  auto remaining = std::make_shared<size_t>((ids.size() + kIdsPerCall - 1) / kIdsPerCall);
  for (size_t from = 0; from < ids.size(); from += kIdsPerCall) {
    std::vector<std::string> chunk(ids.begin() + from,
                                   ids.begin() + std::min(ids.size(), from + kIdsPerCall));
    d_.backend.Rpc("items_brief", {{"p_ids", chunk}},
                   [this, chunk, waiters, unknown, remaining](Result<json> rows) {
                     if (rows.ok() && rows->is_array()) {
                       std::map<std::string, json> found;
                       for (const auto& row : *rows) {
                         if (row.is_object()) found[row.value("id", "")] = row;
                       }
                       // Only an answer that leaves an id out says the user cannot see it.
                       const int64_t expires = d_.clock->NowMillis() + kBriefKeepMillis;
                       for (const auto& id : chunk) {
                         auto it = found.find(id);
                         briefs_[id] = {it != found.end() ? it->second : json(), expires};
                       }
                     } else {
                       // Offline or refused: nothing is known, so the next request asks again.
                       unknown->insert(chunk.begin(), chunk.end());
                     }
                     // Failed calls count down too, so the waiters are answered after the last
                     // call whatever its outcome. They all wait for the whole batch, even if their
                     // own ids were in an earlier chunk.
                     if (--*remaining == 0) AnswerBriefWaiters(std::move(*waiters), *unknown);
                   });
  }
}

void ItemOperations::AnswerBriefWaiters(std::vector<BriefWaiter> waiters,
                                        const std::set<std::string>& unknown) {
  for (auto& waiter : waiters) {
    for (size_t i : waiter.asked) {
      const std::string& id = waiter.ids[i];
      auto it = briefs_.find(id);
      // `unknown` is tested first so that an expired brief still in the cache is not handed out
      // after a failed call. The caller can thus tell {"unknown": true}, nothing learned, from
      // null, no brief to be had.
      waiter.answers[i] = unknown.contains(id) ? json{{"unknown", true}}
                          : it != briefs_.end() ? it->second.value
                                                : json();
    }
    waiter.reply(std::move(waiter.answers));
  }
}

void ItemOperations::FindOrCreateTag(const std::string& name, const json& color,
                                     Engine::Reply reply) {
  // Names are compared in normal form, but a new tag is created with the name as it was given. A
  // name whose normal form is empty is refused.
  const std::string wanted = sync::NormalTagName(name);
  if (wanted.empty()) return reply(Status("BAD_ARG", "name"));
  auto create = [this, name, color, reply] {
    // Creation goes through the sync router, unlike the direct Backend call used for the search
    // below.
    d_.sync.router().Call("create_tag", {{"p_name", name}, {"p_color", color}},
                          Mapped(reply, [](json id) {
                            return json{{"id", id}, {"created", true}};
                          }));
  };
  // Serves both modes, taking the first visible tag whose normal name equals the wanted one.
  // Hidden tags are passed over, so a hidden namesake does not prevent a new tag; null means no
  // match.
  auto match = [wanted](const json& rows) -> json {
    for (const auto& row : rows) {
      if (row.value("type", "") == "tag" && !row.value("hidden", false) && row.contains("title") &&
          row["title"].is_string() &&
          sync::NormalTagName(row["title"].get<std::string>()) == wanted) {
        return row["id"];
      }
    }
    return nullptr;
  };
  if (CopyReadable()) {
    std::shared_ptr<const model::CoreSnapshot> merged = d_.sync.ReadSnapshot("");
    json rows = json::array();
    for (const auto& row : merged->core) {
      if (row.type == "tag") rows.push_back(row);
    }
    if (json id = match(rows); !id.is_null()) return reply(json{{"id", id}, {"created", false}});
    return create();
  }
  d_.backend.Rpc("list_my_core", {{"p_types", {"tag"}}, {"p_show_all", false}},
                 [match, create, reply](Result<json> rows) {
                   // A failed search ends here: creating a tag without knowing the existing ones
                   // could make a duplicate.
                   if (!rows.ok()) return reply(rows.status());
                   if (json id = match(*rows); !id.is_null())
                     return reply(json{{"id", id}, {"created", false}});
                   create();
                 });
}

}  // namespace korvalen::client
