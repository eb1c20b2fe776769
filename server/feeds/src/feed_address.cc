/*
 * Decides which addresses a feed link may lead to. ParseFeedUrl has curl split and normalise the
 * link, then ResolveChecked looks the host up and tests each IPv4 and IPv6 answer against the
 * forbidden ranges. An IPv6 address that carries an IPv4 one is judged by the IPv4 table.
 * Addresses are handed back as AddressText spells them, and the allow list and later comparisons
 * depend on that spelling.
 */
#include "feed_address.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace korvalen::server::feeds::internal {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
  void operator()(char* text) const { curl_free(text); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Copies the part and frees curl's own string. A part the link does not have gives nullopt, like
// an error.
std::optional<std::string> Part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::unique_ptr<char, UrlDeleter> owned(value);
  return std::string(value);
}

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

struct Ipv4Range {
  // In host byte order, with the bits past the prefix zero; otherwise no address could match.
  std::uint32_t network;
  // Must be 1 to 32: a prefix of 0 would shift a 32-bit value by 32, which is undefined.
  int prefix;
};

constexpr std::uint32_t Ip(int a, int b, int c, int d) {
  return (std::uint32_t(a) << 24) | (std::uint32_t(b) << 16) | (std::uint32_t(c) << 8) |
         std::uint32_t(d);
}

// IPv4 ranges that are not the public internet (RFC 6890 and friends).
constexpr std::array<Ipv4Range, 11> kForbiddenIpv4 = {{
    {Ip(0, 0, 0, 0), 8},        // "this network", the unspecified address
    {Ip(10, 0, 0, 0), 8},       // private
    {Ip(100, 64, 0, 0), 10},    // shared address space (carrier NAT)
    {Ip(127, 0, 0, 0), 8},      // loopback
    {Ip(169, 254, 0, 0), 16},   // link-local, the cloud metadata service among them
    {Ip(172, 16, 0, 0), 12},    // private
    {Ip(192, 0, 0, 0), 24},     // protocol assignments
    {Ip(192, 168, 0, 0), 16},   // private
    {Ip(198, 18, 0, 0), 15},    // benchmarking
    {Ip(224, 0, 0, 0), 4},      // multicast
    {Ip(240, 0, 0, 0), 4},      // reserved, the broadcast address among them
}};

bool IsForbiddenIpv4(std::uint32_t address) {
  return std::any_of(kForbiddenIpv4.begin(), kForbiddenIpv4.end(), [&](const Ipv4Range& range) {
    const std::uint32_t mask = ~std::uint32_t(0) << (32 - range.prefix);
    return (address & mask) == range.network;
  });
}

std::uint32_t Ipv4At(const std::uint8_t* bytes) {
  return Ip(bytes[0], bytes[1], bytes[2], bytes[3]);
}

bool IsForbiddenIpv6(const std::uint8_t* b) {
  static constexpr std::uint8_t kZero[16] = {};
  static constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  static constexpr std::uint8_t kNat64[12] = {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
  if (std::memcmp(b, kZero, 15) == 0) return true;  // :: and ::1
  // Forms that carry an IPv4 address: mapped ::ffff:a.b.c.d, compatible ::a.b.c.d, NAT64
  // 64:ff9b::a.b.c.d and 6to4 2002:aabb:ccdd::.
  if (std::memcmp(b, kMapped, 12) == 0 || std::memcmp(b, kZero, 12) == 0 ||
      std::memcmp(b, kNat64, 12) == 0) {
    return IsForbiddenIpv4(Ipv4At(b + 12));
  }
  // 6to4 keeps the IPv4 address right after the prefix: 2002:c0a8:101:: holds c0 a8 01 01, which
  // is 192.168.1.1.
  if (b[0] == 0x20 && b[1] == 0x02) return IsForbiddenIpv4(Ipv4At(b + 2));
  if ((b[0] & 0xfe) == 0xfc) return true;                    // unique local fc00::/7
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return true;    // link-local fe80::/10
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return true;    // old site-local fec0::/10
  if (b[0] == 0xff) return true;                             // multicast
  return false;
}

bool IsAllowedForTests(const FeedUrl& url, const std::string& address,
                       const std::vector<std::string>& test_allow) {
  // Only a link that names the address itself: a name that resolves to loopback stays out.
  const bool literal = url.host == address || "[" + url.host + "]" == address;
  const std::string host_port = address + ":" + std::to_string(url.port);
  return literal &&
         std::find(test_allow.begin(), test_allow.end(), host_port) != test_allow.end();
}

}  // namespace

