#include "korvalen/host/serve_server.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <set>
#include <stdexcept>

#include "korvalen/host/bridge.h"

namespace korvalen::host {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr std::string_view kIpcPath = "/__korvalen/ipc";
constexpr std::string_view kGlueScript = "<script src=\"/__korvalen/ipc.js\"></script>";
// 64 * 1,048,576 = 67,108,864 bytes. Beast fails the read of a longer message, which ends that
// socket.
constexpr std::size_t kMaxMessage = 64u << 20;  // export chunks are 4 MiB and more

// CRYPTO_memcmp takes the same time wherever the first difference lies, so timing does not tell
// how much of a guess was right. The sizes must be compared first, as it reads a.size() bytes from
// both. Two empty strings are equal, so the server's token must not be empty; the constructor sees
// to that.
bool SameSecret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The value of `name` in a Cookie header, or empty.
std::string_view CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    std::size_t semi = header.find(';');
    std::string_view pair = header.substr(0, semi);
    while (pair.starts_with(' ')) pair.remove_prefix(1);
    // Requiring '=' right after the name keeps a longer name from matching: a search for
    // korvalen_token_80 passes over korvalen_token_8080=x. The size test keeps the index in range.
    if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=') {
      return pair.substr(name.size() + 1);
    }
    if (semi == std::string_view::npos) break;
    header.remove_prefix(semi + 1);
  }
  return {};
}

// Splits "path?a=1&token=x&b=2" into the token and the target without it.
std::string_view TokenParameter(std::string_view target, std::string* rest) {
  // "/p?a=1&token=x&b=2" returns "x" and leaves "/p?a=1&b=2"; "/?token=x" leaves "/" without a
  // question mark. The returned view points into `target`, which must outlive it.
  std::size_t question = target.find('?');
  *rest = std::string(target.substr(0, question));
  if (question == std::string_view::npos) return {};
  std::string_view query = target.substr(question + 1), token;
  std::string kept;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    // Repeated token parameters are all dropped from the target, and the last one is returned. The
    // value is taken as written, with no percent-decoding.
    if (pair.starts_with("token=")) {
      token = pair.substr(6);
    } else if (!pair.empty()) {
      kept += (kept.empty() ? "" : "&") + std::string(pair);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  if (!kept.empty()) *rest += "?" + kept;
  return token;
}

// Puts the bridge's script first in the page's head, so it runs before any page script.
std::string WithGlue(std::string page) {
  std::size_t head = page.find("<head");
  std::size_t insert = head == std::string::npos ? std::string::npos : page.find('>', head);
  // Without a complete head tag the script goes before the whole page, so it still runs first.
  if (insert == std::string::npos) return std::string(kGlueScript) + page;
  page.insert(insert + 1, kGlueScript);
  return page;
}

}  // namespace

// Turns 32 random bytes into 64 hex digits, high half first: 0xa7 becomes "a7". A failing
// generator throws, so no predictable token is ever handed out.
std::string NewToken() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no randomness for the token");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 15]);
  }
  return token;
}

struct ServeServer::Impl {
  class Socket;
  class Connection;

  const ContentTable& content;
  // Declared before the acceptor and the sockets because members are destroyed in reverse order,
  // and those must go before the io_context they are bound to.
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  std::string token;
  std::string cookie_name;
  std::string origin;  // "http://127.0.0.1:<port>"
  std::string host;    // "127.0.0.1:<port>"
  // Sockets whose handshake succeeded, until a read fails. Events are sent to these.
  std::set<std::shared_ptr<Socket>> sockets;
  Bridge bridge;

  // The bridge gets a function that posts tasks to the loop. asio::post may be called from another
  // thread and does not run the task inside the call, so such work joins the loop's other
  // handlers.
  Impl(const ContentTable& table, NativeCommands& natives, EngineLink* engine)
      : content(table), bridge(natives, engine, [this](std::function<void()> task) {
          asio::post(io, std::move(task));
        }) {}

  void Accept();

