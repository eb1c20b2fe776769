/*
 * Fetches a feed one hop at a time. For each hop FetchFeed parses the link, resolves and checks
 * its host, and has Request perform a single transfer; a redirect starts the next round with the
 * new link, and another answer goes to Outcome. During a transfer curl calls OnOpenSocket,
 * OnHeader and OnBody, which vet the connection and fill a shared Transfer. They stop a transfer
 * by returning less than they were given, so a write error from curl is often a wanted end. One
 * deadline covers the whole chain.
 */
#include "korvalen/server/feeds/feed_fetch.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "feed_address.h"

namespace korvalen::server::feeds {
namespace {

using internal::FeedUrl;
using internal::ResolvedHost;
using Clock = std::chrono::steady_clock;

// What one request learnt. Only the final response head counts (interim 1xx heads reset it).
struct Transfer {
  // Set by Request before the transfer; the one field that outlives a new response head.
  std::size_t max_bytes = 0;
  // Stays 0 until a status line is read, which Request takes as no answer.
  long status = 0;
  // Tells a stop at the size cap from the other stops, for which curl reports the same write
  // error.
  bool too_large = false;
  std::optional<std::string> location, etag, last_modified;
  std::string body;
};

// 304 is left out on purpose: it has no new address and becomes a not-modified result in Outcome.
bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// The lengths must match first: the views are not null-terminated, and curl_strnequal compares
// only the given number of characters, ignoring case.
bool NameIs(std::string_view name, std::string_view wanted) {
  return name.size() == wanted.size() && curl_strnequal(name.data(), wanted.data(), name.size());
}

// curl calls this once for each header line, line ending included. A return value other than the
// line's size aborts the transfer.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // The reset would set the cap to 0, and OnBody would then refuse the first byte.
    const std::size_t max_bytes = transfer->max_bytes;
    *transfer = Transfer{};
    transfer->max_bytes = max_bytes;
    // In "HTTP/1.1 302 Found" the number starts after the first space, and strtol stops at the
    // next one, giving 302.
    const std::size_t space = line.find(' ');
    if (space != std::string_view::npos)
      transfer->status = std::strtol(line.data() + space + 1, nullptr, 10);
    return line.size();
  }
  // A blank line ends the head, so status and location are complete here. The 0 for a redirect
  // surfaces in Request as a write error with a known status, which is not a failure.
  if (Trim(line).empty()) {
    // A redirect's body is never read: the next address is all it gives.
    return IsRedirect(transfer->status) ? 0 : line.size();
  }
  // Split at the first colon only, since a Location value has colons of its own. A repeated header
  // keeps its last value.
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return line.size();
  const std::string_view name = line.substr(0, colon);
  std::string value(Trim(line.substr(colon + 1)));
  if (NameIs(name, "location")) transfer->location = std::move(value);
  else if (NameIs(name, "etag")) transfer->etag = std::move(value);
  else if (NameIs(name, "last-modified")) transfer->last_modified = std::move(value);
  return line.size();
}

// Receives the body after decompression, so the cap holds for what a small compressed answer
// would expand to: the transfer stops as soon as the cap is passed.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (transfer->status < 200 || transfer->status > 299) return 0;  // an error's body is not wanted
  // Tested before appending, so the stored body never exceeds the cap; a body of exactly max_bytes
  // is accepted.
  if (transfer->body.size() + bytes > transfer->max_bytes) {
    transfer->too_large = true;
    return 0;
  }
  transfer->body.append(data, bytes);
  return bytes;
}

// Refuses any connection to an address that was not checked, whatever curl was told.
struct Pinned {
  // Not owned: the list must live until the transfer is over.
  const ResolvedHost* resolved;
};

curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
  const auto* pinned = static_cast<const Pinned*>(user);
  // The same function spelled the checked addresses, so plain text comparison is enough. A refused
  // socket leaves the status at 0 and ends as "network".
  const std::string text = internal::AddressText(&address->addr);
  const auto& allowed = pinned->resolved->addresses;
  if (std::find(allowed.begin(), allowed.end(), text) == allowed.end()) return CURL_SOCKET_BAD;
  return socket(address->family, address->socktype, address->protocol);
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One request without following redirects; `error` stays empty when a response head arrived.
struct Hop {
  std::string error;
  Transfer transfer;
};

