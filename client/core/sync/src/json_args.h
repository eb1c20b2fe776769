// Reading the arguments of a queued Backend call, shared by the router, the descriptor tables and
// the outbox.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

#include <nlohmann/json.hpp>

namespace korvalen::sync {

// The string argument, or "" when it is absent or not a string.
inline std::string StringArg(const nlohmann::json& args, const char* name) {
  auto it = args.find(name);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// `text` without leading and trailing ASCII white space.
inline std::string Trim(std::string text) {
  const auto not_space = [](unsigned char c) { return !std::isspace(c); };
  text.erase(text.begin(), std::find_if(text.begin(), text.end(), not_space));
  text.erase(std::find_if(text.rbegin(), text.rend(), not_space).base(), text.end());
  return text;
}

}  // namespace korvalen::sync
