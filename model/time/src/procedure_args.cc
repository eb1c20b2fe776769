/*
 * Reads named arguments from a JSON object and gathers problems for a single verdict. The readers
 * go through Value(), which notes the name in `read_`, and report trouble to Fail(), which stores
 * it in `error_` and lets reading go on. Finish() has to come after the last read, because it
 * refuses keys that are not in `read_`. Only a reference to the JSON is held, so the JSON must
 * outlive the reader.
 */
#include "procedure_args.h"

#include <algorithm>

#include "korvalen/time/instant.h"

namespace korvalen::time::internal {

using nlohmann::json;

const json* ProcedureArgs::Value(std::string_view name) {
  // Noted before the lookup, so an optional argument counts as known even when it is absent or
  // null.
  read_.emplace(name);
  if (!args_.is_object()) return nullptr;
  const auto it = args_.find(name);
  return it == args_.end() || it->is_null() ? nullptr : &*it;
}

void ProcedureArgs::Fail(std::string_view name) {
  // Later errors are dropped, so the order of reads in a handler decides which argument is
  // reported.
  if (!error_) error_ = std::string(name);
}

std::optional<std::string> ProcedureArgs::Text(std::string_view name, bool required) {
  const json* value = Value(name);
  if (value == nullptr) {
    if (required) Fail(name);
    return std::nullopt;
  }
  if (!value->is_string()) {
    Fail(name);
    return std::nullopt;
  }
  return value->get<std::string>();
}

std::optional<std::string> ProcedureArgs::Day(std::string_view name, bool required) {
  auto text = Text(name, required);
  if (text && !ParseDay(*text)) {
    Fail(name);
    return std::nullopt;
  }
  // The text is returned as it came, since ParseDay accepts just one spelling of a day.
  return text;
}

std::optional<std::string> ProcedureArgs::Instant(std::string_view name, bool required) {
  const auto text = Text(name, required);
  if (!text) return std::nullopt;
  const auto instant = ParseInstant(*text);
  if (!instant) {
    Fail(name);
    return std::nullopt;
  }
  // Rewritten so that equal instants give equal text: "2026-12-16 08:41:17+03" comes back as
  // "2026-12-16T05:41:17.000Z".
  return FormatInstant(*instant);
}

std::optional<std::string> ProcedureArgs::OneOf(std::string_view name,
                                                const std::vector<std::string_view>& allowed,
                                                bool required) {
  auto text = Text(name, required);
  if (text && std::find(allowed.begin(), allowed.end(), *text) == allowed.end()) {
    Fail(name);
    return std::nullopt;
  }
  return text;
}

std::optional<bool> ProcedureArgs::Flag(std::string_view name) {
  const json* value = Value(name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_boolean()) {
    Fail(name);
    return std::nullopt;
  }
  return value->get<bool>();
}

std::optional<int> ProcedureArgs::Integer(std::string_view name, int min, int max) {
  const json* value = Value(name);
  if (value == nullptr) return std::nullopt;
  // The type test comes first, so a number written as 2.0 is refused, and the bounds are compared
  // before the value is narrowed to int.
  if (!value->is_number_integer() || *value < min || *value > max) {
    Fail(name);
    return std::nullopt;
  }
  return value->get<int>();
}

std::optional<std::string> ProcedureArgs::Checked(std::string_view name,
                                                  bool (*accepted)(std::string_view)) {
  auto text = Text(name);
  // `accepted` sees only text that is present, so it need not handle a missing argument.
  if (text && !accepted(*text)) {
    Fail(name);
    return std::nullopt;
  }
  return text;
}

std::vector<std::string> ProcedureArgs::Days(std::string_view name, std::size_t max) {
  std::vector<std::string> days;
  const json* value = Value(name);
  if (value == nullptr) return days;
  if (!value->is_array() || value->size() > max) {
    Fail(name);
    return days;
  }
  for (const json& item : *value) {
    if (!item.is_string() || !ParseDay(item.get_ref<const std::string&>())) {
      Fail(name);
      // One bad item voids the whole list, so no partial list is returned. Repeated days are kept,
      // in the order given.
      return {};
    }
    days.push_back(item.get<std::string>());
  }
  return days;
}

std::set<std::string> ProcedureArgs::Names(std::string_view name,
                                           const std::vector<std::string_view>& allowed) {
  std::set<std::string> names;
  const json* value = Value(name);
  if (value == nullptr) return names;
  if (!value->is_array()) {
    Fail(name);
    return names;
  }
  for (const json& item : *value) {
    if (!item.is_string() || std::find(allowed.begin(), allowed.end(),
                                       item.get_ref<const std::string&>()) == allowed.end()) {
      Fail(name);
      return {};
    }
    // A name given twice is stored once and is not an error.
    names.insert(item.get<std::string>());
  }
  return names;
}

Status ProcedureArgs::Finish() const {
  if (error_) return Status("BAD_ARG", *error_);
  if (args_.is_object()) {
    for (const auto& [key, value] : args_.items()) {
      // Catches misspelt names: "p_titel" is returned as the error even if its value is null.
      // Arguments that are not an object have no keys to test, and required ones have then already
      // failed as missing.
      if (!read_.contains(key)) return Status("BAD_ARG", key);
    }
  }
  return Status::Ok();
}

}  // namespace korvalen::time::internal
