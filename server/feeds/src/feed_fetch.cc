#include "korvalen/server/feeds/feed_fetch.h"

namespace korvalen::server::feeds {

FetchResult FetchFeed(const FetchRequest&, const FetchLimits&) {
  return FetchResult{.error = "network"};
}

std::string CheckFeedUrl(std::string_view) {
  return "bad_url";
}

}  // namespace korvalen::server::feeds
