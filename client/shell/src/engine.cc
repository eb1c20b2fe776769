/*
 * Runs the engine behind Engine::Call: each call is posted to the event loop, Dispatch finds its
 * handler in `ops`, and the handler replies at once or from a later callback. Impl's constructor
 * connects the services, fills `ops`, turns notifications into events through Emit, and posts the
 * start of preferences and session last. Session changes go through FollowSession, which makes the
 * device copy, the realtime channel and the collected export follow the user. Lists, cards and
 * events come from the merged copy while sync is active, else from the Backend. Listeners have
 * their own mutex because Subscribe runs on the caller's thread.
 */
#include "korvalen/client/engine.h"

#include <unistd.h>

#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <set>

#include "consistency_check.h"
#include "device_zone.h"
#include "event_operations.h"
#include "item_operations.h"
#include "korvalen/client/health_ping.h"
#include "korvalen/client/realtime.h"
#include "korvalen/client/session.h"
#include "korvalen/export/export_service.h"
#include "korvalen/items/error_text.h"
#include "korvalen/model/json_parse.h"
#include "korvalen/model/listing.h"
#include "korvalen/platform/curl_transport.h"
#include "korvalen/prefs/pref_store.h"
#include "korvalen/runtime/event_loop.h"
#include "korvalen/storage/local_store.h"
#include "korvalen/sync/local_readers.h"
#include "korvalen/sync/resolvers.h"
#include "korvalen/sync/sync_service.h"
#include "korvalen/tasks/task_listing.h"
#include "korvalen/time/event_rules.h"
#include "korvalen/vault/vault_service.h"
#include "korvalen/view/list_evaluation.h"
#include "list_order.h"
#include "operation_args.h"
#include "task_operations.h"

namespace korvalen::client {

using nlohmann::json;

// An XDG_DATA_HOME that is set but empty counts as unset. With HOME=/home/u and no XDG_DATA_HOME
// the result is /home/u/.local/share/com.korvalen.mac; without HOME the path is relative to the
// working directory.
std::filesystem::path DefaultDataFolder() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  if (data_home != nullptr && *data_home != '\0') {
    base = data_home;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home != nullptr ? home : ".") / ".local" / "share";
  }
  return base / "com.korvalen.mac";
}

namespace {

// Transports, clock and random source passed in by the caller are kept, and just the absent ones
// are created. Both default transports get the same CA file.
EngineOptions WithDefaults(EngineOptions options) {
  const std::string& ca_file = options.backend.ca_file;
  if (!options.http) {
    options.http = std::make_shared<platform::CurlTransport>(
        platform::CurlTransportOptions{.ca_file = ca_file});
  }
  if (!options.websockets) {
    options.websockets = platform::MakeBeastWebSocketTransport({.ca_file = ca_file});
  }
  if (!options.clock) options.clock = std::make_shared<platform::SystemClock>();
  if (!options.random) options.random = std::make_shared<platform::SystemRandom>();
  std::error_code ignored;
  // Impl initialises `options` with this function before its other members, so the folder is
  // created before the local store and the vault service receive paths inside it. A failure to
  // create it is not reported here.
  std::filesystem::create_directories(options.data_folder, ignored);
  return options;
}

// The local-storage keys the page may read and write itself; the session, the status cache,
// the preference sets and the device bookkeeping stay with the engine.
bool PageKey(const std::string& key) {
  // The key navState.v1 is not in this set: the storage operations accept it separately and keep
  // it in another store.
  static const std::set<std::string> kKeys = {
      "i18n.pre",      "map.lastView",     "map.guessedCity",
      "offline.files", "offline.filesAny", "offline.filesLimitGb",
  };
  return kKeys.contains(key) || key.starts_with("route.");
}

}  // namespace

// Holds the services and the operation table. Handlers and service callbacks capture a raw `this`,
// so the loop has to be stopped before an Impl is destroyed, which Engine's destructor does.
struct Engine::Impl {
  using Handler = std::function<void(const json& args, Reply reply)>;

