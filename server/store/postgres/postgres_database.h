// The PostgreSQL store over libpq: a pool of connections, statements sent with their parameters
// separately (PQexecParams), READ COMMITTED transactions.
#pragma once

#include <memory>
#include <string>

#include "korvalen/server/store/database.h"

namespace korvalen::server {

Result<std::unique_ptr<Database>> OpenPostgresDatabase(const std::string& url,
                                                       DatabaseOptions options);

}  // namespace korvalen::server
