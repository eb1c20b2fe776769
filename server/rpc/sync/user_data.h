// One user's data as the device copy keeps it, read from the store: the items the user sees (live
// and in the trash) as model rows, the relations among them, the access rows the user may know,
// the manifest of bodies and threads, the trash entries and the session block. The read
// procedures answer from these records and evaluate listings over them with the same model code
// the device copy runs, so the two answer identically.
#pragma once

#include <string>
#include <string_view>

#include "korvalen/model/core_snapshot.h"
#include "korvalen/model/timestamp.h"
#include "korvalen/server/store/database.h"

namespace korvalen::server {

// How much of the rows' `details` to load. An answer copies the stored text of each; parsing
// is only for readers that look inside.
enum class DetailsLoad {
  kNone,         // left empty
  kText,         // the stored text only
  kForListings,  // the text, parsed for the types a listing reads (view::ListingReadsDetailsOf)
  kParsed,       // the text, parsed for every row
};

// What to load besides the item rows; leaving parts out keeps a read cheap.
struct UserDataParts {
  bool trash = true;     // trashCore and the trash entries
  bool access = true;    // access rows
  bool manifest = true;  // body and thread revisions
  bool session = true;   // the session block (hidden items and their times, offers)
  DetailsLoad details = DetailsLoad::kParsed;
};

// Reads the data of `user_id` as of `now`. `core` holds the live items, `trashCore` the trashed
// ones the user owns (entries the 30 days have not expired), both ordered newest first. Each row
// carries the user's level and personal state and its `parents` (nesting targets the user sees).
// Relations are those whose two ends the user sees; a private nesting only for its creator.
// Access rows: every row of an item the user owns, else the owners' rows and the user's own.
// REQUIRES: inside Database::Run.
model::CoreSnapshot LoadUserData(Tx& tx, std::string_view user_id, model::Instant now,
                                 UserDataParts parts = {});

// The SQL of the ids the user sees, as a subquery with the column `id` and `level` (the rank);
// it takes the user id as its one parameter.
extern const std::string kVisibleItemsSql;

}  // namespace korvalen::server