  explicit Impl(EngineOptions o)
      : options(WithDefaults(std::move(o))),
        instance_id(platform::NewUuid(*options.random)),
        loop(options.workers),
        local(options.data_folder / "local-storage.json", &loop),
        backend(loop, options.http, options.clock, options.backend, instance_id),
        health(loop, backend, options.health_ping_period),
        vaults(loop, local, options.secrets, options.random, options.data_folder / "vault"),
        prefs(local, backend),
        session({loop, local, backend, vaults, prefs, options.secrets, options.clock,
                 options.random, options.device_name}),
        sync({loop, backend, vaults, options.clock, options.random,
              [this] { return !session.State()["user"].is_null(); }}),
        realtime(loop, options.websockets, options.random,
                 {.backend_url = options.backend.url, .api_key = options.backend.api_key}),
        item_ops({loop, backend, sync, vaults, options.clock,
                  [this] {
                    json state = session.State();
                    return state["user"].is_object() ? state["user"].value("id", "")
                                                     : std::string();
                  }}),
        checks({backend, sync, options.clock}),
        task_ops({options.clock,
                  [this] {
                    // The preference is read at each call, so a changed zone takes effect without
                    // telling the operations. A value that is missing or not text gives an empty
                    // name.
                    const json zone = prefs.data().value("time.zone", json());
                    return zone.is_string() ? zone.get<std::string>() : std::string();
                  },
                  [this](const std::string& id, Reply reply) { ReadCard(id, "", reply); }}),
        event_ops({options.clock, options.random,
                   [this] {
                     const json zone = prefs.data().value("time.zone", json());
                     return zone.is_string() ? zone.get<std::string>() : std::string();
                   },
                   [this](const std::string& key) { return prefs.Get(key); },
                   [this](const std::string& id, Reply reply) { ReadCard(id, "", reply); },
                   [this](const json& args, std::function<void(Result<EventListing>)> done) {
                     ListEvents(args, std::move(done));
                   },
                   [this](const std::string& fn, const json& args, Reply reply) {
                     backend.Rpc(fn, args, std::move(reply));
                   },
                   [this](platform::HttpRequest request, Backend::ResponseCallback done) {
                     backend.Send(std::move(request), std::move(done));
                   },
                   options.feed_preview_base.value_or(options.backend.url + "/feeds/v1"),
                   &due_summaries}),
        exports({loop, backend, options.export_destination, [this] { return Now(); },
                 [this](const std::string& event, const json& data) { Emit(event, data); }}) {
    // The table is filled here in the constructor, before a caller can reach Engine::Call.
    // Dispatch later reads it without a lock, so handlers must not be added while the engine runs.
    Register();
    RegisterSync();
    RegisterExport();
    item_ops.Register(ops);
    checks.Register(ops);
    task_ops.Register(ops);
    event_ops.Register(ops);
    sync.OnEvent([this](const std::string& event) {
      // This event carries the whole outbox state, in the same form as the reply of
      // `outbox.state`, so a listener need not ask again. Events not named here are passed on with
      // an empty object.
      if (event == "outbox.changed") return Emit(event, OutboxState());
      if (event == "sync.progress") return Emit(event, {{"progress", sync.load_progress()}});
      if (event == "sync.changes") {
        return Emit(event, {{"generation", sync.tracker().generation()},
                            {"staleTypes", sync.tracker().StaleTypes()}});
      }
      Emit(event, json::object());
    });
    // Another window's change, or notices possibly missed while the channel was down, make the
    // device copy compare its stamp with the server's.
    realtime.OnNotice([this](const std::string& event, const json& payload) {
      Emit("realtime.notice", {{"event", event}, {"payload", payload}});
      // The notice is emitted in either case, but one whose origin is this engine's own instance
      // does not ask for a stamp check.
      if (payload.value("origin", "") != backend.instance_id()) sync.StampCheckSoon();
    });
    realtime.OnSubscribed([this](bool again) {
      Emit(again ? "realtime.resubscribed" : "realtime.subscribed", json::object());
      if (again) sync.StampCheckSoon();
    });
    prefs.OnData([this](const json& data) { Emit("prefs.changed", {{"data", data}}); });
    prefs.OnHeldSections([this](const std::set<std::string>& sections) {
      Emit("prefs.heldSections", {{"sections", sections}});
    });
    // FollowSession comes first, so the copy and the channel have been told of the new state
    // before listeners hear of it.
    session.OnChange([this](const json& state) {
      FollowSession(state);
      Emit("session.changed", state);
    });
    // Posted after the hooks above are set, so what the two services report while starting reaches
    // them.
    loop.Post([this] {
      prefs.Start();
      session.Start();
      RefreshPrefsPeriodically();
    });
  }

