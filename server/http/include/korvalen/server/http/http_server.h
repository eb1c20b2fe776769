// The HTTP/1.1 front of korvalen-server (Boost.Beast over Asio): accepts connections on one
// address, reads each request with header and body limits, hands it to one Handler and writes
// the answer, keeping connections alive. Handlers run on the worker threads and may block.
// Upgrade requests to a registered WebSocket path become WebSockets with their own limits.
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

// One open WebSocket as the application sees it. Thread-safe; calls after the socket closed do
// nothing.
class WebSocketPeer {
 public:
  virtual ~WebSocketPeer() = default;
  // Queues one text message and returns at once. A peer whose unsent messages pass the route's
  // send limit is closed (code 1013), so a slow reader cannot hold the server's memory.
  virtual void Send(std::string text) = 0;
  // Sends what is queued, then closes with the close code and reason.
  virtual void Close(int code, std::string reason) = 0;
};

// The application's side of one open WebSocket. Its calls come one at a time, never
// concurrently, on a worker thread; they may block briefly (a database read).
class WebSocketSession {
 public:
  virtual ~WebSocketSession() = default;
  virtual void OnMessage(std::string text) = 0;
  // Called once when the socket has closed for any reason (either side, timeout, error).
  virtual void OnClosed() = 0;
};

// What an upgrade request is answered with: a session, or without one the refusal.
struct WebSocketOpening {
  std::shared_ptr<WebSocketSession> session;
  HttpResponse refusal;
};

struct WebSocketRoute {
  std::string path;                 // exact, percent-decoded
  size_t message_limit = 64 << 10;  // a bigger incoming message closes the socket (1009)
  size_t send_limit = 4 << 20;      // bytes queued for sending before the peer counts as stuck
  int idle_timeout_seconds = 60;    // no message from the client for this long closes it
  // Called for each upgrade request on the path. The peer may be used (and kept) at once.
  std::function<WebSocketOpening(const HttpRequest&, std::shared_ptr<WebSocketPeer>)> open;
};

struct HttpServerOptions {
  std::string address = "127.0.0.1";
  uint16_t port = 8470;  // 0 picks a free port
  int threads = 4;
  size_t body_limit = 1 << 20;
  // Paths (exact, as sent, without the query) whose requests take another body limit.
  std::map<std::string, size_t> body_limits = {};
  size_t header_limit = 32 << 10;
  int idle_timeout_seconds = 60;
  std::vector<WebSocketRoute> websockets = {};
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
  // Stops accepting, closes connections (WebSockets without a close frame, as a lost network
  // would) and joins the workers. Idempotent.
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
