/*
 * Answers the client's event and feed operations, leaving the calendar rules to the events and
 * time libraries. The shape of arguments is checked while the operation is being called, where
 * BadArg may be thrown; once a read has started, errors travel as a Status to the callback.
 * Changes to an existing event follow one path: Editable reads the card and tests access, a
 * planner builds procedure calls, and Call passes them to items.call. Listings reuse the
 * expansions kept in expansions_. Register has to run first, as it sets ops_, and the object must
 * outlive pending callbacks, which capture this.
 */
#include "event_operations.h"

#include <set>

#include "device_zone.h"
#include "korvalen/events/event_form.h"
#include "korvalen/events/event_moves.h"
#include "korvalen/model/access_level.h"
#include "korvalen/model/bounded_json.h"
#include "korvalen/model/item_type.h"
#include "korvalen/model/relation.h"

namespace korvalen::client {
namespace {

using nlohmann::json;
using time::Millis;

using Done = std::function<void(Result<json>)>;

constexpr Millis kMaxGridSpan = 400 * time::kDay;
constexpr const char* kCalendarsOff = "event.calendarsOff";

// Absent and null both mean not given. A number has to be stored as an integer: 5.0 or the text 5
// throws BadArg instead of being rounded or converted.
std::optional<Millis> OptionalMillisArg(const json& args, const char* name) {
  const auto it = args.find(name);
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_number_integer()) throw BadArg{name};
  return it->get<Millis>();
}

Millis MillisArg(const json& args, const char* name) {
  const auto value = OptionalMillisArg(args, name);
  if (!value) throw BadArg{name};
  return *value;
}

// An optional text argument: nullopt when absent or null.
std::optional<std::string> OptionalTextArg(const json& args, const char* name) {
  if (!args.contains(name) || args[name].is_null()) return std::nullopt;
  return StringArg(args, name);
}

// Puts a conversion in front of a callback. A failed result skips value and passes its status on
// unchanged; a good one, say 7 with VersionAnswer, reaches done as an object whose version is 7.
Done Then(Done done, std::function<Result<json>(json)> value) {
  return [done = std::move(done), value = std::move(value)](Result<json> result) {
    if (!result.ok()) return done(result.status());
    done(value(std::move(*result)));
  };
}

json VersionAnswer(json version) {
  return json{{"version", std::move(version)}};
}

bool IsExternal(const json& card) {
  // Null and false leave an event unmarked; any other value, even an empty string, makes it
  // external. One mark is enough, on the card or in its details.
  const auto mark = [](const json& v) { return !v.is_null() && v != false; };
  return mark(card.value("external", json())) ||
         mark(card.value("details", json::object()).value("ext", json()));
}

// Reduces a card to what the planners need. The card must hold an item object, which Card has
// checked, since indexing a const JSON object does not create a missing key.
events::EventRecord RecordOf(const json& card) {
  events::EventRecord record;
  const json& item = card["item"];
  record.id = item.value("id", "");
  record.version = item.value("version", json());
  record.title = item.value("title", json("")).is_string() ? item["title"].get<std::string>() : "";
  record.details = card.value("details", json::object());
  if (!record.details.is_object()) record.details = json::object();
  record.ext = IsExternal(card);
  // An access level that cannot be parsed counts as no right to edit, and an external event stays
  // read-only whatever the level says.
  const auto level = model::ParseAccessLevel(card.value("my_level", ""));
  record.editable = !record.ext && level && model::CanEdit(*level);
  return record;
}

std::optional<events::PickedTimes> PickedArgs(const json& args, bool all_day_default) {
  const auto start = OptionalMillisArg(args, "start");
  if (!start) return std::nullopt;
  return events::PickedTimes{*start, OptionalMillisArg(args, "end"),
                             BoolArg(args, "allDay", all_day_default)};
}

// Whether a neighbour row of an event's listing is a calendar the event belongs to.
bool IsOwnCalendar(const json& row) {
  const auto out_belongs = [](const json& kind, const json& dir) {
    return kind == model::relation_kind::kBelongsTo && dir == "out";
  };
  if (row.value("type", "") != model::item_type::kEventFolder) return false;
  // A row with an edges array is judged by it alone, so an empty array means no. The single
  // rel_kind and rel_dir pair counts just for rows that lack such an array.
  if (const auto edges = row.find("edges"); edges != row.end() && edges->is_array()) {
    for (const json& e : *edges) {
      if (e.is_object() && out_belongs(e.value("kind", json()), e.value("dir", json())))
        return true;
    }
    return false;
  }
  return out_belongs(row.value("rel_kind", json()), row.value("rel_dir", json()));
}

bool IsAllDay(const json& details) {
  return details.value("is_all_day", json(false)) == true;
}

// The picked times of a call on an event already read; a bad one comes back as "BAD_ARG"
// rather than thrown, since the caller answers through its callback by then.
Result<std::optional<events::PickedTimes>> PickedArgsOf(const json& args, const json& details) {
  try {
    return PickedArgs(args, IsAllDay(details));
  } catch (const BadArg& bad) {
    return Status("BAD_ARG", bad.name);
  }
}

}  // namespace

