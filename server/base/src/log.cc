/*
 * Writes each event as one line of JSON on standard error unless its level is below a process-wide
 * threshold. The threshold is atomic and the write is under a mutex, so threads may log and change
 * the level at once.
 */
#include "korvalen/server/base/log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "korvalen/server/base/clock.h"

namespace korvalen::server {
namespace {

std::atomic<int> g_level{static_cast<int>(LogLevel::kInfo)};
std::mutex g_mu;

const char* LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kDebug:
      return "debug";
    case LogLevel::kInfo:
      return "info";
    case LogLevel::kWarn:
      return "warn";
    case LogLevel::kError:
      return "error";
  }
  return "info";
}

}  // namespace

void SetLogLevel(LogLevel level) {
  g_level = static_cast<int>(level);
}

void Log(LogLevel level, std::string_view event, const nlohmann::json& fields) {
  if (static_cast<int>(level) < g_level.load()) return;
  nlohmann::json line = {
      {"at", FormatTime(SystemClock().Now())}, {"level", LevelName(level)}, {"event", event}};
  // A field named at, level or event replaces the built-in value.
  if (fields.is_object()) line.update(fields);
  // Invalid UTF-8 is replaced; the default handler would throw.
  const std::string text =
      line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::lock_guard lock(g_mu);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace korvalen::server
