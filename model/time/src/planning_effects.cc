#include "korvalen/time/planning_effects.h"

#include <nlohmann/json.hpp>

#include "korvalen/time/task_effects.h"
#include "procedure_args.h"

namespace korvalen::time {
namespace {

using internal::ProcedureArgs;
using nlohmann::json;

const std::vector<std::string_view> kTaskStatuses = {"todo", "in_progress", "done", "cancelled"};

Result<json> SetTaskOccurrences(ProcedureArgs& args, const json& details) {
  args.Ignore("p_item");
  args.Ignore("p_expected_version");
  const auto status = args.OneOf("p_status", kTaskStatuses, /*required=*/true);
  const auto days = args.Days("p_dates");
  const auto settled_until = args.Day("p_settled_until");
  const auto series_status = args.OneOf("p_series_status", kTaskStatuses);
  if (Status failure = args.Finish(); !failure.ok()) return failure;
  return ApplySetTaskOccurrences(details, days, *status, settled_until, series_status);
}

Result<json> MoveTaskOccurrence(ProcedureArgs& args, const json& details) {
  args.Ignore("p_item");
  args.Ignore("p_expected_version");
  const auto original = args.Day("p_original_date", /*required=*/true);
  const auto due_date = args.Day("p_due_date");
  const auto due_at = args.Instant("p_due_at");
  if (Status failure = args.Finish(); !failure.ok()) return failure;
  return ApplyMoveTaskOccurrence(details, *original, due_date, due_at);
}

Result<json> RestoreTaskOccurrence(ProcedureArgs& args, const json& details) {
  args.Ignore("p_item");
  args.Ignore("p_expected_version");
  const auto original = args.Day("p_original_date", /*required=*/true);
  if (Status failure = args.Finish(); !failure.ok()) return failure;
  return ApplyRestoreTaskOccurrence(details, *original);
}

using Handler = Result<json> (*)(ProcedureArgs&, const json&);

struct Procedure {
  std::string_view name;
  Handler handler;
};

constexpr Procedure kProcedures[] = {
    {"set_task_occurrences", SetTaskOccurrences},
    {"move_task_occurrence", MoveTaskOccurrence},
    {"restore_task_occurrence", RestoreTaskOccurrence},
};

const Procedure* FindProcedure(std::string_view name) {
  for (const Procedure& procedure : kProcedures) {
    if (procedure.name == name) return &procedure;
  }
  return nullptr;
}

}  // namespace

bool HasPlanningEffect(std::string_view procedure) {
  return FindProcedure(procedure) != nullptr;
}

Result<json> ApplyPlanningEffect(std::string_view procedure, const json& args,
                                 const json& details) {
  const Procedure* found = FindProcedure(procedure);
  if (found == nullptr) return Status("BAD_ARG", "procedure");
  ProcedureArgs reader(args);
  return found->handler(reader, details.is_object() ? details : json::object());
}

}  // namespace korvalen::time
