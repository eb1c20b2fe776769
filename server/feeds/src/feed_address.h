// Where a feed may be fetched from: the address checks every fetch and link check share.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sockaddr;

namespace korvalen::server::feeds::internal {

// A link split for fetching: `webcal` already read as https.
struct FeedUrl {
  std::string url;     // the whole link as curl will request it
  std::string scheme;  // "http" or "https"
  std::string host;    // a name, or an IP address without brackets
  int port = 0;
};

// Parses `url` (absolute, or relative to `base` when given, as a Location header is). nullopt
// when it is not a well-formed http, https or webcal link.
std::optional<FeedUrl> ParseFeedUrl(std::string_view url, const std::string* base = nullptr);

// True when the server must never connect to `address`: loopback, private, shared (100.64/10),
// link-local (the cloud metadata address with it), multicast, unspecified, broadcast and other
// reserved IPv4 ranges, and the IPv6 forms of all of them (mapped, compatible, NAT64, 6to4).
bool IsForbiddenAddress(const sockaddr* address);

// "1.2.3.4" or "[2001:db8::1]": how curl's resolve list and the test allow list spell an address.
std::string AddressText(const sockaddr* address);

// The host's addresses as curl's resolve list wants them ("1.2.3.4", "[2001:db8::1]"), every one
// of them checked. Error "bad_url" when any is forbidden (unless the link names the address
// itself and "host:port" is in `test_allow`), "network" when the name does not resolve,
// "timeout" when no answer came within `time_left`.
struct ResolvedHost {
  std::string error;
  std::vector<std::string> addresses;
};
ResolvedHost ResolveChecked(const FeedUrl& url, const std::vector<std::string>& test_allow,
                            std::chrono::milliseconds time_left);

}  // namespace korvalen::server::feeds::internal
