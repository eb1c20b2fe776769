// Bringing a calendar's events in line with what its feed holds now, by UID: new UIDs become
// event items, changed ones are updated, unchanged ones are left alone, and UIDs that left the
// feed are hidden (their items are kept 30 days in case they come back).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "feeds/feed_store.h"
#include "korvalen/server/base/publisher.h"
#include "korvalen/server/base/random.h"
#include "korvalen/server/feeds/ical_parse.h"
#include "korvalen/server/store/database.h"

namespace korvalen::server::feeds {

struct ApplyCounts {
  int64_t created = 0, updated = 0, hidden = 0, unchanged = 0;
};

// Applies the parsed calendar to the feed's events at time `at` (ISO), in the caller's write
// transaction: events are owned by the feed's owner, children of the calendar, marked external
// and outside the item quota. Adds the "item" notice for the owner to `notices` (none when
// nothing changed). REQUIRES: the feed row is locked by the caller's transaction.
ApplyCounts ApplyCalendar(Tx& tx, Random& random, const FeedRow& feed,
                          const ParsedCalendar& calendar, const std::string& at,
                          std::vector<Notice>& notices);

// The hash that tells whether a feed's event changed since it was last applied.
std::string EventHash(const ParsedEvent& event);

}  // namespace korvalen::server::feeds