  // Preference data counts as stale after 5 minutes; while signed in it is read again.
  void RefreshPrefsPeriodically() {
    // Each run arms the next one, so the timer keeps going while nobody is signed in and just the
    // load is skipped.
    loop.RunAfter(std::chrono::minutes(5), [this] {
      if (!session.State()["user"].is_null()) prefs.Load();
      RefreshPrefsPeriodically();
    });
  }

  // `state` is read with the const operator[], which does not tolerate a missing key, so it must
  // contain "user" and "status".
  void FollowSession(const json& state) {
    FollowSessionWithCopy(state);
    FollowSessionWithChannel(state);
    // What was collected for one account never goes into another's archive.
    const std::string user = state["user"].is_object() ? state["user"].value("id", "") : "";
    // `export_user` is the account of the last `export.collect`. A collection for user A is
    // dropped at the first session change that shows user B or nobody signed in.
    if (user != export_user) exports.Forget();
  }

  // "Download my data": collect (device copy where current, else the Backend), then save.
  void RegisterExport() {
    ops["export.collect"] = [this](const json&, Reply reply) {
      const json state = session.State();
      if (!state["user"].is_object() || state.value("gate", "") != "app") {
        return reply(Status("UNAUTHORIZED"));
      }
      // Set before collecting starts, so a change of account during the collection is already
      // noticed by FollowSession.
      export_user = state["user"].value("id", "");
      // A copy that is off or belongs to another user must not feed this export, so the null vault
      // makes the Backend the source.
      if (!sync.active() || sync.user() != export_user) {
        return exports.Collect(export_user, nullptr, reply);
      }
      // The user id is captured by value because `export_user` can change while the vault is being
      // opened. If opening fails, the collection goes on without a vault instead of ending in an
      // error.
      vaults.OpenBulk(export_user, [this, user = export_user,
                                    reply](Result<vault::VaultService::VaultPtr> vault) {
        exports.Collect(user, vault.ok() ? *vault : nullptr, reply);
      });
    };
    ops["export.save"] = [this](const json&, Reply reply) { exports.Save(reply); };
    ops["export.cancel"] = [this](const json&, Reply reply) {
      exports.Cancel();
      reply(json(nullptr));
    };
  }

  // Device-copy mode is on for an approved user who reached the app, where a vault can exist.
  void FollowSessionWithCopy(const json& state) {
    const bool on = vaults.Available() && state.value("gate", "") == "app" &&
                    state["user"].is_object() && state["user"].contains("id");
    if (!on) return sync.Deactivate();
    const std::string user = state["user"]["id"].get<std::string>();
    // Session changes that keep the same user must not activate the copy again.
    if (user == sync.user()) return;
    // The full load waits for the copy to open and is skipped while offline.
    sync.Activate(user, [this](Status opened) {
      if (opened.ok() && sync.triggers().online()) sync.FullLoad();
    });
  }

  json OutboxState() {
    json failed = json::array();
    for (const sync::OpGroup* g : sync.outbox().Failed()) failed.push_back(GroupView(*g));
    json sending_ids = json::array();
    for (const sync::OpGroup& g : sync.outbox().groups()) {
      if (g.state == sync::GroupState::kSending) sending_ids.push_back(g.id);
    }
    return {{"sending", sync.outbox().SendingCount()},
            {"sendingIds", sending_ids},
            {"failed", failed},
            {"failedTypes", sync.outbox().FailedTypes(sync.snapshot())}};
  }

  // The group is serialised whole, then its raw operations are replaced by a short form with the
  // fields listed below. A field added to an operation does not reach the page unless it is added
  // here too.
  json GroupView(const sync::OpGroup& g) {
    json view = g;
    view.erase("ops");
    // A group without a failure reason is not retryable.
    view["retryable"] = g.reason && sync::IsRetryable(*g.reason);
    view["title"] = json();
    if (auto title = sync.outbox().PendingTitle(g.id, sync.snapshot())) view["title"] = *title;
    view["changedFields"] = sync.outbox().ChangedFields(g.id);
    // `detail` is the message without its code, while `text` is built from the full message, code
    // included. Both are null when there is no message.
    view["detail"] = g.message ? json(sync::MessageWithoutCode(*g.message)) : json();
    view["text"] = g.message ? items::ToJson(items::ErrorText(*g.message)) : json();
    json acts = json::array();
    for (const auto& op : g.ops) {
      acts.push_back({{"fn", op.fn},
                      {"kind", sync::ToString(op.kind)},
                      {"act", op.act},
                      {"ids", op.group},
                      {"rel", op.rel ? json{{"from_id", op.rel->from_id},
                                            {"to_id", op.rel->to_id},
                                            {"kind", op.rel->kind}}
                                     : json()}});
    }
    view["ops"] = acts;
    return view;
  }

