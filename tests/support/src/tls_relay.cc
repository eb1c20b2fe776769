/*
 * Accepts TLS connections on a loopback port, decrypts them and forwards the bytes to a plain TCP
 * port on the same host, with replies taking the reverse path. Each accepted socket becomes a pipe
 * that handshakes, connects to the target, then copies both ways until one direction ends. All
 * handlers run on one background thread, so pipes need no locks; only the counters, which callers
 * read from other threads, are atomic.
 */
#include "korvalen/testing/tls_relay.h"

#include <utility>  // before Boost.Asio 1.74, whose awaitable.hpp misses it under C++20

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <array>
#include <atomic>
#include <thread>

namespace korvalen::testing {
namespace {

namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using boost::system::error_code;

// One relayed connection: the client's TLS side and the plain side to the target.
class Pipe : public std::enable_shared_from_this<Pipe> {
 public:
  // `plain_` takes its executor from `secure_`, so `secure_` must stay declared first.
  Pipe(tcp::socket client, ssl::context& tls, uint16_t target_port,
       std::atomic<int>& failed_handshakes)
      : secure_(std::move(client), tls),
        plain_(secure_.get_executor()),
        target_port_(target_port),
        failed_handshakes_(failed_handshakes) {}

  void Start() {
    // The captured `self` is what keeps the pipe alive, as nothing else owns it; it is freed once
    // its last handler is gone.
    secure_.async_handshake(ssl::stream_base::server, [self = shared_from_this()](error_code ec) {
      if (ec) {
        ++self->failed_handshakes_;
        return self->Stop();
      }
      self->plain_.async_connect({net::ip::make_address("127.0.0.1"), self->target_port_},
                                 [self](error_code ec) {
                                   // A refused target connection closes the client too, but does
                                   // not count as a failed handshake.
                                   if (ec) return self->Stop();
                                   Pump(self, self->secure_, self->plain_, self->up_);
                                   Pump(self, self->plain_, self->secure_, self->down_);
                                 });
    });
  }

 private:
  using Buffer = std::array<char, 16 << 10>;

  // Copies from `from` to `to` until either side ends, then ends both.
  template <typename From, typename To>
  static void Pump(std::shared_ptr<Pipe> self, From& from, To& to, Buffer& buffer) {
    // The next read starts only after the write completes, so the buffer is never overwritten
    // while in use. A read of 100 bytes forwards just those 100, not all 16384.
    from.async_read_some(net::buffer(buffer), [self, &from, &to, &buffer](error_code ec, size_t n) {
      if (ec) return self->Stop();
      net::async_write(to, net::buffer(buffer.data(), n),
                       [self, &from, &to, &buffer](error_code ec, size_t) {
                         if (ec) return self->Stop();
                         Pump(self, from, to, buffer);
                       });
    });
  }

  // Closing both sockets aborts the other direction's pending operation, whose handler then calls
  // this again; the repeat is harmless because errors are ignored.
  void Stop() {
    error_code ignored;
    secure_.lowest_layer().close(ignored);
    plain_.close(ignored);
  }

  ssl::stream<tcp::socket> secure_;
  tcp::socket plain_;
  uint16_t target_port_;
  std::atomic<int>& failed_handshakes_;
  Buffer up_{}, down_{};
};

}  // namespace

struct TlsRelay::Impl {
  net::io_context io;
  ssl::context tls{ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  uint16_t target_port = 0;
  std::atomic<int> accepted = 0;
  std::atomic<int> failed_handshakes = 0;
  std::thread thread;

  void Accept() {
    acceptor.async_accept([this](error_code ec, tcp::socket socket) {
      // An accept error ends the loop, since only a successful accept queues the next one.
      if (ec) return;
      ++accepted;
      std::make_shared<Pipe>(std::move(socket), tls, target_port, failed_handshakes)->Start();
      Accept();
    });
  }
};

TlsRelay::TlsRelay(const TestCertificates& certificates, uint16_t target_port)
    : impl_(std::make_unique<Impl>()) {
  impl_->target_port = target_port;
  impl_->tls.use_certificate_chain_file(certificates.certificate_file());
  impl_->tls.use_private_key_file(certificates.key_file(), ssl::context::pem);
  // Port 0 lets the system pick a free port, which `port()` reads back.
  const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // An accept must be pending before the thread starts, or `run()` would return at once for lack
  // of work.
  impl_->Accept();
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

TlsRelay::~TlsRelay() {
  // Stops without waiting for open pipes; the join must precede freeing `impl_`, which the thread
  // uses through a raw pointer.
  impl_->io.stop();
  impl_->thread.join();
}

uint16_t TlsRelay::port() const {
  return impl_->acceptor.local_endpoint().port();
}

int TlsRelay::accepted() const {
  return impl_->accepted;
}

int TlsRelay::failed_handshakes() const {
  return impl_->failed_handshakes;
}

}  // namespace korvalen::testing
