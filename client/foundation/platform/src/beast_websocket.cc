/*
 * Runs WebSocket connections on one network thread that drives a Boost.Asio io_context. Connect
 * parses the address, builds a plain or TLS connection and starts it; the connection then
 * resolves, connects, optionally does the TLS handshake, upgrades to WebSocket and keeps one read
 * pending. Its state is touched only on its strand, so Send, Close and Drop post their work there
 * instead of locking. Failures and closes go through Fail, which reports on_closed once. Pending
 * handlers hold the connection alive, while the transport keeps only weak references so that its
 * destructor can drop whatever is left.
 */
#include <utility>  // before Boost.Asio 1.74, whose awaitable.hpp misses it under C++20

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "korvalen/platform/websocket_transport.h"

namespace korvalen::platform {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

// Limits the TCP connect and TLS handshake together, and then the WebSocket handshake separately.
constexpr std::chrono::seconds kConnectTimeout{15};
// 16 MiB (16,777,216 bytes) for one incoming message; a longer one fails the read, which ends the
// connection with "NETWORK".
constexpr size_t kMessageLimit = 16 << 20;

struct ParsedUrl {
  bool tls = false;
  std::string host;
  std::string port;
  std::string target;  // path and query
};

std::optional<ParsedUrl> ParseUrl(const std::string& url) {
  ParsedUrl out;
  std::string rest;
  if (url.starts_with("wss://")) {
    out.tls = true;
    rest = url.substr(6);
  } else if (url.starts_with("ws://")) {
    rest = url.substr(5);
  } else {
    return std::nullopt;
  }
  // With no slash this is npos, and substr(0, npos) then takes the whole rest as the authority.
  const size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  out.target = slash == std::string::npos ? "/" : rest.substr(slash);
  // A bracketed IPv6 host contains colons itself, so the port is looked for only after the closing
  // bracket.
  if (authority.starts_with('[')) {  // [::1]:port
    const size_t close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    out.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':')
      out.port = authority.substr(close + 2);
  } else {
    const size_t colon = authority.rfind(':');
    out.host = authority.substr(0, colon);
    if (colon != std::string::npos) out.port = authority.substr(colon + 1);
  }
  if (out.port.empty()) out.port = out.tls ? "443" : "80";
  if (out.host.empty()) return std::nullopt;
  return out;
}

// Something that can be dropped without callbacks when the transport goes away.
class Droppable {
 public:
  virtual ~Droppable() = default;
  virtual void Drop() = 0;
};

