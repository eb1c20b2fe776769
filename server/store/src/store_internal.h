// Helpers shared by the store implementations; not for use outside server/store.
#pragma once

#include <string>
#include <string_view>

#include "korvalen/server/store/database.h"

namespace korvalen::server {

// Runs fixed SQL of several statements separated by ";" (no parameters, no ";" inside literals).
// For the server's own schema text only.
void ExecScript(Tx& tx, std::string_view sql);

// The answer for a transaction that failed with `error`: "CONFLICT" for a unique violation,
// else "INTERNAL:store" after logging the store's own message (never shown to callers).
Status TransactionFailure(const StoreError& error, std::string_view store);
// The answer for a body that threw anything else (a fault of the server's own code, such as a
// JSON type error): "INTERNAL:store" after logging what was thrown.
Status BodyFailure(const std::exception& error, std::string_view store);

// Rewrites "?" placeholders as "$1", "$2", ... outside quoted literals and identifiers.
std::string NumberPlaceholders(std::string_view sql);

}  // namespace korvalen::server
