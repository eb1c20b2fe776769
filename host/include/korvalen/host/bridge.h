// The bridge between the page and the app: it takes wire messages from a transport (the window's
// script message handler, or a WebSocket in --serve mode), routes each call, and sends the reply
// back. Names with a dot ("session.signIn") go to the engine; other names go to the page-callable
// native commands and the shell's own services; everything else is refused. The wire is
// documented in docs/ipc.md.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "korvalen/host/command_reply.h"
#include "korvalen/host/engine_link.h"
#include "korvalen/host/native_commands.h"

namespace korvalen::host {

class WorkerPool;

class Bridge {
 public:
  // Runs a task on the owner thread (the thread the transport calls the bridge from).
  using Post = std::function<void(std::function<void()>)>;
  // Sends one reply (JSON text) to the page.
  using Respond = std::function<void(std::string reply)>;
  // A service of the window shell (file dialogs, link opener ...). Called on the owner thread;
  // calls `done` once, on the owner thread.
  using ShellCommand =
      std::function<void(const nlohmann::json& arguments, std::function<void(CommandReply)> done)>;

  // `engine` may be null (no engine in this build): engine calls then fail "UNAVAILABLE:engine".
  // The bridge must outlive no-one: destroy it before `natives` and `engine`.
  Bridge(NativeCommands& natives, EngineLink* engine, Post post);
  ~Bridge();

  // REQUIRES: called before the transport delivers messages.
  void AddShellCommand(std::string name, ShellCommand command);
  // Receives engine events as wire text, on the owner thread. REQUIRES: set before the engine
  // starts pushing events.
  void SetEventSink(std::function<void(const std::string& event)> sink);

  // Handles one request {"id", "command", "arguments"}; `respond` runs once on the owner thread
  // (also for malformed requests, whose reply has a null id). REQUIRES: owner thread.
  void HandleText(std::string_view message, Respond respond);
  // Handles one raw-bytes call: id (u32), name length (u16), name, body, big-endian.
  // REQUIRES: owner thread.
  void HandleBinary(std::span<const std::uint8_t> message, Respond respond);

  // The reply texts of the wire.
  static std::string ReplyText(const nlohmann::json& id, const CommandReply& reply);
  static std::string EventText(const std::string& event, const nlohmann::json& data);

 private:
  // The file transfer service: {id, url, path, headers}, progress as "download.progress" events.
  void Download(const nlohmann::json& id, const nlohmann::json& arguments, Respond respond);
  void Route(const nlohmann::json& id, const std::string& command, const nlohmann::json& arguments,
             Respond respond);

  NativeCommands& natives_;
  EngineLink* engine_;
  int subscription_ = 0;
  Post post_;
  std::map<std::string, ShellCommand, std::less<>> shell_commands_;
  std::shared_ptr<std::function<void(const std::string&)>> event_sink_;
  std::unique_ptr<WorkerPool> workers_;  // last: joined first
};

}  // namespace korvalen::host
