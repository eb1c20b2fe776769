/*
 * Runs a small HTTPS server on a thread of its own. Each accepted connection becomes a Session
 * that shakes hands, reads one request, records it, asks the test's handler for the answer, waits
 * out its delay, writes it and closes. The handler runs on the server's thread, so state it shares
 * with the test needs its own guard; the mutex here covers just the recorded requests.
 */
#include "tls_test_server.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <thread>

namespace korvalen::host::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

}  // namespace

struct TlsTestServer::Impl {
  asio::io_context io;
  ssl::context tls{ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  std::thread thread;
  Handler handler;
  // Gives sessions the request list and its mutex; set before the thread starts.
  TlsTestServer* owner = nullptr;

  class Session : public std::enable_shared_from_this<Session> {
   public:
    Session(Impl& impl, tcp::socket socket)
        : impl_(impl), stream_(std::move(socket), impl.tls), timer_(impl.io) {}

    void Start() {
      stream_.async_handshake(ssl::stream_base::server,
                              [self = shared_from_this()](beast::error_code ec) {
                                if (!ec) self->Read();
                              });
    }

   private:
    void Read() {
      http::async_read(stream_, buffer_, request_,
                       [self = shared_from_this()](beast::error_code ec, std::size_t) {
                         if (!ec) self->Respond();
                       });
    }

    void Respond() {
      TestRequest seen;
      std::string host(request_[http::field::host]);
      // "a.test:443" becomes "a.test"; without a colon the whole text is kept.
      seen.host = host.substr(0, host.find(':'));
      seen.target = std::string(request_.target());
      seen.user_agent = std::string(request_[http::field::user_agent]);
      seen.accept_language = std::string(request_[http::field::accept_language]);
      seen.method = std::string(request_.method_string());
      {
        // Released before the handler is called, so a handler may itself call requests() without
        // deadlock. Recording first also keeps requests whose client gives up during the delay.
        std::lock_guard<std::mutex> lock(impl_.owner->mutex_);
        impl_.owner->requests_.push_back(seen);
      }
      TestResponse answer = impl_.handler(seen);
      response_.result(static_cast<unsigned>(answer.status));
      response_.version(11);
      // Inserting, unlike setting, keeps repeated names, such as two Set-Cookie headers.
      for (auto& [name, value] : answer.headers) response_.insert(name, value);
      response_.body() = answer.body;
      response_.keep_alive(false);
      response_.prepare_payload();
      // A timer delays just this answer; sleeping in the handler would hold up every session on
      // the single thread.
      timer_.expires_after(answer.delay);
      timer_.async_wait([self = shared_from_this()](beast::error_code) {
        http::async_write(self->stream_, self->response_, [self](beast::error_code, std::size_t) {
          beast::error_code ignored;
          beast::get_lowest_layer(self->stream_)
              .socket()
              .shutdown(tcp::socket::shutdown_both, ignored);
        });
      });
    }

    Impl& impl_;
    beast::ssl_stream<beast::tcp_stream> stream_;
    asio::steady_timer timer_;
    beast::flat_buffer buffer_;
    http::request<http::string_body> request_;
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

TlsTestServer::TlsTestServer(std::vector<std::string> host_names, Handler handler)
    : host_names_(std::move(host_names)),
      certificates_(host_names_),
      impl_(std::make_unique<Impl>()) {
  impl_->owner = this;
  impl_->handler = std::move(handler);
  impl_->tls.use_certificate_chain_file(certificates_.certificate_file());
  impl_->tls.use_private_key_file(certificates_.key_file(), ssl::context::pem);
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // Binding to port 0 lets the system pick a free port, known only from here on.
  port_ = impl_->acceptor.local_endpoint().port();
  // Must come before the thread starts: io.run() returns at once when there is no work pending.
  impl_->Accept();
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

TlsTestServer::~TlsTestServer() {
  // Without the stop, the pending accept would keep the thread running and join would never
  // return. Impl goes last, since the handlers use it.
  impl_->io.stop();
  impl_->thread.join();
  impl_.reset();
}

std::vector<std::string> TlsTestServer::connect_to() const {
  std::vector<std::string> entries;
  for (const std::string& name : host_names_) {
    entries.push_back(name + ":443:127.0.0.1:" + std::to_string(port_));
  }
  return entries;
}

std::vector<TestRequest> TlsTestServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

}  // namespace korvalen::host::testing
