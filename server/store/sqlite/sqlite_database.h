// The SQLite store: one file in WAL mode with foreign keys on and a busy timeout. Writers are
// serialised inside the process (one process is the whole server on SQLite), readers run in
// parallel on pooled connections.
#pragma once

#include <memory>
#include <string>

#include "korvalen/server/store/database.h"

namespace korvalen::server {

Result<std::unique_ptr<Database>> OpenSqliteDatabase(const std::string& path,
                                                     DatabaseOptions options);

}  // namespace korvalen::server
