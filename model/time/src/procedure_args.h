// Reading and checking a procedure's named arguments: each reader records the first argument
// that is missing or malformed, and Finish() refuses arguments nobody asked for.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvalen/model/status.h"

namespace korvalen::time::internal {

class ProcedureArgs {
 public:
  explicit ProcedureArgs(const nlohmann::json& args) : args_(args) {}

  // Accepted and not used by the effect (ids and versions the caller checks).
  void Ignore(std::string_view name) { Value(name); }

  // A day "YYYY-MM-DD"; nullopt when null or absent (and then an error when `required`).
  std::optional<std::string> Day(std::string_view name, bool required = false);
  // An instant, returned in wire form.
  std::optional<std::string> Instant(std::string_view name, bool required = false);
  std::optional<std::string> Text(std::string_view name, bool required = false);
  // One of `allowed`.
  std::optional<std::string> OneOf(std::string_view name,
                                   const std::vector<std::string_view>& allowed,
                                   bool required = false);
  // A boolean.
  std::optional<bool> Flag(std::string_view name);
  // An integer within [min, max].
  std::optional<int> Integer(std::string_view name, int min, int max);
  // Text that `accepted` approves of.
  std::optional<std::string> Checked(std::string_view name, bool (*accepted)(std::string_view));
  // A list of at most `max` days; empty when null or absent.
  std::vector<std::string> Days(std::string_view name, std::size_t max = 100000);
  // A list of names from `allowed` (the `p_clear` lists).
  std::set<std::string> Names(std::string_view name, const std::vector<std::string_view>& allowed);

  // Marks `name` as malformed (for checks across arguments).
  void Fail(std::string_view name);

  // OK, or the first problem: a malformed argument, else an argument that was never read.
  Status Finish() const;

 private:
  const nlohmann::json* Value(std::string_view name);

  const nlohmann::json& args_;
  std::set<std::string, std::less<>> read_;
  std::optional<std::string> error_;
};

}  // namespace korvalen::time::internal