std::optional<FeedUrl> ParseFeedUrl(std::string_view text, const std::string* base) {
  std::string link(text);
  if (Lower(link.substr(0, 9)) == "webcal://") link = "https://" + link.substr(9);
  UrlHandle url(curl_url());
  if (!url) return std::nullopt;
  if (base != nullptr && curl_url_set(url.get(), CURLUPART_URL, base->c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  // The flag lets curl parse schemes it cannot fetch; the scheme test below then decides which
  // ones pass.
  if (curl_url_set(url.get(), CURLUPART_URL, link.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  FeedUrl out;
  out.scheme = Lower(Part(url.get(), CURLUPART_SCHEME).value_or(""));
  if (out.scheme == "webcal") {
    out.scheme = "https";
    if (curl_url_set(url.get(), CURLUPART_SCHEME, "https", 0) != CURLUE_OK) return std::nullopt;
  }
  if (out.scheme != "http" && out.scheme != "https") return std::nullopt;
  const auto host = Part(url.get(), CURLUPART_HOST);
  // The flag yields 80 or 443 when the link names no port, so a port is at hand for the allow list
  // and curl's resolve list.
  const auto port = Part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  const auto whole = Part(url.get(), CURLUPART_URL);
  if (!host || host->empty() || !port || !whole) return std::nullopt;
  out.host = *host;
  // For "[::1]" the bracket is at index 4, so three characters from index 1 remain: "::1", the
  // form getaddrinfo accepts.
  if (out.host.front() == '[') out.host = out.host.substr(1, out.host.find(']') - 1);
  out.port = std::atoi(port->c_str());
  // Read back from the handle, not from the input, so a relative link is now absolute and can
  // serve as the base of the next one.
  out.url = *whole;
  return out;
}

// The address must be IPv4 or IPv6: a family other than AF_INET is read as IPv6.
std::string AddressText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
              sizeof text);
    return text;
  }
  inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
            sizeof text);
  return "[" + std::string(text) + "]";
}

bool IsForbiddenAddress(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    // The table is in host byte order, the socket address in network order.
    return IsForbiddenIpv4(ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr));
  }
  if (address->sa_family == AF_INET6) {
    return IsForbiddenIpv6(reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr.s6_addr);
  }
  // An address of another family cannot be judged, so it is refused.
  return true;
}

ResolvedHost ResolveChecked(const FeedUrl& url, const std::vector<std::string>& test_allow,
                            std::chrono::milliseconds time_left) {
  // getaddrinfo has no deadline of its own: it runs on a thread of its own that may outlive
  // this call, and the answer is used only when it comes in time.
  struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;  // guarded by mutex
    addrinfo* found = nullptr;
    // Runs when the last of the two owners, caller or thread, lets go, so an answer that comes too
    // late is still freed.
    ~Lookup() {
      if (found != nullptr) freeaddrinfo(found);
    }
  };
  auto lookup = std::make_shared<Lookup>();
  // The host is copied because the caller's link may be gone while the thread still runs.
  std::thread([lookup, host = url.host] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo could list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) found = nullptr;
    std::lock_guard lock(lookup->mutex);
    lookup->found = found;
    lookup->finished = true;
    lookup->done.notify_all();
  }).detach();
  std::unique_lock lock(lookup->mutex);
  // The predicate catches an answer that came before the wait began. With no time left the wait
  // returns at once.
  if (!lookup->done.wait_for(lock, time_left, [&] { return lookup->finished; })) {
    return {"timeout", {}};
  }
  if (lookup->found == nullptr) return {"network", {}};
  const addrinfo* found = lookup->found;
  ResolvedHost resolved;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
    std::string text = AddressText(entry->ai_addr);
    if (IsForbiddenAddress(entry->ai_addr) && !IsAllowedForTests(url, text, test_allow)) {
      // One forbidden answer rejects the whole host, even beside public ones, since curl may
      // connect to any address on the list.
      return {"bad_url", {}};
    }
    if (std::find(resolved.addresses.begin(), resolved.addresses.end(), text) ==
        resolved.addresses.end()) {
      resolved.addresses.push_back(std::move(text));
    }
  }
  if (resolved.addresses.empty()) return {"network", {}};
  return resolved;
}

}  // namespace korvalen::server::feeds::internal
