// Operator commands run against the store without starting the HTTP front:
//   korvalen-server admin list-users
//   korvalen-server admin approve <email>
//   korvalen-server admin make-admin <email>
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "korvalen/server/store/database.h"

namespace korvalen::server {

// Runs one admin command on db (already migrated). Returns the process exit code: 0 done,
// 1 no such user or store failure, 2 bad usage.
int RunAdminCommand(Database& db, const std::vector<std::string>& args, std::ostream& out,
                    std::ostream& err);

}  // namespace korvalen::server
