/*
 * Keeps each user's preferences as one row per key, the value being JSON text. set_pref writes
 * them, and user_prefs is registered as a table with its columns.
 */
#include "prefs/prefs_procedures.h"

#include <algorithm>

namespace korvalen::server {
namespace {

bool IsKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

Result<nlohmann::json> SetPref(CallContext& c) {
  const std::string key = c.String("p_key");
  // all_of is true for an empty string, so the empty key needs its own test.
  if (key.empty() || !std::all_of(key.begin(), key.end(), IsKeyChar)) {
    return Status("BAD_ARG", "p_key");
  }
  // The limit counts serialized bytes: the string abc takes 5, quotes included.
  const std::string value = c.args.at("p_value").dump();
  if (value.size() > kMaxPrefValueBytes) return Status("BAD_ARG", "p_value");
  // The user id comes from the call, not from an argument, so a caller writes only their own rows.
  // Setting a key again replaces its value and time.
  c.tx.Exec(
      "INSERT INTO user_prefs (user_id, key, value, updated_at) VALUES (?, ?, ?, ?) "
      "ON CONFLICT (user_id, key) DO UPDATE SET value = excluded.value, "
      "updated_at = excluded.updated_at",
      {c.user_id(), key, value, FormatTime(c.now())});
  return nlohmann::json(nullptr);
}

}  // namespace

void RegisterPrefs(ProcedureRegistry& procedures, TableRegistry& tables) {
  procedures.Add({"set_pref",
                  Need::kMember,
                  TxMode::kWrite,
                  {{"p_key", ArgType::kString, true, 200}, {"p_value", ArgType::kAny, false}},
                  SetPref});
  tables.Add({"user_prefs",
              {{"key", ColumnKind::kText},
               {"value", ColumnKind::kJson},
               {"updated_at", ColumnKind::kText},
               {"user_id", ColumnKind::kText}}});
}

}  // namespace korvalen::server
