// HttpTransport over libcurl: TLS with the system's trust store and peer verification, a time
// limit per request, no redirects followed.
#pragma once

#include <atomic>
#include <memory>

#include "korvalen/platform/http_transport.h"

namespace korvalen::platform {

class CurlTransport final : public HttpTransport {
 public:
  CurlTransport();
  Result<HttpResponse> Perform(const HttpRequest& request) override;
  // Makes running and later requests fail fast with "NETWORK:cancelled" (used at shutdown).
  void CancelAll() { cancelled_ = true; }

 private:
  std::atomic<bool> cancelled_ = false;
};

}  // namespace korvalen::platform