template <typename Stream>
class BeastConnection final : public WebSocketConnection,
                              public Droppable,
                              public std::enable_shared_from_this<BeastConnection<Stream>> {
 public:
  // The extra arguments go to the stream's constructor after the strand: the TLS context for a TLS
  // stream, nothing for a plain one.
  template <typename... Args>
  BeastConnection(net::io_context& io, ParsedUrl url, WebSocketCallbacks callbacks,
                  Args&&... stream_args)
      : strand_(net::make_strand(io)),
        resolver_(strand_),
        ws_(strand_, std::forward<Args>(stream_args)...),
        url_(std::move(url)),
        callbacks_(std::move(callbacks)) {}

  // Separate from the constructor because shared_from_this works only once a shared_ptr owns the
  // object.
  void Start() {
    net::dispatch(strand_, [self = this->shared_from_this()] {
      self->resolver_.async_resolve(
          self->url_.host, self->url_.port,
          [self](beast::error_code ec, tcp::resolver::results_type results) {
            // Close or Drop during the lookup finds no open socket to cancel, so the lookup can
            // still succeed; without this check a finished connection would go on to connect.
            if (self->done_) return;
            if (ec) return self->Fail("NETWORK", ec.message());
            // The deadline stays set on the TCP stream through the TLS handshake, until Upgrade
            // lifts it. The name lookup before it is not covered.
            self->Lowest().expires_after(kConnectTimeout);
            self->Lowest().async_connect(results,
                                         [self](beast::error_code ec, const tcp::endpoint&) {
                                           if (self->done_) return;
                                           if (ec) return self->Fail("NETWORK", ec.message());
                                           self->Secure();
                                         });
          });
    });
  }

  void Send(std::string text) override {
    // Posting also means that a callback may call Send without re-entering Flush in the middle of
    // its work.
    net::post(strand_, [self = this->shared_from_this(), text = std::move(text)]() mutable {
      if (self->done_ || self->closing_) return;
      self->queue_.push_back(std::move(text));
      self->Flush();
    });
  }

  void Close() override {
    net::post(strand_, [self = this->shared_from_this()] {
      if (self->done_ || self->closing_) return;
      self->closing_ = true;
      // Before the WebSocket handshake has finished no close frame can be exchanged, so the socket
      // is closed directly and the normal closure code is reported.
      if (!self->open_) {
        beast::error_code ec;
        self->Lowest().socket().close(ec);
        return self->Fail("CLOSED", "1000");
      }
      self->Flush();
    });
  }

  void Drop() override {
    net::post(strand_, [self = this->shared_from_this()] {
      // Clearing the callbacks and setting done_ before the socket closes keeps the aborted
      // operations silent: their handlers reach Fail, which returns at once.
      self->callbacks_ = {};
      self->done_ = true;
      beast::error_code ec;
      self->Lowest().socket().close(ec);
    });
  }

 private:
  beast::tcp_stream& Lowest() { return beast::get_lowest_layer(ws_); }

  void Secure() {
    // Chosen at compile time, since a plain stream has no TLS layer and the calls below would not
    // compile for it.
    if constexpr (std::is_same_v<Stream, websocket::stream<beast::ssl_stream<beast::tcp_stream>>>) {
      auto& tls = ws_.next_layer();
      // The server name for SNI and the certificate's name check.
      if (!SSL_set_tlsext_host_name(tls.native_handle(), url_.host.c_str())) {
        return Fail("NETWORK", "TLS server name");
      }
      tls.set_verify_callback(ssl::host_name_verification(url_.host));
      tls.async_handshake(ssl::stream_base::client,
                          [self = this->shared_from_this()](beast::error_code ec) {
                            if (ec) return self->Fail("NETWORK", "TLS: " + ec.message());
                            self->Upgrade();
                          });
    } else {
      Upgrade();
    }
  }

  void Upgrade() {
    // The WebSocket stream has its own timeouts, so the TCP stream's deadline must be lifted
    // first; otherwise it would cut off a healthy connection 15 seconds after the connect began.
    Lowest().expires_never();
    // The limit applies to the opening and closing handshakes; there is no idle limit and no
    // keep-alive ping, so a quiet connection stays open.
    ws_.set_option(
        websocket::stream_base::timeout{kConnectTimeout, websocket::stream_base::none(), false});
    ws_.read_message_max(kMessageLimit);
    const bool default_port = url_.port == (url_.tls ? "443" : "80");
    const std::string host =
        url_.host.find(':') != std::string::npos ? "[" + url_.host + "]" : url_.host;
    ws_.async_handshake(default_port ? host : host + ":" + url_.port, url_.target,
                        [self = this->shared_from_this()](beast::error_code ec) {
                          if (ec) return self->Fail("NETWORK", ec.message());
                          if (self->done_) return;
                          self->open_ = true;
                          if (self->callbacks_.on_open) self->callbacks_.on_open();
                          // Reading starts only after on_open has returned, so no message can
                          // precede it. The Flush that follows sends what was queued while
                          // connecting.
                          self->Read();
                          self->Flush();
                        });
  }

  // Each completed read starts the next, so there is one read at a time, and it is also what
  // notices that the peer has closed.
  void Read() {
    ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
      if (ec) {
        if (ec == websocket::error::closed) {
          return self->Fail("CLOSED", std::to_string(self->ws_.reason().code));
        }
        return self->Fail("NETWORK", ec.message());
      }
      std::string text = beast::buffers_to_string(self->buffer_.data());
      // The buffer is reused, so it must be emptied or the next message would be appended to this
      // one.
      self->buffer_.consume(self->buffer_.size());
      if (self->done_) return;
      if (self->callbacks_.on_message) self->callbacks_.on_message(std::move(text));
      self->Read();
    });
  }

  // Starts the next write, or the close once the queue is empty and Close was called. Safe to call
  // at any point on the strand: it does nothing before the connection opens, during a write or
  // after the end.
  void Flush() {
    if (!open_ || writing_ || done_) return;
    if (queue_.empty()) {
      if (!closing_ || close_sent_) return;
      close_sent_ = true;
      ws_.async_close(websocket::close_code::normal,
                      [self = this->shared_from_this()](beast::error_code ec) {
                        if (ec) self->Fail("CLOSED", "1000");
                        // else the pending read ends with "closed" and reports it
                      });
      return;
    }
    writing_ = true;
    ws_.text(true);
    // Beast allows one write at a time and does not copy the text, so the message stays at the
    // front of the queue until the write completes. Appending to a deque leaves references to its
    // elements valid.
    ws_.async_write(net::buffer(queue_.front()),
                    [self = this->shared_from_this()](beast::error_code ec, size_t) {
                      self->writing_ = false;
                      self->queue_.pop_front();
                      if (ec) return self->Fail("NETWORK", ec.message());
                      self->Flush();
                    });
  }

  // The single way to end with a report. Later calls return at done_, so several operations
  // failing together yield one on_closed.
  void Fail(const char* code, const std::string& detail) {
    if (done_) return;
    done_ = true;
    beast::error_code ec;
    Lowest().socket().close(ec);
    // Moved out first, so the other callbacks and whatever they captured are released before the
    // caller is told.
    auto on_closed = std::move(callbacks_.on_closed);
    callbacks_ = {};
    if (on_closed) on_closed(Status(code, detail));
  }

  net::strand<net::io_context::executor_type> strand_;
  tcp::resolver resolver_;
  Stream ws_;
  ParsedUrl url_;
  WebSocketCallbacks callbacks_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  bool open_ = false;
  bool writing_ = false;
  bool closing_ = false;
  bool close_sent_ = false;
  bool done_ = false;
};

