// An HTTPS server on 127.0.0.1 for tests that stand in for an outside service: it holds a
// certificate for the given host names, signed by a throw-away CA, and answers each request with
// what the test's handler returns.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "korvalen/testing/test_certificates.h"

namespace korvalen::host::testing {

struct TestResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body = "<html>a page the client must not read</html>";
  std::chrono::milliseconds delay{0};  // before the response head is sent
};

struct TestRequest {
  std::string host;  // the Host header without a port
  std::string target;
  std::string user_agent;
  std::string accept_language;
  std::string method;
};

class TlsTestServer {
 public:
  using Handler = std::function<TestResponse(const TestRequest&)>;

  // Starts listening on an ephemeral port. Throws std::runtime_error when the certificates
  // cannot be made.
  TlsTestServer(std::vector<std::string> host_names, Handler handler);
  ~TlsTestServer();

  std::uint16_t port() const { return port_; }
  std::string ca_file() const { return certificates_.ca_file(); }
  // "NAME:443:127.0.0.1:PORT" for every host name, for libcurl's connect-to option.
  std::vector<std::string> connect_to() const;
  // Every request received so far, in order.
  std::vector<TestRequest> requests() const;

 private:
  struct Impl;

  std::vector<std::string> host_names_;
  korvalen::testing::TestCertificates certificates_;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<TestRequest> requests_;  // guarded by mutex_
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvalen::host::testing