// Reads the clock and the zones once. List and Grid hold on to the result, so the query and the
// entries built from its answer share the same now.
events::Viewpoint EventOperations::At() const {
  const time::Zone& device = DeviceZone();
  return {d_.clock->NowMillis(), device, time::ViewerZone(d_.zone_preference(), device)};
}

std::set<std::string> EventOperations::CalendarsOff() const {
  std::set<std::string> off;
  const json value = d_.pref(kCalendarsOff);
  if (!value.is_array()) return off;
  for (const json& id : value) {
    if (id.is_string()) off.insert(id.get<std::string>());
  }
  return off;
}

// Sends one procedure through the registered items.call operation. The lookup happens at each
// call, so that operation may be registered after this class, but has to exist by the first use.
void EventOperations::Call(const std::string& fn, json args, Done done) {
  ops_->at("items.call")({{"fn", fn}, {"args", std::move(args)}}, std::move(done));
}

// Reads a card and lets it through only as the expected type. An answer without an item object
// becomes NOT_FOUND; a task id given where an event is wanted becomes BAD_TYPE with task as its
// detail.
void EventOperations::Card(const std::string& id, const std::string& type, Done done) {
  d_.read_card(id, [type, done = std::move(done)](Result<json> card) {
    if (!card.ok()) return done(card.status());
    if (!card->is_object() || !card->contains("item") || !(*card)["item"].is_object()) {
      return done(Status("NOT_FOUND"));
    }
    const std::string actual = (*card)["item"].value("type", "");
    if (actual != type) return done(Status("BAD_TYPE", actual));
    done(std::move(*card));
  });
}

// Gate in front of changes to an existing event. It asks for the card on each use, so planners
// work on the details and version just read rather than on the caller's copy.
void EventOperations::Editable(const std::string& id,
                               std::function<void(Result<events::EventRecord>)> done) {
  Card(id, std::string(model::item_type::kEvent), [done = std::move(done)](Result<json> card) {
    if (!card.ok()) return done(card.status());
    events::EventRecord record = RecordOf(*card);
    // External comes first because such a record is also not editable; the other order would lose
    // the detail that tells the two refusals apart.
    if (record.ext) return done(Status("FORBIDDEN", "external"));
    if (!record.editable) return done(Status("FORBIDDEN"));
    done(std::move(record));
  });
}

// Runs the calls strictly one after another and answers with the last one's result, or null for an
// empty list. With three calls of which the second fails, the third is never sent, done gets the
// second's status, and the first stays applied, as nothing here takes it back.
void EventOperations::Send(std::vector<events::ProcedureCall> calls, Done done) {
  if (calls.empty()) return done(json());
  events::ProcedureCall first = std::move(calls.front());
  calls.erase(calls.begin());
  Call(first.fn, std::move(first.args),
       [this, rest = std::move(calls), done = std::move(done)](Result<json> answer) mutable {
         if (!answer.ok() || rest.empty()) return done(std::move(answer));
         Send(std::move(rest), std::move(done));
       });
}

