// The user's preferences: set_pref writes one key, the user_prefs table reads them all.
#pragma once

#include "korvalen/server/rpc/procedure.h"
#include "korvalen/server/rpc/table.h"

namespace korvalen::server {

// Keys are 1 to 200 characters of letters, digits, ".", "_" and "-"; values are any JSON up to
// 64 KiB as text.
inline constexpr size_t kMaxPrefValueBytes = 64 << 10;

void RegisterPrefs(ProcedureRegistry& procedures, TableRegistry& tables);

}  // namespace korvalen::server
