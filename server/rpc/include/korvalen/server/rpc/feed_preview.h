// The check of a new address for a subscribed calendar before it replaces the old one:
// POST /feeds/v1/preview with a bearer token and {calendar_id, url}. The address is fetched and
// read, and its UIDs compared with the calendar's; the subscription never changes.
#pragma once

#include "korvalen/server/auth/services.h"
#include "korvalen/server/feeds/feed_fetch.h"
#include "korvalen/server/http/http_server.h"

namespace korvalen::server {

// Previews a user may ask for per minute.
inline constexpr int kFeedPreviewsPerMinute = 10;

// 200 {ok, error?, same, matched, old_total, comments_lost, name?}: ok false with the fetcher's
// or the reader's error code when the address gives no calendar. 401 signed out, 403 not an
// approved member or not an owner of the calendar, 400 "BAD_JSON:*"/"BAD_ARG:<name>" for a
// body that is not {calendar_id, url}, 429 "RATE_LIMITED" past kFeedPreviewsPerMinute. Blocks
// for the fetch (no transaction is open meanwhile).
HttpResponse PreviewFeed(Services& services, const feeds::FetchLimits& limits,
                         const HttpRequest& request);

}  // namespace korvalen::server
