/*
 * Runs a WebSocket test client whose socket work, once connected, happens on one background
 * thread, while test threads talk to it through a locked queue. Connect shakes hands on the
 * caller's thread, starts the first read and then the thread; each finished read queues a frame
 * and starts the next. Sending, pausing and closing are posted to that thread. Next and WaitFor
 * take frames from the queue, and Join and Heartbeat find their reply there by its ref.
 */
#include "channel_client.h"

#include <utility>  // before Boost.Asio 1.74, whose awaitable.hpp misses it under C++20

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace korvalen::server::testing {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using nlohmann::json;

// The members of a 2.0.0 frame, in their places.
constexpr const char* kArrayMembers[] = {"join_ref", "ref", "topic", "event", "payload"};
constexpr size_t kPayload = 4;

// Whether `target` asks for 2.0.0 frames in its "vsn" query parameter.
bool AsksForArrays(const std::string& target) {
  // Each pass cuts out one parameter. In "/ws?a=1&vsn=2.0.0" the '?' is at 3 and the '&' at 7, so
  // the first pass compares "a=1" and the second, finding no further '&', takes the rest,
  // "vsn=2.0.0".
  for (size_t at = target.find('?'); at != std::string::npos; at = target.find('&', at + 1)) {
    const size_t end = target.find('&', at + 1);
    if (target.substr(at + 1, end == std::string::npos ? end : end - at - 1) == "vsn=2.0.0") {
      return true;
    }
  }
  return false;
}

json ToArray(const json& frame) {
  json out = json::array();
  for (size_t i = 0; i < std::size(kArrayMembers); ++i) {
    // A member the frame lacks gets the default: topic "phoenix", event "heartbeat" and ref "2"
    // alone become [null, "2", "phoenix", "heartbeat", {}].
    out.push_back(frame.value(kArrayMembers[i], i == kPayload ? json::object() : json()));
  }
  return out;
}

// The frame object of a message in the client's version. Any other message becomes a frame of
// event "unexpected" carrying it as payload, with every member present for tests to read.
json ToObject(json message, bool arrays) {
  const bool expected = arrays ? message.is_array() && message.size() == std::size(kArrayMembers)
                               : message.is_object();
  if (!expected) {
    return {{"topic", nullptr},
            {"event", "unexpected"},
            {"payload", std::move(message)},
            {"ref", nullptr},
            {"join_ref", nullptr}};
  }
  if (!arrays) return message;
  json out = json::object();
  for (size_t i = 0; i < std::size(kArrayMembers); ++i) out[kArrayMembers[i]] = message[i];
  return out;
}

}  // namespace

struct ChannelClient::Impl {
  bool arrays = false;  // speaks 2.0.0 frames
  net::io_context io;
  // Keeps the thread running while reading is paused and nothing else is under way.
  net::executor_work_guard<net::io_context::executor_type> work{io.get_executor()};
  websocket::stream<tcp::socket> ws{io};
  beast::flat_buffer buffer;
  std::thread thread;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<nlohmann::json> frames;
  bool closed = false;
  int close_code = 0;
  std::string close_reason;
  bool paused = false;        // on the io thread only
  bool read_waiting = false;  // a read is due once reading resumes

  // Starts one read, or notes that one is owed while paused. A read already under way when the
  // pause arrives still completes and queues its frame; the next one is held back.
  void Read() {
    if (paused) {
      read_waiting = true;
      return;
    }
    ws.async_read(buffer, [this](beast::error_code ec, size_t) {
      std::lock_guard lock(mutex);
      if (ec) {
        // A failed read ends the chain, since no further read is started. The code stays 0 when
        // the connection drops without a close frame.
        closed = true;
        close_code = ws.reason().code;
        close_reason.assign(ws.reason().reason.data(), ws.reason().reason.size());
      } else {
        // With exceptions off, text that is not JSON parses to a discarded value, neither array
        // nor object, so ToObject makes it an "unexpected" frame instead of an exception escaping
        // the io thread.
        frames.push_back(
            ToObject(json::parse(beast::buffers_to_string(buffer.data()), nullptr, false), arrays));
        // async_read appends to the buffer, so this message must go or its text would precede the
        // next one.
        buffer.consume(buffer.size());
      }
      changed.notify_all();
      if (!ec) Read();
    });
  }
};

