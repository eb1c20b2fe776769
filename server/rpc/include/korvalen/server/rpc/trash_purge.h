// The periodic purge of the trash: items kept there 30 days are deleted for good.
#pragma once

#include "korvalen/server/auth/services.h"

namespace korvalen::server {

// Deletes every item whose 30 days in the trash are over (by the services' clock), with its
// relations, states and history, and tells its owners. Returns how many were deleted, or the
// store's failure. Safe to run from several servers at once.
Result<int64_t> PurgeExpiredTrash(Services& services);

}  // namespace korvalen::server
