// `korvalen --serve`: the app's page and bridge served over HTTP on 127.0.0.1 for machines
// without a display and for browser tests. Every request must carry the per-launch token (once
// in the printed address, then as a cookie); the bridge's WebSocket also requires the serving
// origin, so other sites in the same browser can neither read the page nor call the app.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "korvalen/host/content_table.h"
#include "korvalen/host/engine_link.h"
#include "korvalen/host/native_commands.h"

namespace korvalen::host {

struct ServeOptions {
  std::uint16_t port = 0;  // 0: any free port
  std::string token;       // empty: a fresh random token
};

class ServeServer {
 public:
  // Binds 127.0.0.1 at once; throws std::system_error when the port cannot be bound.
  ServeServer(const ContentTable& content, NativeCommands& natives, EngineLink* engine,
              ServeOptions options);
  ~ServeServer();

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>/?token=<token>": the address to open.
  std::string address() const;

  // Serves until Stop(). REQUIRES: called on one thread, once.
  void Run();
  // Thread-safe; also safe from a signal-handling thread.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// 32 random bytes as hex.
std::string NewToken();

}  // namespace korvalen::host
