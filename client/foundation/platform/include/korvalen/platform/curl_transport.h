// HttpTransport over libcurl: TLS with peer verification against the system's trust store or a
// private authority, a time limit per request, no redirects followed.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "korvalen/platform/http_transport.h"

namespace korvalen::platform {

struct CurlTransportOptions {
  // A PEM file of the certificate authorities that https:// servers are checked against instead
  // of the system's trust store (a Backend with a private authority); empty: the system's. A
  // file that cannot be read trusts nothing, so every https:// request fails.
  std::string ca_file;
};

class CurlTransport final : public HttpTransport {
 public:
  explicit CurlTransport(CurlTransportOptions options = {});
  Result<HttpResponse> Perform(const HttpRequest& request) override;
  // Makes running and later requests fail fast with "NETWORK:cancelled" (used at shutdown).
  void CancelAll() { cancelled_ = true; }

 private:
  const CurlTransportOptions options_;
  std::atomic<bool> cancelled_ = false;
};

}  // namespace korvalen::platform