events::EventExpansions& EventOperations::Expansions(const std::string& host, const json& query) {
  // A handful of listings at a time: the section's list, the grid's range, a host card's.
  constexpr std::size_t kListings = 8;
  // The key is the host and both bounds as JSON, so for host h without bounds it reads
  // h|null|null. Search text and hidden calendars are left out, as they come in only when the
  // entries are built.
  const std::string key =
      host + "|" + query.value("p_from", json()).dump() + "|" + query.value("p_to", json()).dump();
  // A ninth key empties the whole store. References handed out before are then dead, so callers
  // finish with theirs inside the same callback.
  if (!expansions_.contains(key) && expansions_.size() >= kListings) expansions_.clear();
  return expansions_[key];
}

void EventOperations::List(const json& args, Done done) {
  const bool all = BoolArg(args, "all", false);
  const std::string host = OptionalStringArg(args, "host");
  events::ListRequest request;
  request.all = all;
  request.search = OptionalStringArg(args, "search");
  request.calendars_off = CalendarsOff();
  const events::Viewpoint at = At();
  json query = {{"p_types", {"event", "task", "contact"}}, {"p_calendar", true}};
  // The query needs a lower bound before any event is known, so the window is first worked out
  // from an empty set. It is computed again from the real set once the rows are here.
  if (!all) query["p_from"] = time::FormatInstant(events::ListWindowOf({}, false, at).from);
  if (!host.empty()) query["p_host"] = host;
  d_.list(query, [this, request, host, query, at, done](Result<EventListing> listing) {
    if (!listing.ok()) return done(listing.status());
    events::EventExpansions& kept = Expansions(host, query);
    const events::EventSet& set = kept.Events(listing->generation, listing->rows);
    const events::ListWindow window = events::ListWindowOf(set, request.all, at);
    time::ExpandOptions options = events::ListExpandOptions(request.all);
    if (!listing->exceptions.is_null()) options.exceptions = &listing->exceptions;
    const auto occurrences =
        kept.Expand(listing->generation, set, window.from, window.to, options, at.device);
    done(events::ListEntries(set, *occurrences, listing->rows, request, window, at,
                             *d_.due_summaries));
  });
}

void EventOperations::Grid(const json& args, Done done) {
  const Millis from = MillisArg(args, "from");
  const Millis to = MillisArg(args, "to");
  // An empty range, with both ends equal, passes. Testing the order first keeps a reversed range
  // from slipping through as a negative span.
  if (to < from || to - from > kMaxGridSpan) throw BadArg{"to"};
  const std::string host = OptionalStringArg(args, "host");
  json query = {{"p_types", {"event", "task", "contact"}},
                {"p_calendar", true},
                {"p_from", time::FormatInstant(from)},
                {"p_to", time::FormatInstant(to)}};
  if (!host.empty()) query["p_host"] = host;
  // The viewpoint and the hidden calendars are captured when the request is made, so a calendar
  // switched off while the listing is under way shows its effect in the next grid, not in this
  // one.
  d_.list(query, [this, from, to, host, query, at = At(), off = CalendarsOff(),
                  done](Result<EventListing> listing) {
    if (!listing.ok()) return done(listing.status());
    events::EventExpansions& kept = Expansions(host, query);
    const events::EventSet& set = kept.Events(listing->generation, listing->rows);
    time::ExpandOptions options = events::GridExpandOptions();
    if (!listing->exceptions.is_null()) options.exceptions = &listing->exceptions;
    const auto occurrences = kept.Expand(listing->generation, set, from, to, options, at.device);
    done(events::GridEntries(set, *occurrences, listing->rows, off, from, to, at,
                             *d_.due_summaries));
  });
}