  model::Instant Now() const {
    return model::Instant(std::chrono::milliseconds(options.clock->NowMillis()));
  }

  // The item card from the copy (or the Backend's); in device-copy mode it counts as a read of
  // the view `tag` ("" for none: an operation that reads the item without showing it).
  void ReadCard(const std::string& id, const std::string& tag, Reply reply) {
    // Without the copy the tag has no use, as nothing records the read.
    if (!sync.active()) return backend.Rpc("get_card", {{"p_id", id}}, reply);
    // The snapshot is taken after the body has arrived, so the card is built on the merged state
    // of that moment. A body that cannot be read still gives a card, made with a null body; a
    // missing snapshot gives null instead of an error.
    sync.ReadBody(id, [this, id, tag, reply](Result<json> body) {
      std::shared_ptr<const model::CoreSnapshot> merged = sync.ReadSnapshot(tag);
      if (!merged) return reply(json());
      reply(sync::CardLocal(*merged, body.ok() ? *body : json(), id, sync.user(), Now()));
    });
  }

  void RegisterSync() {
    ops["items.call"] = [this](const json& args, Reply reply) {
      sync.router().Call(StringArg(args, "fn"), args.value("args", json::object()), reply);
    };
    ops["items.list"] = [this](const json& args, Reply reply) {
      json query = args.value("args", json::object());
      const ListOrder order = ParseListOrder(args);
      const bool watch = BoolArg(args, "watch", false);
      const std::string host = query.contains("p_host") && query["p_host"].is_string()
                                   ? query["p_host"].get<std::string>()
                                   : std::string();
      // ListEvents builds its tag the same way, so both kinds of listing count as reads of the
      // same view. A host with id 42 gives "host:42", and no host gives "list".
      const std::string tag = host.empty() ? "list" : "host:" + host;
      const auto task_filter = tasks::ParseTaskFilter(OptionalStringArg(args, "taskFilter"));
      // An unknown filter is refused here, while Dispatch can still catch the throw and answer
      // BAD_ARG. Inside a Backend callback it could not.
      if (!task_filter) throw BadArg{"taskFilter"};
      // Sorted on the way out, with the preferences as they are when the rows are answered.
      auto answer = [this, order, watch, tag, task_filter = *task_filter,
                     types = query.value("p_types", json())](model::Listing listing) {
        // The rows are recorded before the task filter removes some of them, so a hidden task
        // belongs to the watched view too.
        if (watch) WatchListing(tag, listing.items, types);
        // Rows wanted as listed leave here without the task steps below, the filter included.
        if (order.kind == ListOrder::Kind::kAsListed) {
          return json{{"items", listing.items}, {"held", listing.held}};
        }
        // One reading of the clock serves the facts, the filter and the alert, so a task cannot
        // fall due between these steps.
        const int64_t now = options.clock->NowMillis();
        // The order of the steps matters: the filter and the sort read the facts, and nesting
        // works on rows already filtered and sorted.
        tasks::TaskFactsById task_facts =
            tasks::SummarizeTasks(listing.items, due_summaries, now, DeviceZone());
        tasks::FilterTasks(listing.items, task_facts, task_filter, now);
        json orders = SortListing(listing.items, order, prefs.data(), task_facts);
        tasks::NestTasks(listing.items, task_facts);
        json out = {
            {"items", listing.items}, {"held", listing.held}, {"orders", std::move(orders)}};
        // Listings without task facts have no `taskAlert` key at all. The facts are written into
        // the JSON rows, not into the ItemRow objects.
        if (!task_facts.empty()) {
          tasks::WriteTaskFacts(out["items"], task_facts);
          out["taskAlert"] = tasks::TaskAlert(listing.items, task_facts, now, DeviceZone());
        }
        return out;
      };
      if (!sync.active()) {
        return backend.Rpc("list_my_core", query, [reply, answer](Result<json> rows) {
          if (!rows.ok()) return reply(rows.status());
          Result<std::vector<model::ItemRow>> parsed =
              model::ParseJson<std::vector<model::ItemRow>>(*rows);
          // Backend rows become the same Listing type as local ones, so `answer` treats both
          // sources alike.
          if (!parsed.ok()) return reply(parsed.status());
          reply(answer(model::SplitListing(std::move(*parsed))));
        });
      }
      std::shared_ptr<const model::CoreSnapshot> merged = sync.ReadSnapshot(tag);
      // Without a snapshot the reply is an empty listing, not an error, and it still goes through
      // `answer`, so a requested watch is recorded with no rows.
      if (!merged) return reply(answer({}));
      Result<view::ListQuery> parsed = view::ParseListQuery(query);
      if (!parsed.ok()) return reply(parsed.status());
      reply(answer(view::EvaluateListing(*merged, *parsed, sync.user(), Now())));
    };
    ops["items.card"] = [this](const json& args, Reply reply) {
      const std::string id = StringArg(args, "id");
      ReadCard(id, "card:" + id, std::move(reply));
    };
    ops["items.body"] = [this](const json& args, Reply reply) {
      sync.ReadBody(StringArg(args, "id"), reply);
    };
    ops["outbox.state"] = [this](const json&, Reply reply) { reply(OutboxState()); };
    ops["outbox.group"] = [this](const json& args, Reply reply) {
      const sync::OpGroup* g = sync.outbox().PendingGroupOf(StringArg(args, "item"));
      reply(g ? GroupView(*g) : json());
    };
    ops["outbox.retry"] = [this](const json& args, Reply reply) {
      Status s = sync.outbox().Retry(StringArg(args, "id"));
      reply(s.ok() ? Result<json>(json()) : Result<json>(s));
    };
    ops["outbox.discard"] = [this](const json& args, Reply reply) {
      Status s = sync.outbox().Discard(StringArg(args, "id"));
      reply(s.ok() ? Result<json>(json()) : Result<json>(s));
    };
    ops["sync.state"] = [this](const json&, Reply reply) {
      const model::CoreSnapshot* copy = sync.snapshot();
      // The `active` field reports sync.ready(), which is a different call from the sync.active()
      // that chooses between copy and Backend in `items.list`.
      reply(json{{"active", sync.ready()},
                 {"meta", copy ? json(copy->meta) : json()},
                 {"generation", sync.tracker().generation()},
                 {"staleTypes", sync.tracker().StaleTypes()},
                 {"progress", sync.load_progress()}});
    };
    ops["sync.refresh"] = [this](const json&, Reply reply) {
      sync.ManualRefresh(StatusReply(reply));
    };
    ops["sync.checkStamp"] = [this](const json&, Reply reply) {
      sync.CheckStamp(StatusReply(reply));
    };
    ops["sync.watch"] = [this](const json& args, Reply reply) {
      std::vector<sync::WatchItem> items;
      for (const auto& item : args.value("items", json::array())) {
        items.push_back({item.value("id", ""), item.value("type", "")});
      }
      sync.tracker().Watch(StringArg(args, "tag"), std::move(items),
                           args.value("types", std::vector<std::string>{}));
      reply(json());
    };
    ops["sync.stale"] = [this](const json& args, Reply reply) {
      reply(json(sync.tracker().IsStale(StringArg(args, "tag"))));
    };
    ops["sync.unwatch"] = [this](const json& args, Reply reply) {
      sync.tracker().Unwatch(StringArg(args, "tag"));
      reply(json());
    };
    ops["sync.refreshType"] = [this](const json& args, Reply reply) {
      sync.tracker().RefreshType(StringArg(args, "type"));
      reply(json());
    };
  }

