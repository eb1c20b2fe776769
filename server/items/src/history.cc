/*
 * Appends one history row per call within the caller's transaction, so it is kept or rolled back
 * with the change it describes.
 */
#include "korvalen/server/items/history.h"

namespace korvalen::server {

void RecordHistory(Tx& tx, Random& random, const HistoryRow& row) {
  // A null detail is stored as SQL NULL, not as the JSON text "null".
  tx.Exec(
      "INSERT INTO item_history (id, item_id, at, pos, what, detail, rel_kind, rel_dir, "
      "other_id, other_type, level, who_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {random.Uuid(), row.item_id, row.at, row.pos, row.what,
       row.detail.is_null() ? Param(nullptr) : Param(row.detail.dump()), row.rel_kind, row.rel_dir,
       row.other_id, row.other_type, row.level, row.who_id});
}

}  // namespace korvalen::server