using PlainConnection = BeastConnection<websocket::stream<beast::tcp_stream>>;
using TlsConnection = BeastConnection<websocket::stream<beast::ssl_stream<beast::tcp_stream>>>;

// A connection to an address that cannot be used: it only reports the failure.
class FailedConnection final : public WebSocketConnection {
 public:
  void Send(std::string) override {}
  void Close() override {}
};

// Owns the network thread and the TLS settings shared by its connections. guard_ keeps io_.run()
// from returning while there is no work.
class BeastTransport final : public WebSocketTransport {
 public:
  explicit BeastTransport(const WebSocketTransportOptions& options)
      : tls_(ssl::context::tls_client) {
    if (options.ca_file.empty()) {
      tls_.set_default_verify_paths();
    } else {
      beast::error_code unreadable;  // then nothing is trusted, as documented
      tls_.load_verify_file(options.ca_file, unreadable);
    }
    tls_.set_verify_mode(ssl::verify_peer);
    thread_ = std::thread([this] { io_.run(); });
  }

  // Must run on a thread other than the network thread, because a thread cannot join itself.
  ~BeastTransport() override {
    {
      std::lock_guard lock(mutex_);
      for (const auto& weak : connections_) {
        if (auto c = weak.lock()) c->Drop();
      }
    }
    guard_.reset();
    // Drops run first; the thread then ends once nothing is left to do.
    net::post(io_, [this] { io_.stop(); });
    thread_.join();
  }

  std::shared_ptr<WebSocketConnection> Connect(const std::string& url,
                                               WebSocketCallbacks callbacks) override {
    auto parsed = ParseUrl(url);
    if (!parsed) {
      // Posted rather than called here, so on_closed runs on the network thread like every other
      // callback.
      net::post(io_, [on_closed = std::move(callbacks.on_closed)] {
        if (on_closed) on_closed(Status("NETWORK", "not a ws:// or wss:// address"));
      });
      return std::make_shared<FailedConnection>();
    }
    // Both pointers refer to the same connection: one is kept weakly for the destructor, the other
    // goes to the caller.
    std::shared_ptr<Droppable> droppable;
    std::shared_ptr<WebSocketConnection> out;
    if (parsed->tls) {
      auto c = std::make_shared<TlsConnection>(io_, std::move(*parsed), std::move(callbacks), tls_);
      c->Start();
      droppable = c;
      out = c;
    } else {
      auto c = std::make_shared<PlainConnection>(io_, std::move(*parsed), std::move(callbacks));
      c->Start();
      droppable = c;
      out = c;
    }
    std::lock_guard lock(mutex_);
    // Forgets connections that are already destroyed, so the list does not grow with every
    // reconnect.
    std::erase_if(connections_, [](const auto& w) { return w.expired(); });
    connections_.push_back(droppable);
    return out;
  }

 private:
  ssl::context tls_;  // outlives the connections that hold its settings
  net::io_context io_;
  net::executor_work_guard<net::io_context::executor_type> guard_ = net::make_work_guard(io_);
  std::mutex mutex_;
  std::vector<std::weak_ptr<Droppable>> connections_;
  std::thread thread_;
};

}  // namespace

std::shared_ptr<WebSocketTransport> MakeBeastWebSocketTransport(WebSocketTransportOptions options) {
  return std::make_shared<BeastTransport>(options);
}

}  // namespace korvalen::platform
