/*
 * Helpers that run SQL scripts, turn exceptions into a Status and rewrite placeholders. Failure
 * details go to the log, while callers get only a code and a generic message.
 */
#include "store_internal.h"

#include <nlohmann/json.hpp>

#include "korvalen/server/base/log.h"

namespace korvalen::server {

// Splits at every ';', even inside a literal or trigger body, so such statements must go to Exec
// whole, as ApplyMigrations does with its triggers.
void ExecScript(Tx& tx, std::string_view sql) {
  while (!sql.empty()) {
    const size_t end = sql.find(';');
    const std::string_view stmt = sql.substr(0, end);
    if (stmt.find_first_not_of(" \t\r\n") != std::string_view::npos) tx.Exec(stmt);
    if (end == std::string_view::npos) break;
    sql.remove_prefix(end + 1);
  }
}

Status TransactionFailure(const StoreError& error, std::string_view store) {
  if (error.kind() == StoreError::Kind::kUniqueViolation) return Status("CONFLICT");
  LogError("store_failed", {{"store", store}, {"error", error.what()}});
  return Status("INTERNAL", "store");
}

Status BodyFailure(const std::exception& error, std::string_view store) {
  LogError("transaction_body_failed", {{"store", store}, {"error", error.what()}});
  return Status("INTERNAL", "store");
}

std::string NumberPlaceholders(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 16);
  int n = 0;
  char quote = 0;
  for (char c : sql) {
    if (quote) {
      // A doubled quote ('') closes and reopens the literal, so "a = ? AND b = 'it''s?'" becomes
      // "a = $1 AND b = 'it''s?'".
      if (c == quote) quote = 0;
      out += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      out += c;
    } else if (c == '?') {
      out += '$' + std::to_string(++n);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace korvalen::server
