/*
 * Queues outgoing bytes in pending_ while one write of writing_ is in flight, swapping the two
 * whenever a write can start. Completion either sends what gathered meanwhile or runs the
 * callbacks waiting for the drain.
 */
#include "coalescing_stream.h"

namespace korvalen::server::internal {

namespace net = boost::asio;

void CoalescingStream::AppendTextFrame(std::string_view text) {
  char head[10] = {'\x81'};
  size_t head_size = 2;
  const uint64_t size = text.size();
  // The length takes 1, 3 or 9 bytes: 300 is written as 126, 0x01, 0x2C, a head of 4 bytes.
  if (size < 126) {
    head[1] = static_cast<char>(size);
  } else if (size <= 0xffff) {
    head[1] = 126;
    head[2] = static_cast<char>(size >> 8);
    head[3] = static_cast<char>(size);
    head_size = 4;
  } else {
    head[1] = 127;
    for (int i = 0; i < 8; ++i) head[2 + i] = static_cast<char>(size >> (56 - 8 * i));
    head_size = 10;
  }
  if (error_) return;
  pending_.append(head, head_size).append(text);
  buffered_ += head_size + text.size();
  Send();
}

void CoalescingStream::DiscardPending() {
  // writing_ stays untouched, since the write in flight still reads from it.
  buffered_ -= pending_.size();
  pending_.clear();
}

void CoalescingStream::WhenDrained(std::function<void()> done) {
  if (!busy_) return done();
  drained_.push_back(std::move(done));
}

void CoalescingStream::Send() {
  if (busy_ || pending_.empty()) return;
  busy_ = true;
  writing_.swap(pending_);
  net::async_write(next_, net::buffer(writing_),
                   [this, owner = owner_.lock()](boost::beast::error_code ec, size_t) {
                     busy_ = false;
                     buffered_ -= writing_.size();
                     writing_.clear();
                     if (ec) {
                       error_ = ec;
                       DiscardPending();
                     }
                     // After a failure pending_ is empty, so the waiting callbacks still run.
                     if (!pending_.empty()) return Send();
                     for (auto& done : std::exchange(drained_, {})) done();
                   });
}

void teardown(boost::beast::role_type role, CoalescingStream& stream,
              boost::beast::error_code& ec) {
  using boost::beast::teardown;
  teardown(role, stream.next_layer(), ec);
}

}  // namespace korvalen::server::internal
