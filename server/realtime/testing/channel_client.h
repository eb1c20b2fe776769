// A client of the realtime channel for tests: one WebSocket to a server on loopback, frames
// received on a thread of its own and handed out in order with a time limit. It speaks the frame
// version that the "vsn" query parameter of its address names (1.0.0 when none does), while tests
// read and write every frame as the object {topic, event, payload, ref, join_ref}.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "korvalen/model/status.h"

namespace korvalen::server::testing {

class ChannelClient {
 public:
  // Opens ws://127.0.0.1:<port><target>. Fails with "REFUSED:<reason>" when the server
  // refuses the upgrade and "CONNECT:<reason>" when it cannot be reached. A non-zero
  // `receive_buffer` fixes the kernel's receive buffer, so a paused reader fills up soon.
  static Result<std::unique_ptr<ChannelClient>> Connect(
      uint16_t port, const std::string& target = "/realtime/v1/websocket", int receive_buffer = 0);
  ~ChannelClient();

  // Stops taking frames off the socket, as a peer that hangs would, and starts again.
  void PauseReading();
  void ResumeReading();

  // Sends one text message as it stands.
  void SendText(std::string text);
  // Sends the frame object in the client's version; members it lacks are null (payload: {}).
  void Send(const nlohmann::json& frame);

  // The next frame within `timeout`, or nullopt on timeout or once the socket has closed. A
  // message that is not a frame of the client's version arrives as a frame of event
  // "unexpected" whose payload is the message's JSON.
  std::optional<nlohmann::json> Next(std::chrono::milliseconds timeout);
  // The first frame for which `match` holds, within `timeout`; the others stay queued.
  std::optional<nlohmann::json> WaitFor(const std::function<bool(const nlohmann::json&)>& match,
                                        std::chrono::milliseconds timeout);
  // Sends phx_join on `topic` with the token, and returns the phx_reply's payload (null on
  // timeout).
  nlohmann::json Join(const std::string& topic, const std::string& token);
  // Sends a heartbeat and returns its reply's payload (null on timeout).
  nlohmann::json Heartbeat();

  // True once the socket has closed; close_code() and close_reason() are what the server sent
  // (0 and "": nothing).
  bool WaitClosed(std::chrono::milliseconds timeout);
  int close_code() const;
  std::string close_reason() const;

 private:
  struct Impl;
  explicit ChannelClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  int next_ref_ = 1;
};

}  // namespace korvalen::server::testing
