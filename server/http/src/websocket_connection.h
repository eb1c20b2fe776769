// The WebSocket side of the HTTP front: a connection upgraded on a registered path, with its
// send queue and limits, and the registry that lets the server close every socket on Stop.
#pragma once

#include <utility>  // before Boost.Asio 1.74, whose awaitable.hpp misses it under C++20

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <memory>
#include <mutex>
#include <vector>

#include "korvalen/server/http/http_server.h"

namespace korvalen::server::internal {

class WebSocketConnection;

// The live WebSockets of one server. Thread-safe.
class WebSocketRegistry {
 public:
  void Add(const std::shared_ptr<WebSocketConnection>& connection);
  // Drops every socket at once, without a close frame. REQUIRES: the server's threads stopped.
  void DropAll();

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<WebSocketConnection>> connections_;
};

// Takes over `stream` (whose upgrade request `upgrade` is for `route`) and runs the socket until
// it closes. `request` is the parsed form of `upgrade` handed to the route's open function.
void StartWebSocket(boost::beast::tcp_stream stream,
                    boost::beast::http::request<boost::beast::http::string_body> upgrade,
                    const HttpRequest& request, const WebSocketRoute& route,
                    WebSocketRegistry& registry);

}  // namespace korvalen::server::internal
