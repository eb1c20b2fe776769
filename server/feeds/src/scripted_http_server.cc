/*
 * Runs a small HTTP server on one background thread and answers through a callback supplied by the
 * caller. Each accepted connection gets a Session that reads one request, records it, runs the
 * script, waits out the requested delay, writes the answer and shuts the socket down. The record
 * of requests is the state shared with the caller's threads, so a mutex guards it.
 */
#include "scripted_http_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <thread>

namespace korvalen::server::feeds::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

struct ScriptedHttpServer::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;
  Script script;
  mutable std::mutex mutex;
  std::vector<SeenRequest> requests;  // guarded by mutex

  // Held alive only by the shared pointers its pending handlers capture, so it must be created
  // with make_shared before Start() and goes away once no operation is left.
  class Session : public std::enable_shared_from_this<Session> {
   public:
    Session(Impl& impl, tcp::socket socket)
        : impl_(impl), stream_(std::move(socket)), timer_(impl.io) {}

    void Start() {
      parser_.body_limit(1 << 20);
      http::async_read(stream_, buffer_, parser_,
                       [self = shared_from_this()](beast::error_code ec, std::size_t) {
                         if (!ec) self->Respond();
                       });
    }

   private:
    void Respond() {
      const auto& request = parser_.get();
      SeenRequest seen;
      seen.target = std::string(request.target());
      for (const auto& field : request) {
        seen.headers[Lower(std::string(field.name_string()))] = std::string(field.value());
      }
      {
        // The lock ends before the script runs, so a script may itself call requests() without
        // deadlock.
        std::lock_guard<std::mutex> lock(impl_.mutex);
        impl_.requests.push_back(seen);
      }
      // Runs on the server's only thread, so a script that blocks holds up the other connections
      // too.
      const ScriptedResponse answer = impl_.script(seen);
      response_.result(static_cast<unsigned>(answer.status));
      response_.version(11);
      for (const auto& [name, value] : answer.headers) response_.insert(name, value);
      response_.body() = answer.body;
      response_.keep_alive(false);
      response_.prepare_payload();
      // The delay is a timer, not a sleep, so other requests are served meanwhile.
      timer_.expires_after(answer.delay);
      timer_.async_wait([self = shared_from_this()](beast::error_code) {
        http::async_write(self->stream_, self->response_, [self](beast::error_code, std::size_t) {
          beast::error_code ignored;
          self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        });
      });
    }

    Impl& impl_;
    beast::tcp_stream stream_;
    asio::steady_timer timer_;
    beast::flat_buffer buffer_;
    http::request_parser<http::string_body> parser_;
    http::response<http::string_body> response_;
  };

  void Accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;
      std::make_shared<Session>(*this, std::move(socket))->Start();
      Accept();
    });
  }
};

ScriptedHttpServer::ScriptedHttpServer(Script script) : impl_(std::make_unique<Impl>()) {
  impl_->script = std::move(script);
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // Queued before the thread starts: run() returns at once when it has no work.
  impl_->Accept();
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
  // stop() makes run() return without waiting for delayed answers, so the join is short.
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t ScriptedHttpServer::port() const {
  return impl_->acceptor.local_endpoint().port();
}

std::vector<SeenRequest> ScriptedHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests;
}

}  // namespace korvalen::server::feeds::testing
