// Gathering "download my data": everything the user owns (items where the user's level is owner,
// hidden ones and the trash included), their bodies, comment threads, event exceptions, stored task
// occurrences and file versions, as the archive builder of model/export takes them.
//
// The item tree always comes fresh from the Backend (`sync_bundle`), so the archive never misses a
// change the device copy has not caught up with. Bodies and threads whose revision in the device
// copy equals the Backend's are read from the vault; the rest are fetched (`sync_bodies`, 500 ids a
// call; `sync_messages`, 100 anchors a call, only where the manifest shows messages). Versions of
// files come from `list_file_variants`, at most 4 calls at once.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "korvalen/client/backend.h"
#include "korvalen/export/export_data.h"
#include "korvalen/model/status.h"
#include "korvalen/runtime/event_loop.h"
#include "korvalen/vault/vault.h"

namespace korvalen::data_export {

inline constexpr std::size_t kExportBodyChunk = 500;    // ids per sync_bodies
inline constexpr std::size_t kExportThreadChunk = 100;  // anchors per sync_messages
inline constexpr int kExportVariantCalls = 4;           // list_file_variants calls at once

// What collecting gathered: the data, and the file versions complete in the device's own copies.
struct CollectedExport {
  ExportData data;
  std::set<std::string> variants_on_device;  // variant ids
};

struct CollectOptions {
  std::string user_id;
  // The device copy of this user, or null (no copy on this device): then everything is fetched.
  std::shared_ptr<vault::Vault> vault;
  // Called on the loop with "objects", "bodies", "comments", "versions" as each step starts.
  std::function<void(std::string_view step)> on_step;
  // Asked between calls; true ends the collection with "CANCELLED".
  std::function<bool()> cancelled;
};

// Collects the export. `done` runs once, on the loop thread, with the data or the first failure:
// the Backend's "CODE:detail", "NETWORK:<detail>", "BAD_RESPONSE:<procedure>", "VAULT_IO:…" or
// "CANCELLED". Nothing is retried. Blocking vault reads run on the loop's workers.
// REQUIRES: the loop thread; `loop` and `backend` outlive the collection.
void CollectExport(runtime::EventLoop& loop, client::Backend& backend, CollectOptions options,
                   std::function<void(Result<CollectedExport>)> done);

}  // namespace korvalen::data_export
