/*
 * Deletes items whose time in the trash has run out, oldest first, one write transaction per
 * batch, and tells their owners. Notices and the count are gathered inside the transaction, but
 * published and added up only once it has succeeded, so a failed batch announces nothing. A
 * failure ends the purge with its status, while earlier batches stay deleted.
 */
#include "korvalen/server/rpc/trash_purge.h"

#include "korvalen/server/base/log.h"
#include "korvalen/server/items/item_store.h"

namespace korvalen::server {
namespace {

constexpr int64_t kBatch = 500;  // items per transaction, so no purge holds the store long

}  // namespace

Result<int64_t> PurgeExpiredTrash(Services& s) {
  int64_t total = 0;
  while (true) {
    std::vector<Notice> notices;
    int64_t deleted = 0;
    const Status st = s.db.Run(TxMode::kWrite, [&](Tx& tx) -> Status {
      // Set afresh: the store may run this body again.
      notices.clear();
      deleted = 0;
      const std::string cutoff = TrashCutoff(s.clock.Now());
      const auto ids = tx.Query(std::string("SELECT id, rev, msg_rev FROM items WHERE trashed_at "
                                            "<= ? ORDER BY trashed_at LIMIT ?") +
                                    tx.ForUpdate(),
                                {cutoff, kBatch});
      for (const Row& r : ids) {
        std::vector<std::string> owners;
        for (const Row& o :
             tx.Query("SELECT user_id FROM item_access WHERE item_id = ? AND state = 'owner'",
                      {r.Text(0)})) {
          owners.push_back(o.Text(0));
        }
        deleted +=
            tx.Exec("DELETE FROM items WHERE id = ? AND trashed_at <= ?", {r.Text(0), cutoff});
        nlohmann::json entry = {{"id", r.Text(0)},        {"rev", nullptr}, {"msg_rev", nullptr},
                                {"origin", ""},           {"new", false},   {"old_rev", r.Int(1)},
                                {"old_msg_rev", r.Int(2)}};
        // An item without an owner row is still deleted, just without a notice.
        if (!owners.empty()) {
          notices.push_back(
              {std::move(owners), "item", {{"items", nlohmann::json::array({entry})}}, ""});
        }
      }
      return Status::Ok();
    });
    if (!st.ok()) return st;
    for (Notice& n : notices) s.publisher.Publish(std::move(n));
    total += deleted;
    // A short batch means nothing more was due: 1200 expired items go as 500, 500 and 200. Exactly
    // 500 take a second, empty pass.
    if (deleted < kBatch) break;
  }
  if (total > 0) LogInfo("trash_purged", {{"items", total}});
  return total;
}

}  // namespace korvalen::server
