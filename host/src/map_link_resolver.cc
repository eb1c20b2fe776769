/*
 * Follows a map link's redirects one GET at a time, until a response no longer redirects or the
 * request limit is reached. OnHeader fills a ResponseHead and aborts the transfer at the blank
 * line, which Fetch then treats as success. ResolveMapLink checks each new address with IsMapLink
 * before requesting it, and one Client, set up by Init before the first Fetch, serves all the
 * hops.
 */
#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "korvalen/host/map_link.h"
#include "map_link_url.h"

namespace korvalen::host {
namespace {

// Counts requests, not redirects: a redirect in the fifth response is still checked and can become
// the result without being fetched.
constexpr int kMaxRequests = 5;

// What one request learnt: the status and the first Location header of the final response head.
struct ResponseHead {
  long status = 0;
  std::optional<std::string> location;
  // Set at the blank line that ends a non-interim head; it tells Fetch that the abort was
  // intended.
  bool complete = false;
};

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// The unsigned type makes bytes from 128 up fail too. A Location that fails here makes the
// response count as no redirect, not as an error.
bool IsVisibleAsciiOrTab(std::string_view text) {
  for (unsigned char c : text) {
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

// Records the head and stops the transfer at its end, so no body byte is ever read.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* head = static_cast<ResponseHead*>(user);
  std::string_view line(data, size * count);
  // Each status line starts afresh, so fields of an interim head don't leak into the final one.
  // For "HTTP/1.1 302 Found" the space is at 8 and strtol reads 302.
  if (line.starts_with("HTTP/")) {
    *head = ResponseHead{};
    std::size_t space = line.find(' ');
    if (space != std::string_view::npos)
      head->status = std::strtol(line.data() + space + 1, nullptr, 10);
    return line.size();
  }
  if (Trim(line).empty()) {
    if (head->status >= 100 && head->status < 200) return line.size();  // an interim head
    head->complete = true;
    return 0;  // ends the transfer before the body
  }
  std::size_t colon = line.find(':');
  // The first Location wins. The comparison covers only `colon` characters, so a shorter name such
  // as "loc" would match without the length check.
  if (colon != std::string_view::npos && !head->location &&
      curl_strnequal(line.data(), "location", colon) && colon == 8) {
    head->location = std::string(Trim(line.substr(colon + 1)));
  }
  return line.size();
}

// Accepting no bytes makes libcurl abort if body data does arrive.
size_t OnBody(char*, size_t, size_t, void*) {
  return 0;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

class Client {
 public:
  explicit Client(const MapLinkResolverOptions& options) : options_(options) {}

  // Builds the handle; on failure returns false with the reason in `error`.
  bool Init(std::string* error) {
    static std::once_flag global;
    std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    curl_.reset(curl_easy_init());
    if (!curl_) {
      *error = "curl_easy_init failed";
      return false;
    }
    headers_.reset(curl_slist_append(nullptr, "Accept-Language: en"));
    for (const std::string& entry : options_.connect_to) {
      // The append returns the head of the list, so release and reset keep a single owner while it
      // grows.
      connect_to_.reset(curl_slist_append(connect_to_.release(), entry.c_str()));
    }
    CURL* c = curl_.get();
    CURLcode code = CURLE_OK;
    // The first failure sticks in `code` and later options are skipped, so one check at the end is
    // enough.
    auto set = [&](auto option, auto value) {
      if (code == CURLE_OK) code = curl_easy_setopt(c, option, value);
    };
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_USERAGENT, "korvalen-link-resolver/1.0");
    set(CURLOPT_HTTPHEADER, headers_.get());
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(options_.time_limit.count()));
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_HEADERFUNCTION, &OnHeader);
    set(CURLOPT_WRITEFUNCTION, &OnBody);
    set(CURLOPT_ERRORBUFFER, error_buffer_);
    if (connect_to_) set(CURLOPT_CONNECT_TO, connect_to_.get());
    if (!options_.ca_file.empty()) set(CURLOPT_CAINFO, options_.ca_file.c_str());
    if (!options_.use_proxy) set(CURLOPT_NOPROXY, "*");
    if (code != CURLE_OK) {
      *error = curl_easy_strerror(code);
      return false;
    }
    return true;
  }

  // Sends GET `address` and reads the response head; on failure returns false with the reason.
  bool Fetch(const std::string& address, ResponseHead* head, std::string* error) {
    *head = ResponseHead{};
    error_buffer_[0] = '\0';
    curl_easy_setopt(curl_.get(), CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl_.get(), CURLOPT_HEADERDATA, head);
    CURLcode code = curl_easy_perform(curl_.get());
    // Tested before `code`, because the abort in OnHeader makes curl_easy_perform report a write
    // error.
    if (head->complete) return true;  // stopped on purpose at the end of the head
    if (code == CURLE_OK) {
      *error = "no response head";
      return false;
    }
    *error = error_buffer_[0] != '\0' ? std::string(error_buffer_) : curl_easy_strerror(code);
    return false;
  }

 private:
  // Held by reference, so the caller's options must outlive the Client.
  const MapLinkResolverOptions& options_;
  std::unique_ptr<CURL, CurlDeleter> curl_;
  // libcurl doesn't copy this list or the one below, so both must stay alive while transfers run.
  std::unique_ptr<curl_slist, CurlDeleter> headers_;
  std::unique_ptr<curl_slist, CurlDeleter> connect_to_;
  char error_buffer_[CURL_ERROR_SIZE] = {};
};

// Yields the target carried by a consent address only if that target is itself a map link.
std::optional<std::string> AcceptedConsentTarget(const std::string& address) {
  std::optional<std::string> target = ConsentContinue(address);
  if (target && IsMapLink(*target)) return target;
  return std::nullopt;
}

}  // namespace

CommandReply ResolveMapLink(std::string_view url, const MapLinkResolverOptions& options) {
  if (!IsMapLink(url)) return CommandReply::Error("не ссылка на Google Карты");
  Client client(options);
  std::string error;
  if (!client.Init(&error)) return CommandReply::Error("клиент не создан: " + error);

  const std::string input(url);
  std::string current = input;
  // The time limit is set per transfer, so the whole chain may take up to five times as long.
  for (int request = 0; request < kMaxRequests; ++request) {
    ResponseHead head;
    if (!client.Fetch(current, &head, &error))
      return CommandReply::Error("запрос не прошёл: " + error);
    bool redirect = head.status >= 300 && head.status <= 399 && head.location &&
                    IsVisibleAsciiOrTab(*head.location);
    if (!redirect) {
      // A chain may end on a consent page, which answers without a redirect; the wanted link is
      // then read from its address.
      if (std::optional<std::string> target = AcceptedConsentTarget(current)) {
        return CommandReply::Value(*target);
      }
      break;
    }
    // Resolving against the current address lets a relative Location work.
    std::optional<ParsedUrl> next = ResolveUrl(current, *head.location, &error);
    if (!next) return CommandReply::Error("битый адрес переадресации: " + error);
    if (!IsMapLink(next->text)) {
      return CommandReply::Error("переадресация увела за пределы Карт: " +
                                 (next->host.empty() ? std::string("?") : next->host));
    }
    current = next->text;
  }
  // Also catches a chain that has led back to the input when the requests run out.
  if (current == input) return CommandReply::Error("Google не отдал переадресацию");
  // Needed when the loop ends at the request limit: the last address was never fetched, so the
  // consent check inside the loop hasn't seen it.
  if (std::optional<std::string> target = AcceptedConsentTarget(current)) {
    return CommandReply::Value(*target);
  }
  return CommandReply::Value(current);
}

}  // namespace korvalen::host