void EventOperations::Save(const json& args, Done done) {
  const std::string id = OptionalStringArg(args, "id");
  const auto plan_and_send = [this, args, done](const events::EventRecord& record) {
    const std::string new_id = record.id.empty() ? platform::NewUuid(*d_.random) : "";
    Result<events::EventSavePlan> plan = events::PlanEventSave(args, record, new_id, At());
    if (!plan.ok()) return done(plan.status());
    // Nothing has been sent at this point. The caller gets what the change would affect and has to
    // decide and call again.
    if (plan->ask_series) {
      return done(
          json{{"ask", "series"},
               {"pastFrom", plan->impact.past_from ? json(*plan->impact.past_from) : json()},
               {"dropped", events::DroppedJson(plan->impact)}});
    }
    if (record.id.empty()) {
      return Send(std::move(plan->calls), Then(done, [new_id](json) -> Result<json> {
                    return json{{"id", new_id}, {"version", 1}};
                  }));
    }
    const json unchanged = {{"id", record.id}, {"version", record.version}};
    // Sending an empty list would answer null and so lose the version; the version just read is
    // returned instead.
    if (plan->calls.empty()) return done(unchanged);
    Send(std::move(plan->calls), Then(done, [id = record.id](json version) -> Result<json> {
           return json{{"id", id}, {"version", std::move(version)}};
         }));
  };
  if (id.empty()) return plan_and_send({});
  Editable(id, [plan_and_send, done](Result<events::EventRecord> record) {
    if (!record.ok()) return done(record.status());
    plan_and_send(*record);
  });
}

// Changes, cancels or restores one occurrence of a series. Title and location are taken out before
// the read, because inside the callback a bad argument has to be answered and can no longer be
// thrown.
void EventOperations::Instance(const json& args, Done done) {
  const std::string id = StringArg(args, "id");
  const std::string occ_key = StringArg(args, "occKey");
  const std::string action = StringArg(args, "action");
  if (action != "set" && action != "cancel" && action != "restore") throw BadArg{"action"};
  const auto title = OptionalTextArg(args, "title");
  const auto location = OptionalTextArg(args, "location");
  Editable(id, [this, args, id, occ_key, action, title, location,
                done](Result<events::EventRecord> record) {
    if (!record.ok()) return done(record.status());
    const time::Zone& device = DeviceZone();
    Result<events::OccurrenceRef> occ =
        events::ParseOccurrenceKey(id, occ_key, record->details, device);
    if (!occ.ok()) return done(occ.status());
    Result<std::optional<events::PickedTimes>> times = PickedArgsOf(args, record->details);
    if (!times.ok()) return done(times.status());
    events::ProcedureCall call =
        action == "cancel"    ? events::CancelInstanceCall(*occ)
        : action == "restore" ? events::RestoreInstanceCall(*occ)
                              : events::SetInstanceCall(*occ, *times, title, location, device);
    Call(call.fn, std::move(call.args), Then(done, VersionAnswer));
  });
}

// Works out an edit or cancellation from one occurrence onward without sending anything. The
// answer carries a plan, which events.commit takes to carry it out.
void EventOperations::Plan(const json& args, Done done) {
  const std::string id = StringArg(args, "id");
  const std::string occ_key = StringArg(args, "occKey");
  const std::string action = StringArg(args, "action");
  if (action != "editFollowing" && action != "cancelFollowing") throw BadArg{"action"};
  Editable(id, [this, args, id, occ_key, action, done](Result<events::EventRecord> record) {
    if (!record.ok()) return done(record.status());
    const events::Viewpoint at = At();
    Result<events::OccurrenceRef> occ =
        events::ParseOccurrenceKey(id, occ_key, record->details, at.device);
    if (!occ.ok()) return done(occ.status());
    Result<std::optional<events::PickedTimes>> times = PickedArgsOf(args, record->details);
    if (!times.ok()) return done(times.status());
    Result<time::SeriesChange> change = events::PlanFollowing(
        record->details, *occ,
        action == "editFollowing" ? events::FollowingAction::kEdit
                                  : events::FollowingAction::kCancel,
        *times, platform::NewUuid(*d_.random), time::LocalDay(at.now, at.device), at.device);
    if (!change.ok()) return done(change.status());
    done(events::PlanAnswer(id, *change));
  });
}

