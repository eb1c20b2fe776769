/*
 * Splits a failure message at its first colon into a code and a detail, falling back to UNKNOWN
 * when the part before it is no code.
 */
#include "korvalen/model/status.h"

namespace korvalen {
namespace {

bool IsCodeChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

Status Status::FromMessage(std::string_view message) {
  // Without a colon, npos makes substr take the whole message as the code.
  const size_t colon = message.find(':');
  const std::string_view code = message.substr(0, colon);
  bool is_code = !code.empty() && code.front() >= 'A' && code.front() <= 'Z';
  for (char c : code) is_code = is_code && IsCodeChar(c);
  if (!is_code) return Status("UNKNOWN", std::string(message));
  return Status(std::string(code), colon == std::string_view::npos
                                       ? std::string()
                                       : std::string(message.substr(colon + 1)));
}

}  // namespace korvalen
