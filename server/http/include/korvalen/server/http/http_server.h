// The HTTP/1.1 front of korvalen-server (Boost.Beast over Asio): accepts connections on one
// address, reads each request with header and body limits, hands it to one Handler and writes
// the answer, keeping connections alive. Handlers run on the worker threads and may block.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "korvalen/model/status.h"

namespace korvalen::server {

struct HttpRequest {
  std::string method;                          // "GET", "POST", ...
  std::string path;                            // percent-decoded, without the query
  std::map<std::string, std::string> query;    // decoded; a repeated name keeps the last value
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string remote_ip;

  // The header's value, or "" when absent. name in lower case.
  const std::string& Header(const std::string& name) const;
  // The query parameter's value, or nullptr when absent.
  const std::string* Query(const std::string& name) const;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  static HttpResponse Json(int status, const nlohmann::json& body);
  static HttpResponse Text(int status, std::string body);
  static HttpResponse NoContent();
  // {"code": code, "message": message} with the given status.
  static HttpResponse Error(int status, const std::string& code, const std::string& message);
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

struct HttpServerOptions {
  std::string address = "127.0.0.1";
  uint16_t port = 8470;  // 0 picks a free port
  int threads = 4;
  size_t body_limit = 1 << 20;
  size_t header_limit = 32 << 10;
  int idle_timeout_seconds = 60;
};

class HttpServer {
 public:
  HttpServer(HttpServerOptions options, HttpHandler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and starts the worker threads. On failure (address taken, bad address) returns
  // "LISTEN_FAILED:<reason>" and nothing runs.
  Status Start();
  // The bound port (useful with port 0). REQUIRES: Start() succeeded.
  uint16_t port() const;
  // Stops accepting, closes connections and joins the workers. Idempotent.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Decodes %XX escapes (and '+' as space when plus_is_space); nullopt on a bad escape.
std::optional<std::string> PercentDecode(std::string_view text, bool plus_is_space);
// Encodes everything except unreserved characters (RFC 3986).
std::string PercentEncode(std::string_view text);

}  // namespace korvalen::server