// Handles a card dropped on new times. Tasks and single events are moved directly, while a series
// needs mode to say whether only this occurrence or also the following ones move.
void EventOperations::Drop(const json& args, Done done) {
  const std::string id = StringArg(args, "id");
  const std::string occ_key = StringArg(args, "occKey");
  const std::string kind = StringArg(args, "kind");
  const std::string mode = OptionalStringArg(args, "mode");
  if (kind != "event" && kind != "task") throw BadArg{"kind"};
  if (!mode.empty() && mode != "only" && mode != "following") throw BadArg{"mode"};
  const events::PickedTimes picked{MillisArg(args, "start"), OptionalMillisArg(args, "end"),
                                   BoolArg(args, "allDay", false)};
  const events::Viewpoint at = At();

  if (kind == "task") {
    return Card(id, std::string(model::item_type::kTask),
                [this, id, occ_key, picked, at, done](Result<json> card) {
                  if (!card.ok()) return done(card.status());
                  const auto level = model::ParseAccessLevel(card->value("my_level", ""));
                  if (!level || !model::CanEdit(*level)) return done(Status("FORBIDDEN"));
                  // The part after the id is the day: for id t1, the key t1#D gives D, which must
                  // parse. A key without that prefix names no occurrence, so MoveTaskCall gets no
                  // date.
                  const std::string prefix = id + "#";
                  const std::optional<std::string> occ_date =
                      occ_key.starts_with(prefix) ? std::optional(occ_key.substr(prefix.size()))
                                                  : std::nullopt;
                  if (occ_date && !time::ParseDay(*occ_date))
                    return done(Status("BAD_ARG", "occKey"));
                  events::ProcedureCall call = events::MoveTaskCall(
                      id, card->value("details", json::object()), occ_date, picked, at.device);
                  Call(call.fn, std::move(call.args), Then(done, VersionAnswer));
                });
  }
  Editable(id, [this, id, occ_key, mode, picked, at, done](Result<events::EventRecord> record) {
    if (!record.ok()) return done(record.status());
    // Without recurrence rules there is one event to move, so mode and occKey are not looked at.
    if (time::EffectiveRules(record->details).empty()) {
      events::ProcedureCall call =
          events::MoveEventCall(id, record->details, picked, at.viewer.name(), at.device);
      return Call(call.fn, std::move(call.args), Then(done, VersionAnswer));
    }
    // A drop on a series without a mode writes nothing and asks; the caller repeats the call with
    // mode set to only or following.
    if (mode.empty()) return done(json{{"ask", "series"}});
    Result<events::OccurrenceRef> occ =
        events::ParseOccurrenceKey(id, occ_key, record->details, at.device);
    if (!occ.ok()) return done(occ.status());
    if (mode == "only") {
      events::ProcedureCall call =
          events::SetInstanceCall(*occ, picked, std::nullopt, std::nullopt, at.device);
      return Call(call.fn, std::move(call.args), Then(done, VersionAnswer));
    }
    Result<time::SeriesChange> change = events::PlanFollowing(
        record->details, *occ, events::FollowingAction::kEdit, picked,
        platform::NewUuid(*d_.random), time::LocalDay(at.now, at.device), at.device);
    if (!change.ok()) return done(change.status());
    json answer = events::PlanAnswer(id, *change);
    // A plan that needs confirming goes back unsent. Otherwise its arguments are used at once,
    // sparing the caller the separate commit.
    if (answer["confirm"] == true) return done(std::move(answer));
    Call("event_rule_set", answer["plan"]["args"], Then(done, VersionAnswer));
  });
}

