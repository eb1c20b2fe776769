// HTTP as the engine sees it: one blocking exchange per call, run on a worker thread. The
// desktop uses libcurl; another platform supplies its own transport behind the same interface.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "korvalen/model/status.h"

namespace korvalen::platform {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds timeout{30'000};
};

struct HttpResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;

  bool ok() const { return status >= 200 && status < 300; }
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Performs the exchange without following redirects. Any HTTP status is a response; failures
  // to get one (refused, timed out, TLS) are "NETWORK:<detail>". Blocking; thread-safe.
  virtual Result<HttpResponse> Perform(const HttpRequest& request) = 0;
};

}  // namespace korvalen::platform
