// The client engine: everything the client does except drawing. One event-loop thread owns
// all client state; disk, network and the credential store work on a small worker pool and
// post results back. The user interface (through the host's bridge) calls named operations
// ("<area>.<verb>", documented in docs/engine-api.md) and listens to one stream of events.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "korvalen/client/backend.h"
#include "korvalen/client/health_ping.h"
#include "korvalen/model/status.h"
#include "korvalen/platform/clock.h"
#include "korvalen/platform/http_transport.h"
#include "korvalen/platform/random.h"
#include "korvalen/platform/secret_store.h"
#include "korvalen/platform/websocket_transport.h"

namespace korvalen::data_export {
class ArchiveDestination;
}

namespace korvalen::client {

struct EngineOptions {
  // The per-user application data folder (DefaultDataFolder()); created if missing.
  std::filesystem::path data_folder;
  BackendSettings backend;
  // The credential store; null where none exists (no device copy: direct mode).
  std::shared_ptr<platform::SecretStore> secrets;
  // Seams; null picks the real implementation (libcurl, Boost.Beast, the system clock, the OS
  // source).
  std::shared_ptr<platform::HttpTransport> http;
  std::shared_ptr<platform::WebSocketTransport> websockets;
  std::shared_ptr<platform::Clock> clock;
  std::shared_ptr<platform::Random> random;
  // The computer's name for the sign-in place report; null or nullopt: unnamed.
  std::function<std::optional<std::string>()> device_name;
  // Where "download my data" saves its archive (the desktop's save dialog and export writer);
  // null: export.save fails with "UNAVAILABLE".
  std::shared_ptr<data_export::ArchiveDestination> export_destination;
  // Base address of the calendar preview service (POST <base>/preview); nullopt: the Backend's
  // address + "/feeds/v1"; empty: none (every preview answers {ok: false, error: "forbidden"}).
  std::optional<std::string> feed_preview_base;
  int workers = 2;
  // How often the connection is kept warm while a holder asks for it (connection.keepWarm).
  std::chrono::milliseconds health_ping_period = kHealthPingPeriod;
};

// $XDG_DATA_HOME (or ~/.local/share) / "com.korvalen.mac", the application identifier.
std::filesystem::path DefaultDataFolder();

class Engine {
 public:
  using Reply = std::function<void(Result<nlohmann::json>)>;
  using Listener = std::function<void(const std::string& event, const nlohmann::json& data)>;

  // Reads the local store and starts the loop. Does not block on the network.
  explicit Engine(EngineOptions options);
  // Writes what is pending to disk and stops the loop and workers.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Runs operation `op` with `args` (an object, or null for none) and calls `reply` once, on the
  // engine thread, with the result or "CODE[:detail]" ("UNKNOWN_OPERATION:<op>",
  // "BAD_ARG:<name>", or the operation's own codes). Thread-safe.
  void Call(std::string op, nlohmann::json args, Reply reply);

  // Adds a listener of every event; it is called on the engine thread. Returns an id for
  // Unsubscribe. Thread-safe.
  int Subscribe(Listener listener);
  void Unsubscribe(int id);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvalen::client
