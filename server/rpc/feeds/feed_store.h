// The feeds table: one row per subscribed calendar, with its sealed address, its schedule and
// the outcome of the last fetch. Shared by the feed procedures, the scheduler and the preview.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvalen/server/auth/services.h"
#include "korvalen/server/base/publisher.h"
#include "korvalen/server/store/database.h"

namespace korvalen::server::feeds {

inline constexpr int64_t kMaxFeedsPerUser = 20;
// The longest link a feed may have, in UTF-16 code units.
inline constexpr size_t kMaxFeedUrlLength = 2000;
inline constexpr int64_t kDefaultRefreshHours = 6;
// A refresh asked this soon after a fetch started adds nothing: that fetch is fresh enough.
inline constexpr std::chrono::seconds kRefreshCoalesce{60};
// A UID missing from its feed keeps its item (hidden) this long, in case it comes back.
inline constexpr std::chrono::days kGoneKeep{30};

// The host of a link a user gives, for logs: nullopt unless the link is http, https or webcal
// with a host and holds no spaces or control characters. Only the form is checked here; which
// addresses may be reached is the fetcher's to decide when it fetches.
std::optional<std::string> FeedUrlHost(std::string_view url);

// Whether `hours` is an interval a feed may have (1, 6 or 24).
bool IsRefreshHours(int64_t hours);

struct FeedRow {
  std::string calendar_id;
  std::string owner_id;
  std::string url;         // opened; never logged nor put in an error
  std::string url_sealed;  // as stored: tells whether the address changed meanwhile
  std::string host;
  int64_t refresh_hours = kDefaultRefreshHours;
  std::optional<std::string> ok_at, error;
  int64_t events = 0;
  std::optional<std::string> etag, last_modified, content_hash;
  std::string next_at;
  int64_t failures = 0;
  std::optional<std::string> fetch_started_at;
  bool paused = false;
};

// The feed of the calendar, or nullopt when the calendar is no subscription. With for_update
// the row stays locked until the transaction ends (PostgreSQL).
std::optional<FeedRow> LoadFeed(Tx& tx, const Services& services, std::string_view calendar_id,
                                bool for_update = false);

// The address sealed with the server key, for the url_sealed column.
std::string SealUrl(Services& services, std::string_view url);

// When a feed fetched now with success is due again: the interval ± 5 %, so that feeds added
// together do not stay together.
std::string NextFetchAt(Services& services, TimePoint now, int64_t refresh_hours);
// When a feed is tried again after `failures` failures in a row (1 or more): 15 minutes,
// doubling with every further failure, never later than the interval.
std::string RetryAt(TimePoint now, int64_t failures, int64_t refresh_hours);

// Pauses the calendar's feed (its calendar went to the trash) or resumes it: while paused it is
// not fetched and its events are hidden with the calendar; resuming shows again the events the
// feed still holds. Answers the "item" notice that tells the feed's owner of the events that left
// or came back (origin left empty); nothing when the calendar is no subscription, is already in
// that state or holds no events.
std::optional<Notice> SetFeedPaused(Tx& tx, std::string_view calendar_id, bool paused,
                                    std::string_view at);

// Hides an event item of a feed from everyone (its owner row goes), or shows it to the feed's
// owner again.
void HideFeedEvent(Tx& tx, std::string_view item_id);
void ShowFeedEvent(Tx& tx, std::string_view item_id, std::string_view owner_id,
                   std::string_view at);

}  // namespace korvalen::server::feeds
