/*
 * Answers the calls that create, edit and list tasks. The writing calls pass their arguments and
 * the task's current details to ApplyPlanningEffect and store the details it returns, so the rules
 * for values live there and not here. The four editing procedures share EditTask and differ only
 * in the procedure name and the argument that names the task. An edit also records the days it
 * touched in the item's history, and ListTaskOccurrences reads them back through DaysLastTouched
 * to date each override.
 */
#include "tasks/task_procedures.h"

#include <map>

#include "items/item_call.h"
#include "korvalen/model/bounded_json.h"
#include "korvalen/model/item_type.h"
#include "korvalen/time/planning_effects.h"
#include "korvalen/time/task_details.h"

namespace korvalen::server {
namespace {

using nlohmann::json;
namespace it = model::item_type;

// The details are worked out from an empty object before the id is checked for a repeat, so bad
// values are refused even when the id was used before.
Result<json> CreateTask(CallContext& c) {
  auto id = NewId(c);
  if (!id.ok()) return id.status();
  auto details = time::ApplyPlanningEffect("create_task", c.args, json::object(), ActionTime(c));
  if (!details.ok()) return details.status();
  auto repeat = IsRepeat(c, *id, it::kTask);
  if (!repeat.ok()) return repeat.status();
  // A creation sent again gets the same id back and writes nothing, which lets a client retry
  // without making a second task.
  if (*repeat) return json(*id);
  return Create(c, *id,
                {.type = std::string(it::kTask),
                 .title = c.OptString("p_title"),
                 .body = std::move(*details)});
}

// The days an occurrence call touched, kept in its history row: list_task_occurrences dates each
// override from there, so the details stay what the shared effect makes of them.
json DaysTouched(const json& args) {
  // A list of dates wins over a single original date. Moving the occurrence of 2026-12-12 gives
  // {"days": ["2026-12-12"]}.
  if (const auto dates = args.find("p_dates"); dates != args.end() && dates->is_array()) {
    return {{"days", *dates}};
  }
  if (const auto day = args.find("p_original_date"); day != args.end() && day->is_string()) {
    return {{"days", json::array({*day})}};
  }
  // Null means that the call named no days, as with update_task_details, or with
  // set_task_occurrences when it carries no p_dates.
  return nullptr;
}

// An edit of a task's details by `procedure`, the task named by `id_arg`.
Result<json> EditTask(CallContext& c, std::string_view procedure, const std::string& id_arg) {
  auto v = LoadForEdit(c, id_arg);
  if (!v.ok()) return v.status();
  // The type is looked at only after LoadForEdit has let the caller through, so its refusals are
  // answered first.
  if (v->item.type != it::kTask) return Status("BAD_TYPE", v->item.type);
  auto details = time::ApplyPlanningEffect(procedure, c.args, v->item.body, ActionTime(c));
  if (!details.ok()) return details.status();
  // The change is made on a copy, because SaveEdit takes the record as it was and as it becomes.
  ItemRecord after = v->item;
  after.body = std::move(*details);
  // Only update_task_details carries a title.
  if (const auto title = c.args.find("p_title"); title != c.args.end() && title->is_string()) {
    after.title = title->get<std::string>();
  }
  // Both records are moved from here, so neither may be read after this call.
  return SaveEdit(c, std::move(v->item), std::move(after), DaysTouched(c.args));
}

// Day -> the action time of the last history row of the task that touched it.
std::map<std::string, std::string> DaysLastTouched(CallContext& c, const std::string& id) {
  std::map<std::string, std::string> touched;
  // The order matters: a later row overwrites the time of an earlier one for the same day, and pos
  // settles rows with equal times.
  for (const Row& r : c.tx.Query("SELECT at, detail FROM item_history WHERE item_id = ? AND "
                                 "what = 'updated' AND detail IS NOT NULL ORDER BY at, pos",
                                 {id})) {
    const json detail = model::ReadStoredJson(r.Text(1));
    // Rows of edits that named no days are passed over, so changing only the priority does not
    // alter the date of an override.
    if (!detail.is_object() || !detail.contains("days") || !detail["days"].is_array()) continue;
    for (const json& day : detail["days"]) {
      if (day.is_string()) touched[day.get<std::string>()] = r.Text(0);
    }
  }
  return touched;
}

// Reading needs only that the user sees the task, so a reader who may not edit it still gets the
// list.
Result<json> ListTaskOccurrences(CallContext& c) {
  auto ids = IdListArg(c, "p_items");
  if (!ids.ok()) return ids.status();
  // The argument is a list, but exactly one id is accepted; none or several are refused before
  // anything is looked up.
  if (ids->size() != 1) return Status("BAD_ARG", "p_items");
  const std::string& id = ids->front();
  const auto v = LoadVisibleItem(c.tx, c.user_id(), id);
  if (!v) return Status("NOT_FOUND");
  if (v->item.type != it::kTask) return Status("BAD_TYPE", v->item.type);
  const std::map<std::string, std::string> touched = DaysLastTouched(c, id);
  json rows = json::array();
  const json overrides = v->item.body.value("occurrences", json::array());
  // Stored overrides that are not an array count as none, and entries that are not objects are
  // skipped below, so odd stored details shorten the answer instead of failing it.
  for (const json& entry : overrides.is_array() ? overrides : json::array()) {
    if (!entry.is_object()) continue;
    const json day = EitherSpelling(entry, "original_date", "originalDate");
    // An override whose day is not a string, or is found in no history row, is still listed, with
    // a null updated_at.
    const auto at = day.is_string() ? touched.find(day.get<std::string>()) : touched.end();
    rows.push_back({{"original_date", day},
                    {"status", entry.value("status", json())},
                    {"due_date", EitherSpelling(entry, "due_date", "dueDate")},
                    {"due_at", EitherSpelling(entry, "due_at", "dueAt")},
                    {"updated_at", at != touched.end() ? json(at->second) : json()}});
  }
  return rows;
}

}  // namespace

// The id argument differs between procedures: update_task_details takes p_id and the occurrence
// calls take p_item. The name given to EditTask has to match, and so does the procedure name,
// since the shared effect is chosen by it.
void RegisterTaskProcedures(ProcedureRegistry& procedures) {
  // Values are checked by the shared effect, so server and outbox refuse them alike; the lengths
  // here only keep hostile sizes away from it.
  const ArgSpec expected{"p_expected_version", ArgType::kInteger};
  const ArgSpec item{"p_item", ArgType::kString, true, 36};
  const ArgSpec status{"p_status", ArgType::kString, false, 32};
  const auto day = [](const char* name, bool required = false) {
    return ArgSpec{name, ArgType::kString, required, 64};
  };
  // The fields that creating and updating have in common; each list below is a copy that adds its
  // own id argument.
  const std::vector<ArgSpec> fields = {{"p_title", ArgType::kString, false, 1 << 20},
                                       day("p_start_date"),
                                       day("p_due_date"),
                                       day("p_start_at"),
                                       day("p_due_at"),
                                       {"p_timezone", ArgType::kString, false, 256},
                                       {"p_rrule", ArgType::kString, false, 1 << 20},
                                       status,
                                       {"p_priority", ArgType::kInteger},
                                       expected};
  std::vector<ArgSpec> create = fields;
  // Optional here, while an update must say which task it means.
  create.push_back({"p_id", ArgType::kString, false, 36});
  std::vector<ArgSpec> update = fields;
  update.push_back({"p_id", ArgType::kString, true, 36});
  update.push_back({"p_clear", ArgType::kStringList, false, 64});
  procedures.Add({"create_task", Need::kMember, TxMode::kWrite, create, CreateTask});
  procedures.Add({"update_task_details", Need::kMember, TxMode::kWrite, update,
                  [](CallContext& c) { return EditTask(c, "update_task_details", "p_id"); }});
  // The dates are optional, since a call may instead carry p_settled_until or p_series_status.
  procedures.Add({"set_task_occurrences",
                  Need::kMember,
                  TxMode::kWrite,
                  {item,
                   expected,
                   {"p_status", ArgType::kString, true, 32},
                   {"p_dates", ArgType::kStringList, false, 64},
                   day("p_settled_until"),
                   {"p_series_status", ArgType::kString, false, 32}},
                  [](CallContext& c) { return EditTask(c, "set_task_occurrences", "p_item"); }});
  procedures.Add(
      {"move_task_occurrence",
       Need::kMember,
       TxMode::kWrite,
       {item, expected, day("p_original_date", true), day("p_due_date"), day("p_due_at")},
       [](CallContext& c) { return EditTask(c, "move_task_occurrence", "p_item"); }});
  procedures.Add({"restore_task_occurrence",
                  Need::kMember,
                  TxMode::kWrite,
                  {item, expected, day("p_original_date", true)},
                  [](CallContext& c) { return EditTask(c, "restore_task_occurrence", "p_item"); }});
  procedures.Add({"list_task_occurrences",
                  Need::kMember,
                  TxMode::kRead,
                  {{"p_items", ArgType::kStringList, true, 36}},
                  ListTaskOccurrences});
}

}  // namespace korvalen::server