Result<std::unique_ptr<ChannelClient>> ChannelClient::Connect(uint16_t port,
                                                              const std::string& target,
                                                              int receive_buffer) {
  auto impl = std::make_unique<Impl>();
  impl->arrays = AsksForArrays(target);
  beast::error_code ec;
  tcp::socket& socket = impl->ws.next_layer();
  if (receive_buffer > 0) {
    // Set before connecting: the window offered to the server follows from it.
    socket.open(tcp::v4(), ec);
    if (!ec) socket.set_option(net::socket_base::receive_buffer_size(receive_buffer), ec);
    if (ec) return Status("CONNECT", ec.message());
  }
  socket.connect({net::ip::make_address("127.0.0.1"), port}, ec);
  if (ec) return Status("CONNECT", ec.message());
  websocket::response_type res;
  impl->ws.handshake(res, "127.0.0.1:" + std::to_string(port), target, ec);
  if (ec) return Status("REFUSED", ec.message());
  impl->Read();
  impl->thread = std::thread([io = &impl->io] { io->run(); });
  return std::unique_ptr<ChannelClient>(new ChannelClient(std::move(impl)));
}

ChannelClient::ChannelClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ChannelClient::~ChannelClient() {
  // Closing the socket makes a pending read finish with an error, after which no new read starts.
  // Without the work guard run() can then return. The join must come before impl_ is destroyed,
  // because posted handlers hold a plain pointer to it.
  net::post(impl_->io, [impl = impl_.get()] {
    beast::error_code ec;
    impl->ws.next_layer().close(ec);
  });
  impl_->work.reset();
  impl_->thread.join();
}

void ChannelClient::PauseReading() {
  net::post(impl_->io, [impl = impl_.get()] { impl->paused = true; });
}

void ChannelClient::ResumeReading() {
  net::post(impl_->io, [impl = impl_.get()] {
    impl->paused = false;
    // Clearing the flag as it is read keeps a second resume from starting another read beside the
    // first.
    if (std::exchange(impl->read_waiting, false)) impl->Read();
  });
}

void ChannelClient::SendText(std::string text) {
  net::post(impl_->io, [impl = impl_.get(), text = std::move(text)] {
    beast::error_code ec;
    impl->ws.text(true);
    impl->ws.write(net::buffer(text), ec);
  });
}

void ChannelClient::Send(const json& frame) {
  SendText(impl_->arrays ? ToArray(frame).dump() : frame.dump());
}

std::optional<nlohmann::json> ChannelClient::Next(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  // Frames still queued are handed out even after the close; a closed socket gives nullopt once
  // the queue is empty.
  impl_->changed.wait_for(lock, timeout, [&] { return !impl_->frames.empty() || impl_->closed; });
  if (impl_->frames.empty()) return std::nullopt;
  nlohmann::json frame = std::move(impl_->frames.front());
  impl_->frames.pop_front();
  return frame;
}

std::optional<nlohmann::json> ChannelClient::WaitFor(
    const std::function<bool(const nlohmann::json&)>& match, std::chrono::milliseconds timeout) {
  // One deadline covers the whole wait, so a stream of frames that do not match cannot extend it.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(impl_->mutex);
  size_t checked = 0;  // frames already looked at stay queued for later calls
  while (true) {
    for (; checked < impl_->frames.size(); ++checked) {
      // The mutex is held while match runs, so match must not call back into this client.
      if (!match(impl_->frames[checked])) continue;
      nlohmann::json frame = std::move(impl_->frames[checked]);
      impl_->frames.erase(impl_->frames.begin() + static_cast<long>(checked));
      return frame;
    }
    if (impl_->closed) return std::nullopt;
    // A frame can arrive just as time runs out; the size check lets it be examined before giving
    // up.
    if (impl_->changed.wait_until(lock, deadline) == std::cv_status::timeout &&
        checked == impl_->frames.size()) {
      return std::nullopt;
    }
  }
}

nlohmann::json ChannelClient::Join(const std::string& topic, const std::string& token) {
  // One number serves as ref and join_ref, "1" on a first call. next_ref_ has no lock, so Join and
  // Heartbeat must not run concurrently.
  const std::string ref = std::to_string(next_ref_++);
  Send({{"topic", topic},
        {"event", "phx_join"},
        {"payload", {{"access_token", token}}},
        {"ref", ref},
        {"join_ref", ref}});
  auto reply = WaitFor(
      [&](const nlohmann::json& f) {
        return f.value("event", "") == "phx_reply" && f["ref"] == ref;
      },
      std::chrono::seconds(10));
  return reply ? (*reply)["payload"] : nlohmann::json();
}

nlohmann::json ChannelClient::Heartbeat() {
  const std::string ref = std::to_string(next_ref_++);
  Send({{"topic", "phoenix"}, {"event", "heartbeat"}, {"payload", {}}, {"ref", ref}});
  auto reply = WaitFor(
      [&](const nlohmann::json& f) {
        return f.value("event", "") == "phx_reply" && f["ref"] == ref;
      },
      std::chrono::seconds(10));
  return reply ? (*reply)["payload"] : nlohmann::json();
}

bool ChannelClient::WaitClosed(std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->closed; });
}

int ChannelClient::close_code() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->close_code;
}

std::string ChannelClient::close_reason() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->close_reason;
}

}  // namespace korvalen::server::testing
