/*
 * Turns the JSON arguments of a listing call into a typed ListQuery, or into a status that names
 * the first argument found to be wrong. ParseListQuery reads the arguments in a fixed order
 * through small readers that treat an absent argument and a JSON null alike, leaving the query's
 * default in place. Argument names it does not know are ignored.
 */
#include "korvalen/view/list_query.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

#include "korvalen/model/item_type.h"

namespace korvalen::view {
namespace {

using nlohmann::json;

Status BadArg(std::string_view name) {
  return Status("BAD_ARG", std::string(name));
}

// Returns null for an absent or null argument. Otherwise the pointer refers into args and is valid
// only as long as args is.
const json* Arg(const json& args, const char* name) {
  const auto it = args.find(name);
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}

bool IsKnownType(std::string_view type) {
  const auto& base = model::kBaseTypes;
  const auto& collections = model::kCollectionTypes;
  return std::find(base.begin(), base.end(), type) != base.end() ||
         std::find(collections.begin(), collections.end(), type) != collections.end();
}

Status ReadFlag(const json& args, const char* name, bool& out) {
  const json* value = Arg(args, name);
  if (!value) return Status::Ok();
  if (!value->is_boolean()) return BadArg(name);
  out = value->get<bool>();
  return Status::Ok();
}

// Leaves out untouched when the argument is missing. Text that does not parse clears out and is
// reported under the argument's name.
Status ReadInstant(const json& args, const char* name, std::optional<time::Millis>& out) {
  const json* value = Arg(args, name);
  if (!value) return Status::Ok();
  if (!value->is_string()) return BadArg(name);
  out = time::ParseInstant(value->get_ref<const std::string&>());
  return out ? Status::Ok() : BadArg(name);
}

}  // namespace

bool IsUuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    // Indexes 8, 13, 18 and 23 must hold dashes and the other 32 positions hex digits of either
    // case. The cast matters because isxdigit is undefined for negative char values.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

Result<ListQuery> ParseListQuery(const json& args) {
  if (!args.is_object()) return Status("BAD_JSON");
  ListQuery query;
  for (const auto& [name, out] :
       {std::pair{"p_show_all", &query.show_all}, std::pair{"p_desc", &query.desc},
        std::pair{"p_via_nested", &query.via_nested}, std::pair{"p_calendar", &query.calendar},
        std::pair{"p_mark_orphans", &query.mark_orphans}}) {
    if (Status st = ReadFlag(args, name, *out); !st.ok()) return st;
  }
  if (const json* types = Arg(args, "p_types")) {
    if (!types->is_array()) return BadArg("p_types");
    // Created before the loop, so an empty array gives an empty list, which stays distinct from no
    // p_types at all.
    query.types.emplace();
    for (const json& type : *types) {
      // The string check must come first, since get_ref throws on another JSON type. One unknown
      // name refuses the whole list.
      if (!type.is_string() || !IsKnownType(type.get_ref<const std::string&>())) {
        return BadArg("p_types");
      }
      query.types->push_back(type.get<std::string>());
    }
  }
  // Not read through ReadFlag, because orphans has three states: unset, true and false.
  if (const json* orphans = Arg(args, "p_orphans")) {
    if (!orphans->is_boolean()) return BadArg("p_orphans");
    query.orphans = orphans->get<bool>();
  }
  if (const json* host = Arg(args, "p_host")) {
    if (!host->is_string() || !IsUuid(host->get_ref<const std::string&>())) {
      return BadArg("p_host");
    }
    query.host = host->get<std::string>();
  }
  if (Status st = ReadInstant(args, "p_from", query.from); !st.ok()) return st;
  if (Status st = ReadInstant(args, "p_to", query.to); !st.ok()) return st;
  if (const json* state = Arg(args, "p_state")) {
    // Comparing the JSON value itself lets a number or an object fall through to the error without
    // a separate type check.
    if (*state == "trash") {
      query.state = ListState::kTrash;
    } else if (*state == "hidden") {
      query.state = ListState::kHidden;
    } else {
      return BadArg("p_state");
    }
  }
  return query;
}

}  // namespace korvalen::view