  // A request without the cookie yields an empty value, which cannot equal the non-empty token.
  bool Authorised(const http::request<http::string_body>& request) const {
    auto cookie = request[http::field::cookie];
    return SameSecret(CookieValue({cookie.data(), cookie.size()}, cookie_name), token);
  }
};

// One WebSocket of a page: replies and events are written one at a time, in order.
class ServeServer::Impl::Socket : public std::enable_shared_from_this<Socket> {
 public:
  Socket(Impl& server, tcp::socket socket) : server_(server), ws_(std::move(socket)) {}

  void Accept(http::request<http::string_body> request) {
    ws_.read_message_max(kMaxMessage);
    // A reply goes out as one frame: split into the default 4 KiB frames, a listing of thousands
    // of rows took over a thousand writes.
    ws_.auto_fragment(false);
    // The upgrade request was already read off the stream as HTTP, so it is passed in here to
    // complete the handshake. If that fails, the socket never enters the set and is released with
    // this handler.
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->server_.sockets.insert(self);
      self->Read();
    });
  }

  void Send(std::string text) {
    outbox_.push_back(std::move(text));
    // A stream allows one pending write. Size 1 after the push means that none is running, so one
    // starts here; a text queued during a write makes the size 2 and is picked up when that write
    // completes.
    if (outbox_.size() == 1) Write();
  }

 private:
  void Read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->server_.sockets.erase(self);
        return;
      }
      auto data = self->buffer_.cdata();
      // This view points into buffer_ and is valid only until the consume below; whatever the
      // bridge needs after its handler returns must be copied.
      std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(data.data()),
                                          data.size());
      // Holds the socket weakly, so a reply that arrives after the page has gone is dropped and
      // does not keep the socket alive.
      auto respond = [weak = std::weak_ptr<Socket>(self)](std::string reply) {
        if (auto socket = weak.lock()) socket->Send(std::move(reply));
      };
      if (self->ws_.got_text()) {
        self->server_.bridge.HandleText(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), respond);
      } else {
        self->server_.bridge.HandleBinary(bytes, respond);
      }
      self->buffer_.consume(self->buffer_.size());
      self->Read();
    });
  }

  void Write() {
    ws_.text(true);
    // The buffer refers to the front string, which therefore stays in the queue until the write
    // completes. Adding to the back of a deque does not move it.
    ws_.async_write(asio::buffer(outbox_.front()),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                      if (ec) return;
                      self->outbox_.pop_front();
                      if (!self->outbox_.empty()) self->Write();
                    });
  }

  Impl& server_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  std::deque<std::string> outbox_;
};

