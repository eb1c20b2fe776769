// The server's schema, as an ordered list of versioned migrations. A migration is never edited
// once released; changes come as a new migration at the end.
#pragma once

#include <span>
#include <string_view>

#include "korvalen/server/store/database.h"

namespace korvalen::server {

struct Migration {
  int version;
  std::string_view name;
  // Portable SQL (SQLite and PostgreSQL), several statements separated by ";".
  std::string_view sql;
  // Statements in one store's own dialect, each run whole after `sql`: triggers and their
  // functions, whose bodies hold ";" of their own.
  std::span<const std::string_view> sqlite_only = {};
  std::span<const std::string_view> postgres_only = {};
};

std::span<const Migration> ServerMigrations();

// Applies every migration of list newer than the recorded version, each in its own write
// transaction. On PostgreSQL a transaction-scoped advisory lock keeps concurrent starts apart.
Status ApplyMigrations(Database& db, std::span<const Migration> list);

}  // namespace korvalen::server