  // The rows of the events section's listing `args`: from the device copy when it is active (the
  // merged state, numbered so its expansions can be kept), else from the Backend with the
  // exceptions of the repeating events.
  void ListEvents(const json& args, std::function<void(Result<EventListing>)> done) {
    const std::string host = args.value("p_host", "");
    if (!sync.active()) {
      return backend.Rpc("list_my_core", args, [this, done](Result<json> rows) {
        if (!rows.ok()) return done(rows.status());
        Result<std::vector<model::ItemRow>> parsed =
            model::ParseJson<std::vector<model::ItemRow>>(*rows);
        if (!parsed.ok()) return done(parsed.status());
        EventListing listing;
        // Held counters are dropped here; the events section gets just the rows.
        listing.rows = model::SplitListing(std::move(*parsed)).items;
        json repeating = json::array();
        for (const model::ItemRow& row : listing.rows) {
          if (row.type == model::item_type::kEvent &&
              !time::EffectiveRules(row.details).empty()) {
            // Exceptions are requested for events that have effective rules. Of five rows with two
            // repeating events, two ids are sent; with none, the second request is saved.
            repeating.push_back(row.id);
          }
        }
        if (repeating.empty()) return done(std::move(listing));
        backend.Rpc("list_event_exceptions", {{"p_items", std::move(repeating)}},
                    [listing = std::move(listing), done](Result<json> exceptions) mutable {
                      // If the exceptions cannot be read the whole listing fails, so repeating
                      // events are not returned without them.
                      if (!exceptions.ok()) return done(exceptions.status());
                      listing.exceptions = std::move(*exceptions);
                      done(std::move(listing));
                    });
      });
    }
    std::shared_ptr<const model::CoreSnapshot> merged =
        sync.ReadSnapshot(host.empty() ? "list" : "host:" + host);
    if (!merged) return done(EventListing{});
    Result<view::ListQuery> query = view::ParseListQuery(args);
    if (!query.ok()) return done(query.status());
    // Snapshots are told apart by address. Keeping the last one in `events_snapshot` also keeps
    // its address in use, so a new snapshot cannot be mistaken for it. Reading snapshots A, A, B
    // gives the numbers 1, 1, 2.
    if (merged != events_snapshot) {
      events_snapshot = merged;
      ++events_generation;
    }
    done(EventListing{view::EvaluateListing(*merged, *query, sync.user(), Now()).items,
                      events_generation, nullptr});
  }

