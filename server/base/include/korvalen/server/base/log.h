// Structured log lines: one JSON object per line on standard error, with the time, the level,
// an event name and fields. Callers never pass passwords, tokens, codes or links carrying them.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace korvalen::server {

enum class LogLevel { kDebug = 0, kInfo = 1, kWarn = 2, kError = 3 };

// Lines below this level are dropped. Thread-safe.
void SetLogLevel(LogLevel level);

// Writes {"at", "level", "event", ...fields} as one line. Thread-safe.
void Log(LogLevel level, std::string_view event,
         const nlohmann::json& fields = nlohmann::json::object());

inline void LogInfo(std::string_view event,
                    const nlohmann::json& fields = nlohmann::json::object()) {
  Log(LogLevel::kInfo, event, fields);
}
inline void LogWarn(std::string_view event,
                    const nlohmann::json& fields = nlohmann::json::object()) {
  Log(LogLevel::kWarn, event, fields);
}
inline void LogError(std::string_view event,
                     const nlohmann::json& fields = nlohmann::json::object()) {
  Log(LogLevel::kError, event, fields);
}

}  // namespace korvalen::server