// Performs one transfer to the checked addresses. The lists, the pinned addresses and the Transfer
// are handed to curl as pointers, so they must stay alive until curl_easy_perform returns.
Hop Request(const FeedUrl& url, const ResolvedHost& resolved, const FetchRequest& request,
            const FetchLimits& limits, std::chrono::milliseconds remaining) {
  // Worker threads may arrive here together; the global setup must run once, before the first
  // handle is made.
  static std::once_flag global;
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  Hop hop;
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return {"network", {}};
  CURL* c = curl.get();
  std::unique_ptr<curl_slist, CurlDeleter> resolve;
  // Only a host name needs a resolve entry. When the link names the address itself, with or
  // without brackets, curl has nothing to look up.
  if (std::find(resolved.addresses.begin(), resolved.addresses.end(), url.host) ==
          resolved.addresses.end() &&
      std::find(resolved.addresses.begin(), resolved.addresses.end(), "[" + url.host + "]") ==
          resolved.addresses.end()) {
    std::string entry = url.host + ":" + std::to_string(url.port) + ":";
    for (std::size_t i = 0; i < resolved.addresses.size(); ++i) {
      entry += (i == 0 ? "" : ",") + resolved.addresses[i];
    }
    resolve.reset(curl_slist_append(nullptr, entry.c_str()));
  }
  std::unique_ptr<curl_slist, CurlDeleter> headers(
      curl_slist_append(nullptr, "Accept: text/calendar, */*;q=0.5"));
  if (request.etag) {
    // Appending returns the list's head, so ownership is released to the call and taken back from
    // its result.
    headers.reset(curl_slist_append(headers.release(), ("If-None-Match: " + *request.etag).c_str()));
  }
  if (request.last_modified) {
    headers.reset(curl_slist_append(headers.release(),
                                    ("If-Modified-Since: " + *request.last_modified).c_str()));
  }
  Pinned pinned{&resolved};
  hop.transfer.max_bytes = limits.max_bytes;
  curl_easy_setopt(c, CURLOPT_URL, url.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Each new address must first pass through ParseFeedUrl and ResolveChecked, which curl would
  // skip if it followed redirects itself.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");  // a proxy would resolve the name itself
  if (resolve) curl_easy_setopt(c, CURLOPT_RESOLVE, resolve.get());
  curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
  curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &pinned);
  // Keeps curl from using signals for timeouts, which does not suit a process with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // For curl 0 means no limit, so the caller must pass a positive time.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
  // Also makes curl decompress the answer, so OnBody counts and stores plain bytes.
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  curl_easy_setopt(c, CURLOPT_USERAGENT, "korvalen-feeds/1");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &hop.transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &hop.transfer);
  if (!limits.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, limits.ca_file.c_str());
  const CURLcode code = curl_easy_perform(c);
  // The cap comes first because curl reports it as a write error. A write error with a status is a
  // callback's own stop: a 404 with a body ends here without an error and becomes "http_404" in
  // Outcome.
  if (hop.transfer.too_large) {
    hop.error = "too_large";
  } else if (code == CURLE_OPERATION_TIMEDOUT) {
    hop.error = "timeout";
  } else if (hop.transfer.status == 0 || (code != CURLE_OK && code != CURLE_WRITE_ERROR)) {
    hop.error = "network";
  }
  return hop;
}

FetchResult Failure(std::string error) {
  FetchResult result;
  result.error = std::move(error);
  return result;
}

// The answer of the final response head.
FetchResult Outcome(Transfer transfer, const FetchRequest& request) {
  const long status = transfer.status;
  // Must come before the range test, which would turn it into "http_304".
  if (status == 304) {
    FetchResult result;
    result.not_modified = true;
    // A 304 may omit its validators; the ones sent are then still valid, so the caller can store
    // the result's fields as they are.
    result.etag = transfer.etag ? transfer.etag : request.etag;
    result.last_modified = transfer.last_modified ? transfer.last_modified : request.last_modified;
    return result;
  }
  if (status == 401 || status == 403) return Failure("forbidden");
  // A redirect status without a Location header also ends here, for example as "http_302".
  if (status < 200 || status > 299) return Failure("http_" + std::to_string(status));
  if (transfer.body.empty()) return Failure("empty");
  FetchResult result;
  result.body = std::move(transfer.body);
  result.etag = std::move(transfer.etag);
  result.last_modified = std::move(transfer.last_modified);
  return result;
}

}  // namespace

FetchResult FetchFeed(const FetchRequest& request, const FetchLimits& limits) {
  // Fixed once for all hops, so a chain of slow redirects cannot stretch the timeout.
  const Clock::time_point deadline = Clock::now() + limits.timeout;
  std::optional<FeedUrl> url = internal::ParseFeedUrl(request.url);
  for (int redirects = 0;; ++redirects) {
    if (!url) return Failure("bad_url");
    const auto time_left = [&] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    };
    const ResolvedHost resolved = internal::ResolveChecked(*url, limits.test_allow, time_left());
    if (!resolved.error.empty()) return Failure(resolved.error);
    // Measured again because the lookup has used part of the time.
    const auto remaining = time_left();
    if (remaining.count() <= 0) return Failure("timeout");
    Hop hop = Request(*url, resolved, request, limits, remaining);
    if (!hop.error.empty()) return Failure(hop.error);
    if (!IsRedirect(hop.transfer.status) || !hop.transfer.location) {
      return Outcome(std::move(hop.transfer), request);
    }
    // The counter holds the redirects already followed: with a limit of 5 the sixth request may
    // still succeed, but a redirect in its answer fails.
    if (redirects == limits.max_redirects) return Failure("redirects");
    // The link may be relative to the current address. An unusable one gives nullopt, and the next
    // round reports "bad_url".
    url = internal::ParseFeedUrl(*hop.transfer.location, &url->url);
  }
}

// Resolves the host but never connects. It may block for up to the lookup time, and "network" and
// "timeout" both count as acceptable.
std::string CheckFeedUrl(std::string_view link, const std::vector<std::string>& test_allow) {
  const std::optional<FeedUrl> url = internal::ParseFeedUrl(link);
  if (!url) return "bad_url";
  // A name that does not resolve now may later; only a forbidden answer makes the link unsuitable.
  constexpr std::chrono::seconds kLookupTime{10};
  return internal::ResolveChecked(*url, test_allow, kLookupTime).error == "bad_url" ? "bad_url" : "";
}

}  // namespace korvalen::server::feeds
