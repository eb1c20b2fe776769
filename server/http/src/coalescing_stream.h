// The layer between a server WebSocket and its TCP connection that gathers what is written and
// sends it in as few writes as the connection allows. Every write completes at once; bytes
// written while the connection is busy leave together with the next write. The socket's own
// broadcast frames (AppendTextFrame) join the same sequence of bytes, so they never split a
// frame Beast writes itself (handshake answer, pong, close), and a burst of frames costs one
// system call and one wake-up of the reader instead of one each.
#pragma once

#include <utility>  // before Boost.Asio 1.74, whose awaitable.hpp misses it under C++20

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvalen::server::internal {

// REQUIRES: every call on the connection's strand.
class CoalescingStream {
 public:
  using next_layer_type = boost::beast::tcp_stream;
  using executor_type = next_layer_type::executor_type;

  explicit CoalescingStream(next_layer_type stream) : next_(std::move(stream)) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  next_layer_type& next_layer() { return next_; }

  // Keeps `owner` alive while a write is on its way.
  void SetOwner(std::weak_ptr<void> owner) { owner_ = std::move(owner); }

  template <class MutableBufferSequence, class ReadHandler>
  auto async_read_some(const MutableBufferSequence& buffers, ReadHandler&& handler) {
    return next_.async_read_some(buffers, std::forward<ReadHandler>(handler));
  }

  template <class ConstBufferSequence, class WriteHandler>
  auto async_write_some(const ConstBufferSequence& buffers, WriteHandler&& handler) {
    return boost::asio::async_initiate<WriteHandler, void(boost::beast::error_code, std::size_t)>(
        [this](auto completion, const ConstBufferSequence& data) {
          std::size_t taken = 0;
          if (!error_) {
            for (const auto b : boost::beast::buffers_range_ref(data)) {
              pending_.append(static_cast<const char*>(b.data()), b.size());
              taken += b.size();
            }
            buffered_ += taken;
            Send();
          }
          boost::asio::post(get_executor(),
                            boost::beast::bind_front_handler(std::move(completion), error_, taken));
        },
        handler, buffers);
  }

  // Adds one unmasked, unfragmented text frame carrying `text`.
  void AppendTextFrame(std::string_view text);
  // Drops what has not started to leave (whole frames only), for a peer that stopped reading.
  void DiscardPending();
  // Calls `done` once everything written so far has left or the connection failed.
  void WhenDrained(std::function<void()> done);
  // Bytes written but not yet sent. Thread-safe.
  std::size_t buffered() const { return buffered_; }

 private:
  void Send();

  next_layer_type next_;
  std::weak_ptr<void> owner_;
  std::string pending_;  // written, waiting for the current write to finish
  std::string writing_;  // on its way
  bool busy_ = false;
  boost::beast::error_code error_;  // the connection's first write failure
  std::atomic<std::size_t> buffered_ = 0;
  std::vector<std::function<void()>> drained_;
};

// Beast closes a WebSocket through these: the close frame leaves first, then the connection
// ends as a plain TCP stream's would.
template <class TeardownHandler>
void async_teardown(boost::beast::role_type role, CoalescingStream& stream,
                    TeardownHandler&& handler) {
  auto shared = std::make_shared<std::decay_t<TeardownHandler>>(std::move(handler));
  stream.WhenDrained([role, &stream, shared] {
    using boost::beast::async_teardown;
    async_teardown(role, stream.next_layer(), std::move(*shared));
  });
}

void teardown(boost::beast::role_type role, CoalescingStream& stream, boost::beast::error_code& ec);

}  // namespace korvalen::server::internal