  // What `sync.watch` records for a view, taken from the listing it shows: its rows and the types
  // it lists (none when it lists every type).
  void WatchListing(const std::string& tag, const std::vector<model::ItemRow>& rows,
                    const json& types) {
    std::vector<sync::WatchItem> items;
    items.reserve(rows.size());
    for (const auto& row : rows) items.push_back({row.id, row.type});
    std::vector<std::string> listed;
    // Anything but an array, such as a null p_types, leaves the list empty, which stands for all
    // types.
    for (const auto& type : types.is_array() ? types : json::array()) {
      if (type.is_string()) listed.push_back(type.get<std::string>());
    }
    sync.tracker().Watch(tag, std::move(items), std::move(listed));
  }

  // The realtime channel runs while an approved account that is not being deleted is signed in
  // with its second factor done; it leaves on sign-out and follows a change of user.
  void FollowSessionWithChannel(const json& state) {
    const json& status = state["status"];
    // The user is tested first, so `mfa` is read just when somebody is signed in; get throws if it
    // is not a boolean. A `deleted_at` that is absent or null means no deletion is pending.
    const bool active = state["user"].is_object() && !state["mfa"].get<bool>() &&
                        status.is_object() && status.value("approved", false) == true &&
                        (!status.contains("deleted_at") || status["deleted_at"].is_null());
    if (!active) return realtime.SetSession("", "");
    // Runs at each session change, so the channel is handed the access token current at that time.
    realtime.SetSession(state["user"]["id"].get<std::string>(), session.AccessToken());
  }

  void Emit(const std::string& event, const json& data) {
    // The listeners are called after the lock is released, so a listener may subscribe or
    // unsubscribe without blocking on the mutex. The copy also means that one removed meanwhile
    // can still receive this event.
    std::vector<Listener> copy;
    {
      std::lock_guard lock(listeners_mutex);
      for (const auto& [id, listener] : listeners) copy.push_back(listener);
    }
    for (const auto& listener : copy) listener(event, data);
  }

  // The catch blocks cover what a handler throws before it returns. Callbacks that run later are
  // outside them, so a handler has to check its arguments before it starts asynchronous work.
  void Dispatch(const std::string& op, const json& args, Reply reply) {
    const auto it = ops.find(op);
    if (it == ops.end()) return reply(Status("UNKNOWN_OPERATION", op));
    if (!args.is_object()) return reply(Status("BAD_ARG", "arguments"));
    try {
      it->second(args, reply);
    } catch (const BadArg& bad) {
      reply(Status("BAD_ARG", bad.name));
    } catch (const json::exception& e) {
      reply(Status("BAD_ARG", e.what()));
    }
  }