// One HTTP connection: pages, files, and the upgrade to the bridge's WebSocket.
class ServeServer::Impl::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Impl& server, tcp::socket socket) : server_(server), stream_(std::move(socket)) {}

  void Read() {
    // A kept-alive connection reuses this member, and each read needs an empty message to fill.
    request_ = {};
    http::async_read(stream_, buffer_, request_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (!ec) self->Handle();
                     });
  }

 private:
  // The order of the checks matters. Host comes first and covers upgrades too; the token trade
  // comes before the cookie check because a first visit has no cookie yet.
  void Handle() {
    // A page of another site resolving its own name to 127.0.0.1 sends its own Host.
    if (request_[http::field::host] != server_.host)
      return Reply(Plain(http::status::misdirected_request, "wrong host"));
    std::string target(request_.target());
    if (websocket::is_upgrade(request_)) {
      // Browsers let a page open a WebSocket to another site but send the page's Origin along, so
      // it must match as well as the cookie. The path is compared with its query, so
      // "/__korvalen/ipc?x=1" is refused.
      if (target != kIpcPath || request_[http::field::origin] != server_.origin ||
          !server_.Authorised(request_)) {
        return Reply(Plain(http::status::forbidden, "forbidden"));
      }
      // The TCP socket moves to the Socket. This connection starts no further read and ends when
      // its handler returns.
      std::make_shared<Socket>(server_, stream_.release_socket())->Accept(std::move(request_));
      return;
    }
    if (request_.method() != http::verb::get && request_.method() != http::verb::head) {
      return Reply(Plain(http::status::method_not_allowed, "method not allowed"));
    }
    std::string rest;
    std::string_view token = TokenParameter(target, &rest);
    // A wrong token is not an error by itself: the cookie check below decides, and `rest` no
    // longer holds the token.
    if (!token.empty() && SameSecret(token, server_.token)) {
      // Trade the token in the address for a cookie, and drop it from the address bar.
      http::response<http::string_body> response{http::status::see_other, request_.version()};
      response.set(http::field::location, rest);
      response.set(http::field::set_cookie, server_.cookie_name + "=" + server_.token +
                                                "; Path=/; HttpOnly; SameSite=Strict");
      response.set(http::field::cache_control, "no-store");
      return Reply(std::move(response));
    }
    if (!server_.Authorised(request_)) {
      return Reply(Plain(http::status::forbidden,
                         "korvalen: open the address that `korvalen --serve` printed\n"));
    }
    std::optional<ServedFile> file = server_.content.Serve(rest);
    if (!file) return Reply(Plain(http::status::not_found, "not found"));
    http::response<http::string_body> response{http::status::ok, request_.version()};
    for (auto& [name, value] : ResponseHeaders(*file)) response.set(name, value);
    response.set("Referrer-Policy", "no-referrer");
    // The script is added before Reply computes the Content-Length, so the length covers it.
    response.body() = file->mime.starts_with("text/html") ? WithGlue(std::move(file->body))
                                                          : std::move(file->body);
    Reply(std::move(response));
  }

  http::response<http::string_body> Plain(http::status status, std::string_view text) {
    http::response<http::string_body> response{status, request_.version()};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = std::string(text);
    return response;
  }

  void Reply(http::response<http::string_body> response) {
    response.keep_alive(request_.keep_alive());
    response.prepare_payload();
    // Cleared only after prepare_payload, so a HEAD reply still states the length that a GET would
    // have.
    if (request_.method() == http::verb::head) response.body().clear();
    // The asynchronous write only refers to the message, so the handler's shared pointer keeps it
    // alive until the write ends.
    auto shared = std::make_shared<http::response<http::string_body>>(std::move(response));
    http::async_write(stream_, *shared,
                      [self = shared_from_this(), shared](beast::error_code ec, std::size_t) {
                        if (ec || !shared->keep_alive()) {
                          beast::error_code ignored;
                          self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                          return;
                        }
                        self->Read();
                      });
  }

  Impl& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
};

void ServeServer::Impl::Accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec) return;
    std::make_shared<Connection>(*this, std::move(socket))->Read();
    Accept();
  });
}

ServeServer::ServeServer(const ContentTable& content, NativeCommands& natives, EngineLink* engine,
                         ServeOptions options)
    : impl_(std::make_unique<Impl>(content, natives, engine)) {
  impl_->token = options.token.empty() ? NewToken() : options.token;
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), options.port);
  impl_->acceptor.open(endpoint.protocol());
  // Must come between open and bind. It lets a restarted server take the port while old
  // connections still linger in the system.
  impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->host = "127.0.0.1:" + std::to_string(port());
  impl_->origin = "http://" + impl_->host;
  impl_->cookie_name = "korvalen_token_" + std::to_string(port());
  impl_->bridge.SetEventSink([impl = impl_.get()](const std::string& event) {
    // Send only queues text and starts writes; it erases no socket, so the set does not change
    // during the loop.
    for (const auto& socket : impl->sockets) socket->Send(event);
  });
  impl_->Accept();
}

ServeServer::~ServeServer() = default;

std::uint16_t ServeServer::port() const {
  return impl_->acceptor.local_endpoint().port();
}

std::string ServeServer::address() const {
  return "http://" + impl_->host + "/?token=" + impl_->token;
}

// Blocks until Stop, as the pending accept keeps the loop supplied with work.
void ServeServer::Run() {
  impl_->io.run();
}

// May be called from another thread. It does not wait: Run returns after the handler in progress.
void ServeServer::Stop() {
  impl_->io.stop();
}

}  // namespace korvalen::host
