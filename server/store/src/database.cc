/*
 * Reads cells and parameters as C++ values and opens the store that a database URL names. Integers
 * are parsed from a cell's text. A URL without a PostgreSQL scheme is taken as a SQLite path.
 */
#include "korvalen/server/store/database.h"

#include <charconv>

#include "postgres/postgres_database.h"
#include "sqlite/sqlite_database.h"

namespace korvalen::server {

std::string Param::text() const {
  if (const auto* i = std::get_if<int64_t>(&value_)) return std::to_string(*i);
  return std::get<std::string>(value_);
}

int64_t Row::Int(size_t i) const {
  const std::string& s = Text(i);
  int64_t v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole cell must be a number: "12a" stops at the 'a' and an empty cell yields an error, so
  // both throw.
  if (ec != std::errc() || ptr != s.data() + s.size()) {
    throw StoreError(StoreError::Kind::kOther, "column is not an integer");
  }
  return v;
}

std::optional<int64_t> Row::OptInt(size_t i) const {
  if (IsNull(i)) return std::nullopt;
  return Int(i);
}

std::optional<Row> Tx::QueryOne(std::string_view sql, const Params& params) {
  Rows rows = Query(sql, params);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

Result<std::unique_ptr<Database>> OpenDatabase(const std::string& url, DatabaseOptions options) {
  if (url.starts_with("postgresql://") || url.starts_with("postgres://")) {
    return OpenPostgresDatabase(url, options);
  }
  std::string path = url;
  if (path.starts_with("sqlite:")) path = path.substr(7);
  if (path.starts_with("//")) path = path.substr(2);
  if (path.empty()) return Status("BAD_CONFIG", "empty database path");
  return OpenSqliteDatabase(path, options);
}

}  // namespace korvalen::server