  // Adapts a callback of Result<json> or Status to the reply.
  static std::function<void(Status)> StatusReply(Reply reply) {
    return [reply](Status s) { reply(s.ok() ? Result<json>(json(nullptr)) : Result<json>(s)); };
  }

  void Register() {
    ops["engine.info"] = [this](const json&, Reply reply) {
      reply(json{{"version", options.backend.version},
                 {"instance", instance_id},
                 {"vaultAvailable", vaults.Available()}});
    };

    ops["prefs.get"] = [this](const json& args, Reply reply) {
      reply(prefs.Get(StringArg(args, "key")));
    };
    ops["prefs.all"] = [this](const json&, Reply reply) {
      reply(json{{"data", prefs.data()},
                 {"ready", prefs.ready()},
                 {"heldSections", prefs.HeldSections()}});
    };
    ops["prefs.set"] = [this](const json& args, Reply reply) {
      // The key must be present, but null is accepted as its value and passed on to the store.
      if (!args.contains("value")) throw BadArg{"value"};
      prefs.Set(StringArg(args, "key"), args["value"], StatusReply(reply));
    };
    ops["prefs.load"] = [this](const json&, Reply reply) { prefs.Load(StatusReply(reply)); };
    ops["prefs.applyHeld"] = [this](const json& args, Reply reply) {
      prefs.ApplyHeld(StringArg(args, "section"));
      reply(json(nullptr));
    };
    ops["prefs.environment"] = [this](const json& args, Reply reply) {
      auto& env = prefs.environment();
      // The current value is the default, so a call with just `lang` leaves the light setting as
      // it was.
      env.system_prefers_light = BoolArg(args, "systemLight", env.system_prefers_light);
      if (std::string lang = OptionalStringArg(args, "lang"); !lang.empty())
        env.interface_lang = lang;
      reply(json(nullptr));
    };

    // Holders are counted: each `on: true` needs its own `on: false`.
    ops["connection.keepWarm"] = [this](const json& args, Reply reply) {
      // No default is assumed, because a guessed value would upset the count of holders.
      if (!args.contains("on") || !args["on"].is_boolean()) throw BadArg{"on"};
      if (args["on"].get<bool>()) {
        health.Hold();
      } else {
        health.Release();
      }
      reply(json(nullptr));
    };

    ops["storage.get"] = [this](const json& args, Reply reply) {
      const std::string key = StringArg(args, "key");
      if (!PageKey(key) && key != "navState.v1") throw BadArg{"key"};
      storage::LocalStore& store = key == "navState.v1" ? session_store : local;
      const std::optional<std::string> value = store.Get(key);
      reply(value ? json(*value) : json());
    };
    ops["storage.set"] = [this](const json& args, Reply reply) {
      const std::string key = StringArg(args, "key");
      if (!PageKey(key) && key != "navState.v1") throw BadArg{"key"};
      storage::LocalStore& store = key == "navState.v1" ? session_store : local;
      // An explicit null removes the key. `storage.get` answers null for a key that has no value,
      // so the two operations fit together.
      if (args.contains("value") && args["value"].is_null()) {
        store.Remove(key);
      } else {
        store.Set(key, StringArg(args, "value"));
      }
      reply(json(nullptr));
    };

    ops["session.state"] = [this](const json&, Reply reply) { reply(session.State()); };
    ops["session.signIn"] = [this](const json& args, Reply reply) {
      session.SignIn(StringArg(args, "email"), StringArg(args, "password"),
                     OptionalStringArg(args, "captcha"), reply);
    };
    ops["session.signUp"] = [this](const json& args, Reply reply) {
      session.SignUp(StringArg(args, "email"), StringArg(args, "password"), StringArg(args, "name"),
                     OptionalStringArg(args, "captcha"), OptionalStringArg(args, "lang"), reply);
    };
    ops["session.recoverPassword"] = [this](const json& args, Reply reply) {
      session.RecoverPassword(OptionalStringArg(args, "email"), OptionalStringArg(args, "captcha"),
                              reply);
    };
    ops["session.openLink"] = [this](const json& args, Reply reply) {
      session.OpenLink(StringArg(args, "url"), reply);
    };
    ops["session.updatePassword"] = [this](const json& args, Reply reply) {
      session.UpdatePassword(StringArg(args, "password"), reply);
    };
    ops["session.verifyAppCode"] = [this](const json& args, Reply reply) {
      session.VerifyAppCode(StringArg(args, "code"), reply);
    };
    ops["session.useBackupCode"] = [this](const json& args, Reply reply) {
      session.UseBackupCode(StringArg(args, "code"), reply);
    };
    ops["session.acceptLegal"] = [this](const json&, Reply reply) { session.AcceptLegal(reply); };
    ops["session.cancelDeletion"] = [this](const json&, Reply reply) {
      session.CancelDeletion(reply);
    };
    // Replies without waiting for the outcome of LoadStatus.
    ops["session.refreshStatus"] = [this](const json&, Reply reply) {
      session.LoadStatus();
      reply(json(nullptr));
    };
    // Signing out wipes unless the caller passes `wipe` as false.
    ops["session.signOut"] = [this](const json& args, Reply reply) {
      session.SignOut(BoolArg(args, "wipe", true), reply);
    };
  }

