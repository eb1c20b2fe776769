// The answer of a host command: a JSON value, or one error text ("файл не открыт",
// "не записано: No space left on device") that the page receives as it stands.
#pragma once

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace korvalen::host {

struct CommandReply {
  bool ok = true;
  nlohmann::json result;  // null for commands that answer nothing
  std::string error;      // set when !ok

  static CommandReply Value(nlohmann::json value) { return {true, std::move(value), {}}; }
  static CommandReply Nothing() { return {true, nullptr, {}}; }
  static CommandReply Error(std::string text) { return {false, nullptr, std::move(text)}; }
};

}  // namespace korvalen::host
