// Tests only: a plain HTTP server on 127.0.0.1 that stands in for the outside calendar servers.
// Each request is answered with what the test's script returns for its target.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace korvalen::server::feeds::testing {

struct ScriptedResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds delay{0};  // before the response head is sent
};

struct SeenRequest {
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
};

class ScriptedHttpServer {
 public:
  using Script = std::function<ScriptedResponse(const SeenRequest&)>;

  // Starts listening on an ephemeral port of 127.0.0.1.
  explicit ScriptedHttpServer(Script script);
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  std::uint16_t port() const;
  // "127.0.0.1:<port>", as the fetcher's allow list names it.
  std::string host_port() const { return "127.0.0.1:" + std::to_string(port()); }
  // Every request received so far, in order. Thread-safe.
  std::vector<SeenRequest> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvalen::server::feeds::testing