// Asks the preview service about a feed address. A refusal or an HTTP error is a successful reply
// with ok false, so status 500 gives http_500, while a failed transfer or an unreadable body is an
// error status.
void EventOperations::Preview(const json& args, Done done) {
  const std::string calendar = StringArg(args, "calendar");
  const std::string url = StringArg(args, "url");
  const json refused = {{"ok", false}, {"error", "forbidden"}};
  if (d_.preview_base.empty()) return done(refused);
  platform::HttpRequest request;
  request.method = "POST";
  request.url = d_.preview_base + "/preview";
  request.body = json{{"calendar_id", calendar}, {"url", url}}.dump();
  d_.send(std::move(request), [done, refused](Result<platform::HttpResponse> response) {
    if (!response.ok()) return done(response.status());
    if (response->status == 401 || response->status == 403) return done(refused);
    if (!response->ok()) {
      return done(json{{"ok", false}, {"error", "http_" + std::to_string(response->status)}});
    }
    Result<json> body = model::ParseBoundedJson(response->body, model::kMessageBounds);
    if (!body.ok()) return done(body.status());
    if (!body->is_object()) return done(Status("BAD_JSON", "preview"));
    done(std::move(*body));
  });
}

void EventOperations::RegisterFeeds(Operations& ops) {
  ops["feeds.subscribe"] = [this](const json& args, Engine::Reply reply) {
    const std::string title = StringArg(args, "title");
    const std::string url = StringArg(args, "url");
    const std::string parent = OptionalStringArg(args, "parent");
    // Subscribing may take two steps. The answer has to be the new calendar's id as text; without
    // a parent it is returned at once, otherwise it is linked to the parent through items.call and
    // the reply waits for that link.
    d_.rpc("feed_subscribe", {{"p_title", title}, {"p_url", url}},
           [this, parent, reply](Result<json> id) {
             if (!id.ok()) return reply(id.status());
             if (!id->is_string()) return reply(Status("BAD_JSON", "feed_subscribe"));
             const json answer = {{"id", *id}};
             if (parent.empty()) return reply(answer);
             Call("link",
                  {{"p_from", *id},
                   {"p_to", parent},
                   {"p_kind", std::string(model::relation_kind::kBelongsTo)}},
                  Then(reply, [answer](json) -> Result<json> { return answer; }));
           });
  };
  ops["feeds.status"] = [this](const json& args, Engine::Reply reply) {
    d_.rpc("feed_status", {{"p_calendar", StringArg(args, "calendar")}}, reply);
  };
  ops["feeds.setRefresh"] = [this](const json& args, Engine::Reply reply) {
    const auto hours = args.find("hours");
    // Only the whole numbers 1, 6 and 24 pass; 12 or the text 6 throws before anything is sent.
    if (hours == args.end() || !hours->is_number_integer() ||
        (*hours != 1 && *hours != 6 && *hours != 24)) {
      throw BadArg{"hours"};
    }
    d_.rpc("feed_set_refresh", {{"p_calendar", StringArg(args, "calendar")}, {"p_hours", *hours}},
           reply);
  };
  ops["feeds.refresh"] = [this](const json& args, Engine::Reply reply) {
    d_.rpc("feed_refresh", {{"p_calendar", StringArg(args, "calendar")}}, reply);
  };
  ops["feeds.replace"] = [this](const json& args, Engine::Reply reply) {
    d_.rpc("feed_replace",
           {{"p_calendar", StringArg(args, "calendar")}, {"p_url", StringArg(args, "url")}}, reply);
  };
  ops["feeds.preview"] = [this](const json& args, Engine::Reply reply) { Preview(args, reply); };
}

