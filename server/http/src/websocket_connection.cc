#include "websocket_connection.h"

#include <boost/asio.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <deque>
#include <optional>
#include <utility>

#include "coalescing_stream.h"
#include "korvalen/server/base/log.h"

namespace korvalen::server::internal {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;

// Close code for a peer that does not read what it is sent ("try again later").
constexpr int kSlowConsumerCode = 1013;

}  // namespace

class WebSocketConnection final : public WebSocketPeer,
                                  public std::enable_shared_from_this<WebSocketConnection> {
 public:
  WebSocketConnection(beast::tcp_stream stream, const WebSocketRoute& route)
      : ws_(std::move(stream)), route_(route) {}

  void Run(http::request<http::string_body> upgrade, const HttpRequest& request) {
    ws_.next_layer().SetOwner(shared_from_this());
    WebSocketOpening opening;
    try {
      opening = route_.open(request, shared_from_this());
    } catch (const std::exception& e) {
      LogError("websocket_open_failed", {{"path", request.path}, {"error", e.what()}});
      opening.refusal = HttpResponse::Error(500, "INTERNAL", "INTERNAL");
    }
    if (!opening.session) return Refuse(std::move(opening.refusal), upgrade.version());
    session_ = std::move(opening.session);
    ws_.set_option(websocket::stream_base::timeout{
        std::chrono::seconds(30), std::chrono::seconds(route_.idle_timeout_seconds), false});
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "korvalen-server"); }));
    ws_.read_message_max(route_.message_limit);
    upgrade_ = std::move(upgrade);  // read by the handshake until it completes
    ws_.async_accept(upgrade_, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return self->Finish();
      self->open_ = true;
      self->Read();
      self->Flush();
    });
  }

  void Send(std::string text) override {
    const size_t size = text.size();
    if (queued_bytes_.fetch_add(size) + size + ws_.next_layer().buffered() > route_.send_limit) {
      queued_bytes_ -= size;
      return CloseNow(kSlowConsumerCode, "SLOW_CONSUMER");
    }
    bool take_posted;
    {
      std::lock_guard lock(incoming_mutex_);
      incoming_.push_back(std::move(text));
      take_posted = std::exchange(take_posted_, true);
    }
    // One hand-over to the socket's thread carries every message queued until it runs, so a
    // burst costs a wake-up per batch rather than per message.
    if (!take_posted) {
      net::post(ws_.get_executor(), [self = shared_from_this()] { self->TakeIncoming(); });
    }
  }

  void Close(int code, std::string reason) override {
    net::post(ws_.get_executor(), [self = shared_from_this(), code, reason = std::move(reason)] {
      if (!self->close_)
        self->close_ = websocket::close_reason(static_cast<websocket::close_code>(code), reason);
      self->Flush();
    });
  }

  // Closes the TCP connection without a close frame and ends the session. REQUIRES: no thread
  // runs the server's handlers any more.
  void Drop() {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
    Finish();
  }

 private:
  void Refuse(HttpResponse refusal, unsigned version) {
    auto res = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(refusal.status), version);
    res->set(http::field::server, "korvalen-server");
    for (auto& [name, value] : refusal.headers) res->set(name, value);
    res->body() = std::move(refusal.body);
    res->keep_alive(false);
    res->prepare_payload();
    http::async_write(beast::get_lowest_layer(ws_), *res,
                      [self = shared_from_this(), res](beast::error_code, size_t) {
                        beast::error_code ec;
                        beast::get_lowest_layer(self->ws_).socket().shutdown(
                            net::socket_base::shutdown_send, ec);
                      });
  }

  // Drops what is queued and closes: the peer stopped reading, so more would only pile up.
  void CloseNow(int code, std::string reason) {
    net::post(ws_.get_executor(), [self = shared_from_this(), code, reason = std::move(reason)] {
      if (self->close_) return;  // closing already: what it wrote (its close frame) stays
      for (const std::string& text : self->queue_) self->queued_bytes_ -= text.size();
      self->queue_.clear();
      self->ws_.next_layer().DiscardPending();
      self->close_ = websocket::close_reason(static_cast<websocket::close_code>(code), reason);
      self->Flush();
    });
  }

  void Read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->Finish();
      std::string text = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      if (self->session_) {
        try {
          self->session_->OnMessage(std::move(text));
        } catch (const std::exception& e) {
          LogError("websocket_message_failed", {{"error", e.what()}});
        }
      }
      self->Read();
    });
  }

  void TakeIncoming() {
    std::vector<std::string> batch;
    {
      std::lock_guard lock(incoming_mutex_);
      batch.swap(incoming_);
      take_posted_ = false;
    }
    for (std::string& text : batch) {
      if (finished_ || close_) {
        queued_bytes_ -= text.size();
      } else {
        queue_.push_back(std::move(text));
      }
    }
    Flush();
  }

  // Hands every queued message to the stream, then the close frame when one is due.
  void Flush() {
    if (!open_ || finished_ || close_sent_) return;
    for (const std::string& text : queue_) {
      ws_.next_layer().AppendTextFrame(text);
      queued_bytes_ -= text.size();
    }
    queue_.clear();
    if (!close_) return;
    close_sent_ = true;
    ws_.async_close(*close_, [self = shared_from_this()](beast::error_code ec) {
      if (ec) self->Finish();
    });
  }

  void Finish() {
    if (finished_) return;
    finished_ = true;
    open_ = false;
    // The session holds this peer; letting go of it here breaks the cycle.
    if (auto session = std::move(session_)) session->OnClosed();
  }

  websocket::stream<CoalescingStream> ws_;
  const WebSocketRoute& route_;
  http::request<http::string_body> upgrade_;
  std::shared_ptr<WebSocketSession> session_;
  beast::flat_buffer buffer_;
  std::mutex incoming_mutex_;
  std::vector<std::string> incoming_;  // sent from any thread, not yet taken by the socket's
  bool take_posted_ = false;           // a TakeIncoming is on its way; guarded by incoming_mutex_
  std::deque<std::string> queue_;      // taken on the socket's thread, not yet in the stream
  std::atomic<size_t> queued_bytes_ = 0;
  std::optional<websocket::close_reason> close_;
  bool open_ = false;
  bool close_sent_ = false;
  bool finished_ = false;
};

void WebSocketRegistry::Add(const std::shared_ptr<WebSocketConnection>& connection) {
  std::lock_guard lock(mutex_);
  std::erase_if(connections_, [](const auto& c) { return c.expired(); });
  connections_.push_back(connection);
}

void WebSocketRegistry::DropAll() {
  std::vector<std::weak_ptr<WebSocketConnection>> all;
  {
    std::lock_guard lock(mutex_);
    all.swap(connections_);
  }
  for (const auto& weak : all) {
    if (auto c = weak.lock()) c->Drop();
  }
}

void StartWebSocket(beast::tcp_stream stream, http::request<http::string_body> upgrade,
                    const HttpRequest& request, const WebSocketRoute& route,
                    WebSocketRegistry& registry) {
  stream.expires_never();  // the WebSocket's own timeouts take over
  auto connection = std::make_shared<WebSocketConnection>(std::move(stream), route);
  registry.Add(connection);
  connection->Run(std::move(upgrade), request);
}

}  // namespace korvalen::server::internal
