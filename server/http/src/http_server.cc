/*
 * Accepts connections and runs each through a loop of reading a request, calling the handler and
 * writing the answer, until the peer leaves, an error occurs or keep-alive ends. Worker threads
 * share one io_context, and each connection has its own strand, so its steps never overlap.
 * Upgrade requests for a registered path leave the loop and hand their stream to the WebSocket
 * code. Start() must succeed before the port is read, and Stop() joins the workers before dropping
 * the WebSockets.
 */
#include "korvalen/server/http/http_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <thread>

#include "korvalen/server/base/log.h"
#include "websocket_connection.h"

namespace korvalen::server {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits "a=1&b=2" into decoded pairs; false on a bad escape.
bool ParseQuery(std::string_view q, std::map<std::string, std::string>& out) {
  while (!q.empty()) {
    const size_t amp = q.find('&');
    const std::string_view part = q.substr(0, amp);
    // Empty parts are skipped and a name without '=' gets an empty value: "a=1&&b" gives a="1" and
    // b="".
    if (!part.empty()) {
      const size_t eq = part.find('=');
      auto name = PercentDecode(part.substr(0, eq), true);
      auto value = PercentDecode(eq == std::string_view::npos ? "" : part.substr(eq + 1), true);
      if (!name || !value) return false;
      out[*name] = *value;
    }
    if (amp == std::string_view::npos) break;
    q.remove_prefix(amp + 1);
  }
  return true;
}

http::response<http::string_body> ToBeast(HttpResponse r, unsigned version, bool keep_alive) {
  http::response<http::string_body> res{static_cast<http::status>(r.status), version};
  res.set(http::field::server, "korvalen-server");
  // set() replaces a field of the same name, so a repeated header keeps its last value and a
  // handler can override Server.
  for (auto& [name, value] : r.headers) res.set(name, value);
  res.body() = std::move(r.body);
  res.keep_alive(keep_alive);
  // Sets Content-Length from the body, so it must come after the body is in place.
  res.prepare_payload();
  return res;
}

// One client connection. Each pending operation holds a shared pointer to it, so it lives exactly
// as long as something is in flight: Read, OnHeader, OnRead, Write, OnWrite, then Read again.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, const HttpServerOptions& options, const HttpHandler& handler,
             internal::WebSocketRegistry& websockets)
      : stream_(std::move(socket)), options_(options), handler_(handler), websockets_(websockets) {}

  void Start() {
    // The accept handler does not run on the socket's strand, so the first read is moved there.
    net::dispatch(stream_.get_executor(),
                  beast::bind_front_handler(&Connection::Read, shared_from_this()));
  }

 private:
  void Read() {
    // A parser serves a single message, so each request gets a new one. buffer_ is kept, as it may
    // already hold the start of the next request.
    parser_.emplace();
    // The header is read under the largest limit any path has: the parser checks a declared
    // Content-Length against it while reading the header, before the path is known.
    parser_->body_limit(LargestBodyLimit());
    parser_->header_limit(static_cast<uint32_t>(options_.header_limit));
    // One deadline covers the idle wait, the header and the body together; OnHeader does not renew
    // it.
    stream_.expires_after(std::chrono::seconds(options_.idle_timeout_seconds));
    http::async_read_header(stream_, buffer_, *parser_,
                            beast::bind_front_handler(&Connection::OnHeader, shared_from_this()));
  }

  size_t LargestBodyLimit() const {
    size_t largest = options_.body_limit;
    for (const auto& [path, limit] : options_.body_limits) largest = std::max(largest, limit);
    return largest;
  }

  // The path's body limit, set once the header is in and before any of the body is parsed.
  void OnHeader(beast::error_code ec, size_t bytes) {
    body_limit_ = options_.body_limit;
    if (!ec) {
      const auto target = parser_->get().target();
      // Without a '?' find() gives npos and min() takes the whole target. The path is compared
      // undecoded, as body_limits expects: "/import?x=1" looks up "/import".
      const std::string_view path(target.data(), std::min(target.size(), target.find('?')));
      const auto route = options_.body_limits.find(std::string(path));
      if (route != options_.body_limits.end()) body_limit_ = route->second;
      parser_->body_limit(body_limit_);
      // The parser has checked the declared length only against the largest limit. With 5000 as
      // the largest and 1000 for this path, a Content-Length of 2000 gets this far and is refused
      // here. A chunked body declares no length and is caught by the parser's limit while it is
      // read.
      if (parser_->content_length().value_or(0) > body_limit_) ec = http::error::body_limit;
    }
    // Header errors go through OnRead too, so both kinds of failure are answered in one place.
    if (ec) return OnRead(ec, bytes);
    http::async_read(stream_, buffer_, *parser_,
                     beast::bind_front_handler(&Connection::OnRead, shared_from_this()));
  }

  void OnRead(beast::error_code ec, size_t) {
    // The peer has gone or stayed idle too long, so the connection ends without an answer.
    if (ec == http::error::end_of_stream || ec == net::error::operation_aborted ||
        ec == beast::error::timeout || ec == net::error::connection_reset ||
        ec == net::error::eof) {
      return Close();
    }
    // No complete request exists here to take a version from, hence the fixed 11 (HTTP/1.1). The
    // connection is not kept, because unread body bytes would be taken for the next request.
    if (ec == http::error::body_limit) {
      return Write(ToBeast(HttpResponse::Error(413, "PAYLOAD_TOO_LARGE",
                                               "PAYLOAD_TOO_LARGE:" + std::to_string(body_limit_)),
                           11, false));
    }
    if (ec == http::error::header_limit) {
      return Write(
          ToBeast(HttpResponse::Error(431, "HEADERS_TOO_LARGE", "HEADERS_TOO_LARGE"), 11, false));
    }
    if (ec) {
      return Write(ToBeast(HttpResponse::Error(400, "BAD_REQUEST", "BAD_REQUEST:malformed HTTP"),
                           11, false));
    }
    auto req = parser_->release();
    // Read now, because req may be moved away below.
    const bool keep_alive = req.keep_alive();
    const unsigned version = req.version();
    HttpRequest r;
    if (!Parse(req, r)) {
      return Write(
          ToBeast(HttpResponse::Error(400, "BAD_REQUEST", "BAD_REQUEST:bad escape in the address"),
                  version, false));
    }
    // An upgrade request for a path with no route falls through to the ordinary handler. On a
    // match the stream moves out and no further operation is started here, so this Connection
    // ends.
    if (beast::websocket::is_upgrade(req)) {
      for (const WebSocketRoute& route : options_.websockets) {
        if (route.path != r.path) continue;
        return internal::StartWebSocket(std::move(stream_), std::move(req), r, route, websockets_);
      }
    }
    r.body = std::move(req.body());
    // The handler runs to its end on this worker thread, and the next request is read only after
    // the answer is written.
    Write(ToBeast(Handle(r), version, keep_alive));
  }

  // Fills `r` from `req` except its body; false on a bad escape in the address.
  bool Parse(const http::request<http::string_body>& req, HttpRequest& r) {
    r.method = std::string(req.method_string());
    const std::string_view target(req.target().data(), req.target().size());
    // Split before decoding, so an escaped "%3F" stays in the path. '+' means a space only in the
    // query: "/a+b%3Fc?q=x+y" gives the path "/a+b?c" and q="x y".
    const size_t q = target.find('?');
    auto path = PercentDecode(target.substr(0, q), false);
    if (!path || (q != std::string_view::npos && !ParseQuery(target.substr(q + 1), r.query))) {
      return false;
    }
    r.path = std::move(*path);
    for (const auto& field : req) {
      std::string name(field.name_string());
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      r.headers[name] = std::string(field.value());
    }
    beast::error_code ec;
    const auto remote = stream_.socket().remote_endpoint(ec);
    // remote_ip stays empty when the socket can no longer name its peer.
    if (!ec) r.remote_ip = remote.address().to_string();
    return true;
  }

  HttpResponse Handle(const HttpRequest& r) {
    const auto started = std::chrono::steady_clock::now();
    HttpResponse res;
    try {
      res = handler_(r);
    } catch (const std::exception& e) {
      LogError("handler_failed", {{"path", r.path}, {"error", e.what()}});
      res = HttpResponse::Error(500, "INTERNAL", "INTERNAL");
    }
    // The path only: queries may carry tokens and are never logged.
    Log(LogLevel::kDebug, "http",
        {{"method", r.method},
         {"path", r.path},
         {"status", res.status},
         {"ms",
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
              .count()}});
    return res;
  }

  void Write(http::response<http::string_body> res) {
    // Kept in a member because async_write refers to the message until it completes.
    response_ = std::move(res);
    http::async_write(stream_, response_,
                      beast::bind_front_handler(&Connection::OnWrite, shared_from_this()));
  }

  void OnWrite(beast::error_code ec, size_t) {
    if (ec || !response_.keep_alive()) return Close();
    Read();
  }

  void Close() {
    beast::error_code ec;
    // Ends only the sending side. The socket itself closes when the last reference to this
    // Connection goes.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  size_t body_limit_ = 0;  // of the request being read
  http::response<http::string_body> response_;
  // These three refer into HttpServer::Impl, which must outlive the connection. The workers read
  // options without a lock, so they must not change after Start().
  const HttpServerOptions& options_;
  const HttpHandler& handler_;
  internal::WebSocketRegistry& websockets_;
};

}  // namespace

