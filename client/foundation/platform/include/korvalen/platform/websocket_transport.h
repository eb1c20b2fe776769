// WebSocket as the engine sees it: connections that open, exchange text messages and close,
// driven by the transport's own thread so the engine's loop never waits on the network. The
// desktop uses Boost.Beast (TLS through OpenSSL for wss://); another platform supplies its own
// transport behind the same interface.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "korvalen/model/status.h"

namespace korvalen::platform {

// One connection. Thread-safe; calls after it closed do nothing.
class WebSocketConnection {
 public:
  virtual ~WebSocketConnection() = default;
  // Queues one text message; sent once the connection is open.
  virtual void Send(std::string text) = 0;
  // Sends what is queued, then closes. on_closed follows.
  virtual void Close() = 0;
};

// Called on the transport's thread, one at a time, in this order: on_open at most once, then
// on_message for each message, then on_closed exactly once ("NETWORK:<detail>" when the
// connection could not be made or broke, "CLOSED:<code>" when either side closed it).
struct WebSocketCallbacks {
  std::function<void()> on_open;
  std::function<void(std::string text)> on_message;
  std::function<void(Status reason)> on_closed;
};

class WebSocketTransport {
 public:
  virtual ~WebSocketTransport() = default;
  // Starts connecting to `url` (ws:// or wss://, certificates and the host name checked) and
  // returns at once. Thread-safe.
  virtual std::shared_ptr<WebSocketConnection> Connect(const std::string& url,
                                                       WebSocketCallbacks callbacks) = 0;
};

struct WebSocketTransportOptions {
  // A PEM file of the certificate authorities that wss:// servers are checked against instead
  // of the system's trust store (a Backend with a private authority); empty: the system's. A
  // file that cannot be read trusts nothing, so every wss:// connection fails.
  std::string ca_file;
};

// The Boost.Beast transport with one network thread. Destruction closes every connection
// without calling back and joins the thread.
std::shared_ptr<WebSocketTransport> MakeBeastWebSocketTransport(
    WebSocketTransportOptions options = {});

}  // namespace korvalen::platform
