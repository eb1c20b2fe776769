// bundle_preview: what hiding, trashing, unhiding, restoring or sharing an item would take
// along. See docs/backend-api.md for which items belong to the bundle.
#pragma once

#include "korvalen/server/rpc/procedure.h"

namespace korvalen::server {

Result<nlohmann::json> BundlePreview(CallContext& c);

}  // namespace korvalen::server