struct HttpServer::Impl {
  HttpServerOptions options;
  HttpHandler handler;
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};
  std::vector<std::thread> threads;
  internal::WebSocketRegistry websockets;
  uint16_t port = 0;
  bool stopped = false;

  void Accept() {
    // Each new socket gets its own strand, which keeps its handlers in sequence although several
    // threads run the context.
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
      if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
      // A failed accept is skipped and the next one is started, so a passing error does not end
      // the server.
      if (!ec) {
        socket.set_option(tcp::no_delay(true), ec);
        std::make_shared<Connection>(std::move(socket), options, handler, websockets)->Start();
      }
      Accept();
    });
  }
};

const std::string& HttpRequest::Header(const std::string& name) const {
  // Static, so that the returned reference stays valid when the header is absent.
  static const std::string kEmpty;
  const auto it = headers.find(name);
  return it == headers.end() ? kEmpty : it->second;
}

const std::string* HttpRequest::Query(const std::string& name) const {
  const auto it = query.find(name);
  // Points into the request's own map, so it is valid only while the request lives unchanged.
  return it == query.end() ? nullptr : &it->second;
}

HttpResponse HttpResponse::Json(int status, const nlohmann::json& body) {
  // The replace handler puts U+FFFD in place of invalid UTF-8, where dump() would otherwise throw.
  return {status,
          {{"Content-Type", "application/json; charset=utf-8"}},
          body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

HttpResponse HttpResponse::Text(int status, std::string body) {
  return {status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(body)};
}

HttpResponse HttpResponse::NoContent() {
  return {204, {}, {}};
}

HttpResponse HttpResponse::Error(int status, const std::string& code, const std::string& message) {
  return Json(status, {{"code", code}, {"message", message}});
}

HttpServer::HttpServer(HttpServerOptions options, HttpHandler handler)
    : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->handler = std::move(handler);
}

HttpServer::~HttpServer() {
  Stop();
}

Status HttpServer::Start() {
  beast::error_code ec;
  const auto address = net::ip::make_address(impl_->options.address, ec);
  if (ec) return Status("LISTEN_FAILED", "bad address " + impl_->options.address);
  const tcp::endpoint endpoint(address, impl_->options.port);
  auto& acc = impl_->acceptor;
  acc.open(endpoint.protocol(), ec);
  // Each step runs only if the one before succeeded, so ec keeps the first failure. Address reuse
  // lets a restarted server bind while old connections linger in TIME_WAIT.
  if (!ec) acc.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acc.bind(endpoint, ec);
  if (!ec) acc.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    acc.close();
    return Status("LISTEN_FAILED", ec.message());
  }
  // Asked from the socket, since with port 0 the system has chosen the number.
  impl_->port = acc.local_endpoint().port();
  // Gives the context work before the threads start; run() would return at once without any.
  impl_->Accept();
  for (int i = 0; i < std::max(1, impl_->options.threads); ++i) {
    impl_->threads.emplace_back([this] { impl_->ioc.run(); });
  }
  return Status::Ok();
}

uint16_t HttpServer::port() const {
  return impl_->port;
}

// The destructor calls this again after an explicit Stop(), which the flag turns into a no-op. It
// must not be called from a handler, as a worker cannot join itself.
void HttpServer::Stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  net::post(impl_->ioc, [this] {
    beast::error_code ec;
    impl_->acceptor.close(ec);
  });
  // Workers return after the handler they are in, so the joins wait for running requests but not
  // for pending reads or writes.
  impl_->ioc.stop();
  for (auto& t : impl_->threads) t.join();
  impl_->threads.clear();
  // Comes after the joins, when no worker runs any more.
  impl_->websockets.DropAll();
}

std::optional<std::string> PercentDecode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // Both digits must be present: "%4" is refused, while "%41" gives 4 * 16 + 1 = 65, 'A'.
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (plus_is_space && text[i] == '+') {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because a negative char would break both isalnum() and the index into kHex. The byte
  // 0xC3 becomes "%C3" and a space "%20".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace korvalen::server