  // Members are built from top to bottom and destroyed in reverse. The services keep references to
  // those above them, such as the loop, the store and the Backend, so a new member belongs below
  // everything it uses.
  EngineOptions options;
  std::string instance_id;
  runtime::EventLoop loop;
  storage::LocalStore local;
  storage::LocalStore session_store;  // session-scoped keys: gone when the process ends
  Backend backend;
  HealthPing health;
  vault::VaultService vaults;
  prefs::PrefStore prefs;
  Session session;
  sync::SyncService sync;
  RealtimeClient realtime;
  ItemOperations item_ops;
  ConsistencyCheck checks;
  TaskOperations task_ops;
  EventOperations event_ops;
  // The merged copy the events section last listed, and its number.
  std::shared_ptr<const model::CoreSnapshot> events_snapshot;
  // Grows by one each time ListEvents sees another snapshot, and is sent with the rows so that
  // results computed from them can be tied to that snapshot.
  std::uint64_t events_generation = 0;
  time::DueSummaryCache due_summaries;  // every list, sort and badge of tasks reads through it
  data_export::ExportService exports;
  std::string export_user;  // whose data the export holds
  std::map<std::string, Handler> ops;
  // Guards `listeners` and `next_listener`; the other members are not covered by it.
  std::mutex listeners_mutex;
  std::map<int, Listener> listeners;
  int next_listener = 1;
};

Engine::Engine(EngineOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// Must not run on the loop's own thread, because it waits for a job that the loop has to run.
Engine::~Engine() {
  // Let what is queued run, then put the local store on disk before the loop stops.
  auto flushed = std::make_shared<std::promise<void>>();
  // The promise is shared with the flush callback, so it still exists if that callback comes after
  // the wait has given up.
  std::future<void> written = flushed->get_future();
  impl_->loop.Post(
      [this, flushed] { impl_->local.Flush([flushed](Status) { flushed->set_value(); }); });
  // The limit keeps shutdown from hanging on a stuck loop or disk; after 10 seconds it goes on
  // without the confirmation.
  written.wait_for(std::chrono::seconds(10));
  // A transport of another type, passed in through the options, gives null here and is left alone.
  if (auto* curl = dynamic_cast<platform::CurlTransport*>(impl_->options.http.get())) {
    curl->CancelAll();
  }
  // The loop stops while Impl still exists, since queued jobs refer to its members.
  impl_->loop.Stop();
}

// Null arguments become an empty object because Dispatch refuses anything else. A failure, an
// unknown operation included, arrives through `reply`, not as a return value.
void Engine::Call(std::string op, json args, Reply reply) {
  if (args.is_null()) args = json::object();
  impl_->loop.Post([this, op = std::move(op), args = std::move(args), reply = std::move(reply)] {
    impl_->Dispatch(op, args, reply);
  });
}

// Ids start at 1 and are not given out again after Unsubscribe, so an old id cannot remove a newer
// listener. Emit calls listeners in the order of their ids.
int Engine::Subscribe(Listener listener) {
  std::lock_guard lock(impl_->listeners_mutex);
  const int id = impl_->next_listener++;
  impl_->listeners.emplace(id, std::move(listener));
  return id;
}

// An unknown id is ignored. An Emit that has already copied the list can still call this listener
// once after the return, so what it refers to must stay valid that long.
void Engine::Unsubscribe(int id) {
  std::lock_guard lock(impl_->listeners_mutex);
  impl_->listeners.erase(id);
}

}  // namespace korvalen::client
