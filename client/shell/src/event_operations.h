// The engine operations of the events section and of subscribed calendars (docs/engine-api.md,
// "Events" and "Feeds"): the list and the grid with deadlines and birthdays, calendars switched
// off, the card's occurrences, the editor's form and save, changes of one occurrence, of "this and
// following" and drops on the grid. Event changes go through `items.call`, so in device-copy mode
// the outbox queues them and they work offline; changes to events of a subscription or below the
// editor's level are refused here and nothing is queued. The feed operations need the
// connection: they call the Backend directly.
// REQUIRES: every operation runs on the engine loop thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvalen/client/backend.h"
#include "korvalen/events/event_entries.h"
#include "korvalen/events/event_form.h"
#include "korvalen/model/item_row.h"
#include "korvalen/platform/clock.h"
#include "korvalen/platform/random.h"
#include "korvalen/time/due_summary.h"
#include "operation_args.h"

namespace korvalen::client {

// The rows of one listing of the events section.
struct EventListing {
  std::vector<model::ItemRow> rows;
  // Names the data the rows came from (the device copy's merged state); 0 when the rows came
  // from the Backend and are not worth remembering.
  std::uint64_t generation = 0;
  // Exception rows of the repeating events ({item_id, day, ...}) when the rows came from the
  // Backend; null when each event's details hold its own.
  nlohmann::json exceptions;
};

class EventOperations {
 public:
  using Done = std::function<void(Result<nlohmann::json>)>;

  struct Deps {
    std::shared_ptr<platform::Clock> clock;
    std::shared_ptr<platform::Random> random;
    std::function<std::string()> zone_preference;            // `time.zone`
    std::function<nlohmann::json(const std::string&)> pref;  // a preference's value
    // The item's card without counting as a view the user saw.
    std::function<void(const std::string& id, Engine::Reply)> read_card;
    // list_my_core with `args`, through the device copy when it is active, else the Backend
    // (with the exceptions of the repeating events).
    std::function<void(const nlohmann::json& args, std::function<void(Result<EventListing>)>)>
        list;
    // A procedure straight to the Backend (no outbox).
    std::function<void(const std::string& fn, const nlohmann::json& args, Engine::Reply)> rpc;
    // An HTTP request through the Backend's wrapper (standard headers and the bearer token).
    std::function<void(platform::HttpRequest, Backend::ResponseCallback)> send;
    // Base address of the calendar preview service; empty: none (every preview is refused).
    std::string preview_base;
    time::DueSummaryCache* due_summaries;
  };

  explicit EventOperations(Deps deps) : d_(std::move(deps)) {}

  // Adds the operations; `ops` must already hold items.call, items.list and prefs.set.
  void Register(Operations& ops);

 private:
  events::Viewpoint At() const;
  std::set<std::string> CalendarsOff() const;
  void Call(const std::string& fn, nlohmann::json args, Done done);
  // The event's (or, with `type` "task", the task's) card; NOT_FOUND when unreadable,
  // BAD_TYPE:<type> for another type.
  void Card(const std::string& id, const std::string& type, Done done);
  // The card of an event the user may change, as a record; FORBIDDEN:external for an event of
  // a subscription, FORBIDDEN below the editor's level.
  void Editable(const std::string& id, std::function<void(Result<events::EventRecord>)> done);
  // Sends `calls` one after the other, answering with the last one's answer.
  void Send(std::vector<events::ProcedureCall> calls, Done done);
  // What is kept of the listing `query` (of `host`, "" for the section).
  events::EventExpansions& Expansions(const std::string& host, const nlohmann::json& query);
  void List(const nlohmann::json& args, Done done);
  void Grid(const nlohmann::json& args, Done done);
  void Save(const nlohmann::json& args, Done done);
  void Instance(const nlohmann::json& args, Done done);
  void Plan(const nlohmann::json& args, Done done);
  void Drop(const nlohmann::json& args, Done done);
  void Preview(const nlohmann::json& args, Done done);
  void RegisterFeeds(Operations& ops);

  Deps d_;
  Operations* ops_ = nullptr;
  // Events and expansions kept per listing (host and window).
  std::map<std::string, events::EventExpansions> expansions_;
};

}  // namespace korvalen::client
