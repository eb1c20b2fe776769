// Fetching a subscribed calendar from the outside world. The address comes from a user, so the
// fetcher is the one place that decides what the server may reach: http(s) only, no address
// inside this machine or its networks (checked for every DNS answer and after every redirect),
// bounded in time and size. The address may carry a token: it never appears in an error or a log.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvalen::server::feeds {

struct FetchLimits {
  std::chrono::seconds timeout{30};
  std::size_t max_bytes = 10 << 20;   // after decompression
  int max_redirects = 5;
  std::vector<std::string> test_allow;  // "host:port" admitted although loopback (tests only)
  std::string ca_file;  // tests only: trust this authority instead of the system's; "" = system
};

struct FetchRequest {
  std::string url;                        // http(s) or webcal
  std::optional<std::string> etag;        // sent as If-None-Match
  std::optional<std::string> last_modified;  // sent as If-Modified-Since
};

struct FetchResult {
  std::string error;        // "" on success, else one of: bad_url empty forbidden http_<status>
                            // network redirects timeout too_large
  bool not_modified = false;  // a 304
  std::string body;           // decompressed
  std::optional<std::string> etag, last_modified;
};

// Blocking; call from a worker thread. Every resolved address is checked (no loopback, private,
// link-local, multicast, metadata, unspecified; IPv4 and IPv6, mapped forms too) and pinned with
// CURLOPT_RESOLVE; redirects are followed by hand and re-checked.
FetchResult FetchFeed(const FetchRequest& request, const FetchLimits& limits);

// The same address check alone, for a link given by a user ("bad_url" or ""). A name that does
// not resolve passes: the fetch reports "network" for it later. `test_allow` as in FetchLimits.
std::string CheckFeedUrl(std::string_view url, const std::vector<std::string>& test_allow = {});

}  // namespace korvalen::server::feeds