void EventOperations::Register(Operations& ops) {
  // Keeps a pointer to the table, not a copy, so the table must outlive the use of these
  // operations. Handlers find items.call, items.list and prefs.set through it when they run,
  // whatever the order of registration.
  ops_ = &ops;
  ops["events.list"] = [this](const json& args, Engine::Reply reply) { List(args, reply); };
  ops["events.grid"] = [this](const json& args, Engine::Reply reply) { Grid(args, reply); };
  ops["events.calendars"] = [this](const json&, Engine::Reply reply) {
    // A calendar is known as a subscription by the events of the feed in it.
    d_.list({{"p_types", {"event_folder", "event"}}}, [this, reply](Result<EventListing> listing) {
      if (!listing.ok()) return reply(listing.status());
      // Two passes over the rows: the first collects the parents of external events, the second
      // marks the folders. A single pass would depend on events coming before their calendars.
      std::set<std::string> fed;
      for (const model::ItemRow& row : listing->rows) {
        const json ext = row.details.value("ext", json());
        if (row.type != model::item_type::kEvent || ext.is_null() || ext == false) continue;
        for (const model::ParentRef& parent : row.parents) fed.insert(parent.id);
      }
      json calendars = json::array();
      for (const model::ItemRow& row : listing->rows) {
        if (row.type != model::item_type::kEventFolder) continue;
        calendars.push_back({{"id", row.id},
                             {"title", row.title ? json(*row.title) : json()},
                             {"feed", fed.contains(row.id)}});
      }
      reply(json{{"calendars", std::move(calendars)}, {"off", CalendarsOff()}});
    });
  };
  ops["events.setCalendarOff"] = [this](const json& args, Engine::Reply reply) {
    const std::string id = StringArg(args, "id");
    if (!args.contains("off") || !args["off"].is_boolean()) throw BadArg{"off"};
    // The preference is stored as a whole list, so the current set is read, changed and written
    // back. Switching a calendar off twice leaves one entry.
    std::set<std::string> off = CalendarsOff();
    if (args["off"].get<bool>()) {
      off.insert(id);
    } else {
      off.erase(id);
    }
    // Applied at once; offline the preference is sent with the next load.
    ops_->at("prefs.set")({{"key", kCalendarsOff}, {"value", off}}, [reply](Result<json> set) {
      if (!set.ok() && !IsNetworkFailure(set.status())) return reply(set.status());
      reply(json::object());
    });
  };
  // Builds the edit form. A new event needs no reads; an existing one takes two, first the card
  // and then its neighbours, because RecordOf does not fill in the calendars.
  ops["events.form"] = [this](const json& args, Engine::Reply reply) {
    const std::string id = OptionalStringArg(args, "id");
    if (id.empty()) return reply(events::EventForm({}, At()));
    Card(id, std::string(model::item_type::kEvent), [this, id, reply](Result<json> card) {
      if (!card.ok()) return reply(card.status());
      events::EventRecord record = RecordOf(*card);
      // The calendars the event belongs to are its neighbours of that type.
      const json query = {{"args", {{"p_host", id}, {"p_types", {"event_folder"}}}}};
      ops_->at("items.list")(query, [this, record, reply](Result<json> listing) mutable {
        if (!listing.ok()) return reply(listing.status());
        for (const json& row : listing->value("items", json::array())) {
          if (IsOwnCalendar(row)) record.calendars.push_back(row.value("id", ""));
        }
        reply(events::EventForm(record, At()));
      });
    });
  };
  ops["events.save"] = [this](const json& args, Engine::Reply reply) { Save(args, reply); };
  // Goes through Card and not Editable, so external events and those the user may only read are
  // shown too.
  ops["events.card"] = [this](const json& args, Engine::Reply reply) {
    Card(StringArg(args, "id"), std::string(model::item_type::kEvent),
         Then(reply, [this](json card) -> Result<json> {
           return events::CardOccurrences(RecordOf(card), At());
         }));
  };
  ops["events.instance"] = [this](const json& args, Engine::Reply reply) { Instance(args, reply); };
  ops["events.plan"] = [this](const json& args, Engine::Reply reply) { Plan(args, reply); };
  ops["events.commit"] = [this](const json& args, Engine::Reply reply) {
    const std::string id = StringArg(args, "id");
    if (!args.contains("plan")) throw BadArg{"plan"};
    // Access is tested again here, since time may have passed since the plan was made. The plan
    // comes from the caller, so CallOfPlan can refuse it; it is copied because args may not
    // outlast this handler.
    Editable(id, [this, id, plan = args["plan"], reply](Result<events::EventRecord> record) {
      if (!record.ok()) return reply(record.status());
      Result<events::ProcedureCall> call = events::CallOfPlan(id, plan);
      if (!call.ok()) return reply(call.status());
      Call(call->fn, std::move(call->args), Then(reply, VersionAnswer));
    });
  };
  ops["events.drop"] = [this](const json& args, Engine::Reply reply) { Drop(args, reply); };
  RegisterFeeds(ops);
}

}  // namespace korvalen::client
