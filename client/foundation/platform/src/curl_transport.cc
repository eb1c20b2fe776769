/*
 * Performs each HTTP request as one blocking libcurl transfer on a fresh handle, so concurrent
 * calls share only the options and the cancel flag. While curl_easy_perform runs, libcurl calls
 * back into OnBody and OnHeader to fill the response and into OnProgress to learn whether to stop.
 * Owning pointers free the handle and the header list on every return path.
 */
#include "korvalen/platform/curl_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace korvalen::platform {
namespace {

struct CurlFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// May run many times per response, each time with a piece that is not null-terminated. Returning
// any other count would make libcurl abort the transfer.
size_t OnBody(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Receives one header line at a time; lines without a colon, such as the status line and the
// closing blank line, are skipped. "Content-Type: text/html\r\n" is stored as "content-type" and
// "text/html".
size_t OnHeader(char* data, size_t size, size_t count, void* out) {
  std::string_view line(data, size * count);
  const size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string name(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
    static_cast<HttpResponse*>(out)->headers.emplace_back(std::move(name), std::string(value));
  }
  return size * count;
}

// A nonzero result makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, which Perform
// reports as "cancelled".
int OnProgress(void* cancelled, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(cancelled)->load() ? 1 : 0;
}

}  // namespace

CurlTransport::CurlTransport(CurlTransportOptions options) : options_(std::move(options)) {
  // Idempotent after the first call; must happen before threads use curl.
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init;
}

Result<HttpResponse> CurlTransport::Perform(const HttpRequest& request) {
  if (cancelled_) return Status("NETWORK", "cancelled");
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return Status("NETWORK", "cannot start a request");
  std::unique_ptr<curl_slist, SlistFree> headers;
  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    // On failure the old list is untouched and still owned by headers. On success next is usually
    // the same head pointer, so it is released before the reset, which would otherwise free the
    // list in use.
    if (next == nullptr) return Status("NETWORK", "out of memory");
    (void)headers.release();
    headers.reset(next);
  }
  HttpResponse response;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  // Without this libcurl would wait for a body that a HEAD response never carries.
  if (request.method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  if (!request.body.empty() || request.method == "POST" || request.method == "PUT" ||
      request.method == "PATCH") {
    // libcurl does not copy the body, so request must stay alive until the transfer ends. The
    // explicit size allows null bytes and empty bodies.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 10'000L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  if (!options_.ca_file.empty()) {
    // The private authority alone: the system's bundle and folder are both left out.
    curl_easy_setopt(c, CURLOPT_CAINFO, options_.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  }
  // Keeps libcurl from using signals for timeouts, which is unsuitable with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &response);
  // Progress calls are off by default; without this OnProgress would never run and CancelAll could
  // not stop a running transfer.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &cancelled_);
  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    // The message names the failure, never the address (which may carry a token).
    return Status("NETWORK",
                  rc == CURLE_ABORTED_BY_CALLBACK ? "cancelled" : curl_easy_strerror(rc));
  }
  // libcurl writes a long here, so the int field cannot be passed directly.
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<int>(status);
  return response;
}

}  // namespace korvalen::platform
