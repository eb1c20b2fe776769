/*
 * Creates, edits and lists events for callers of the procedure registry. An edit loads the item
 * with the caller's rights, lets time::ApplyPlanningEffect compute the new details, and saves the
 * old and new records together. Creation runs the same effect on an empty object, so both take
 * their rules for values from one place. Listing only reads, and flattens the exceptions stored in
 * the details into rows. Registration at the end declares the arguments of each procedure and ties
 * its name to a handler; for edits that name also selects the effect.
 */
#include "events/event_procedures.h"

#include <set>

#include "items/item_call.h"
#include "korvalen/model/item_type.h"
#include "korvalen/time/event_rules.h"
#include "korvalen/time/planning_effects.h"
#include "korvalen/view/list_query.h"

namespace korvalen::server {
namespace {

using nlohmann::json;
namespace it = model::item_type;

Result<json> CreateEvent(CallContext& c) {
  auto id = NewId(c);
  if (!id.ok()) return id.status();
  // The effect runs before the check for a repeat, so a call with bad arguments is refused even
  // when its id already exists.
  auto details = time::ApplyPlanningEffect("create_event", c.args, json::object(), ActionTime(c));
  if (!details.ok()) return details.status();
  auto repeat = IsRepeat(c, *id, it::kEvent);
  if (!repeat.ok()) return repeat.status();
  // A call sent again gets the same id as its answer and writes nothing.
  if (*repeat) return json(*id);
  return Create(c, *id,
                {.type = std::string(it::kEvent),
                 .title = c.OptString("p_title"),
                 .body = std::move(*details)});
}

// An edit of an event's details by `procedure`, the event named by `id_arg`.
Result<json> EditEvent(CallContext& c, std::string_view procedure, const std::string& id_arg) {
  auto v = LoadForEdit(c, id_arg);
  if (!v.ok()) return v.status();
  // The type is checked only after LoadForEdit has let the caller through, so a caller it refuses
  // learns nothing here about what the item is.
  if (v->item.type != it::kEvent) return Status("BAD_TYPE", v->item.type);
  auto details = time::ApplyPlanningEffect(procedure, c.args, v->item.body, ActionTime(c));
  if (!details.ok()) return details.status();
  // SaveEdit takes the record before and after the edit, so the change is made on a copy and
  // v->item stays as loaded.
  ItemRecord after = v->item;
  after.body = std::move(*details);
  // The event's own title; set_event_instance's p_title belongs to one occurrence.
  if (procedure == "update_event") {
    // Without p_title the event keeps the title it had.
    if (auto title = c.OptString("p_title")) after.title = std::move(*title);
  }
  return SaveEdit(c, std::move(v->item), std::move(after));
}

// The ids of p_items: 1 to kMaxEventsPerExceptionList UUIDs.
Result<std::vector<std::string>> EventIds(const CallContext& c) {
  // REQUIRES: p_items is present and holds strings, as its registration declares; at() and
  // get_ref() throw otherwise.
  const json& items = c.args.at("p_items");
  if (items.empty() || items.size() > kMaxEventsPerExceptionList) {
    return Status("BAD_ARG", "p_items");
  }
  std::vector<std::string> ids;
  for (const json& id : items) {
    // One malformed id refuses the whole list, unlike a well-formed id the caller cannot see,
    // which is skipped later.
    if (!view::IsUuid(id.get_ref<const std::string&>())) return Status("BAD_ARG", "p_items");
    ids.push_back(id.get<std::string>());
  }
  return ids;
}

// The exceptions of the visible events among p_items; other ids are passed over unmentioned.
Result<json> ListEventExceptions(CallContext& c) {
  auto ids = EventIds(c);
  if (!ids.ok()) return ids.status();
  json rows = json::array();
  std::set<std::string> seen;
  for (const std::string& id : *ids) {
    // An id given twice is answered once, at its first place: A, B, A gives the rows of A, then
    // those of B.
    if (!seen.insert(id).second) continue;
    const auto v = LoadVisibleItem(c.tx, c.user_id(), id);
    if (!v || v->item.type != it::kEvent) continue;
    const json& details = v->item.body;
    const auto list = details.find("exceptions");
    if (list == details.end() || !list->is_array()) continue;
    // Indexing a const json needs the key to exist, hence the contains() test. The conditional
    // yields a temporary, which the reference keeps alive to the end of the loop body.
    const json& zone = details.contains("timezone") ? details["timezone"] : json();
    const std::string event_zone = zone.is_string() ? zone.get<std::string>() : std::string();
    for (const json& exception : *list) {
      if (!exception.is_object()) continue;
      // An exception may hold its fields in snake_case or camelCase; the row is always answered in
      // snake_case.
      const auto field = [&](const char* snake, const char* camel) {
        return EitherSpelling(exception, snake, camel);
      };
      // Comparing with true makes `cancelled` a real boolean: a missing or null value is answered
      // as false, while the other fields pass through as they are.
      rows.push_back({{"item_id", id},
                      {"day", time::ExceptionDay(exception, event_zone)},
                      {"original_start", field("original_start", "originalStart")},
                      {"original_date", field("original_date", "originalDate")},
                      {"cancelled", field("cancelled", "cancelled") == true},
                      {"starts_at", field("starts_at", "startsAt")},
                      {"ends_at", field("ends_at", "endsAt")},
                      {"start_date", field("start_date", "startDate")},
                      {"end_date", field("end_date", "endDate")},
                      {"title", field("title", "title")},
                      {"location_text", field("location_text", "locationText")}});
    }
  }
  return rows;
}

}  // namespace

void RegisterEventProcedures(ProcedureRegistry& procedures) {
  // Values are checked by the shared effect, so server and outbox refuse them alike; the lengths
  // here only keep hostile sizes away from it.
  const ArgSpec expected{"p_expected_version", ArgType::kInteger};
  const ArgSpec item{"p_item", ArgType::kString, true, 36};
  const auto text = [](const char* name, size_t max_length = 64) {
    return ArgSpec{name, ArgType::kString, false, max_length};
  };
  // These bounds of 1,048,576 lie far above what the effect accepts, so a location of 501
  // characters still reaches it and is refused there by argument name.
  const ArgSpec title = text("p_title", 1 << 20);
  const ArgSpec location = text("p_location_text", 1 << 20);
  const ArgSpec rrule = text("p_rrule", 1 << 20);
  const ArgSpec clear{"p_clear", ArgType::kStringList, false, 64};
  const ArgSpec drop_days{"p_drop_days", ArgType::kStringList, false, 64};
  const std::vector<ArgSpec> times = {text("p_starts_at"), text("p_ends_at"), text("p_start_date"),
                                      text("p_end_date")};
  const std::vector<ArgSpec> key = {text("p_original_start"), text("p_original_date")};
  // The first list is taken by value, so adding to it leaves shared lists such as `fields` and
  // `key` unchanged.
  const auto with = [](std::vector<ArgSpec> specs, const std::vector<ArgSpec>& more) {
    specs.insert(specs.end(), more.begin(), more.end());
    return specs;
  };

  const std::vector<ArgSpec> fields = with({title,
                                            location,
                                            rrule,
                                            expected,
                                            text("p_timezone", 256),
                                            text("p_status", 32),
                                            {"p_is_all_day", ArgType::kBoolean}},
                                           times);
  // p_id is optional here, since the server can make an id, but required for update_event, which
  // must name an existing event.
  procedures.Add({"create_event", Need::kMember, TxMode::kWrite, with(fields, {text("p_id", 36)}),
                  CreateEvent});
  procedures.Add({"update_event", Need::kMember, TxMode::kWrite,
                  with(fields, {{"p_id", ArgType::kString, true, 36}, clear}),
                  [](CallContext& c) { return EditEvent(c, "update_event", "p_id"); }});

  const auto edit = [&](const char* name, std::vector<ArgSpec> args) {
    // `name` is captured by value because the handler outlives this call. The pointer stays good
    // as long as edit() is given string literals.
    procedures.Add({name, Need::kMember, TxMode::kWrite, with({item, expected}, args),
                    [name](CallContext& c) { return EditEvent(c, name, "p_item"); }});
  };
  // An occurrence is named by its original start or its original date. Both are optional here, and
  // the effect decides which one the event needs.
  edit("set_event_instance", with(with(key, times), {title, location, clear}));
  edit("cancel_event_instance", key);
  edit("restore_event_instance", key);
  edit("event_rule_set", with(times, {text("p_mode", 16), text("p_rule"), text("p_rule_id"),
                                      text("p_from_day"), rrule, location, clear, drop_days}));
  edit("event_rule_delete", {{"p_rule", ArgType::kString, true, 64}, drop_days});

  procedures.Add({"list_event_exceptions",
                  Need::kMember,
                  TxMode::kRead,
                  {{"p_items", ArgType::kStringList, true, 36}},
                  ListEventExceptions});
}

}  // namespace korvalen::server
