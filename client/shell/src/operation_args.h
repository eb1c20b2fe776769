// The engine's operation table and the readers of operation arguments: a missing or mistyped
// argument fails the call with "BAD_ARG:<name>" (the dispatcher turns BadArg into that failure).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvalen/client/engine.h"

namespace korvalen::client {

using Handler = std::function<void(const nlohmann::json& args, Engine::Reply reply)>;
using Operations = std::map<std::string, Handler>;

struct BadArg {
  std::string name;
};

inline std::string StringArg(const nlohmann::json& args, const char* name) {
  if (!args.contains(name) || !args[name].is_string()) throw BadArg{name};
  return args[name].get<std::string>();
}

inline std::string OptionalStringArg(const nlohmann::json& args, const char* name) {
  if (!args.contains(name) || args[name].is_null()) return {};
  return StringArg(args, name);
}

inline bool BoolArg(const nlohmann::json& args, const char* name, bool fallback) {
  if (!args.contains(name) || args[name].is_null()) return fallback;
  if (!args[name].is_boolean()) throw BadArg{name};
  return args[name].get<bool>();
}

// A list of strings; absent or null gives `fallback`.
inline std::vector<std::string> StringListArg(const nlohmann::json& args, const char* name,
                                              std::vector<std::string> fallback = {}) {
  if (!args.contains(name) || args[name].is_null()) return fallback;
  if (!args[name].is_array()) throw BadArg{name};
  std::vector<std::string> out;
  for (const auto& v : args[name]) {
    if (!v.is_string()) throw BadArg{name};
    out.push_back(v.get<std::string>());
  }
  return out;
}

}  // namespace korvalen::client
