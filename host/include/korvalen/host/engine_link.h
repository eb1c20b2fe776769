// The shape of the client engine as the bridge sees it: named operations answered
// asynchronously, and pushed events. The engine answers on its own thread; the bridge carries the
// answer back to the thread that owns the page connection.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "korvalen/model/status.h"

namespace korvalen::host {

class EngineLink {
 public:
  using Reply = std::function<void(Result<nlohmann::json>)>;
  using Listener = std::function<void(const std::string& event, const nlohmann::json& data)>;

  virtual ~EngineLink() = default;
  // Runs operation `op` ("session.state") with `args`; `reply` is called once, on any thread.
  virtual void Call(std::string op, nlohmann::json args, Reply reply) = 0;
  // Adds a listener for every event the engine pushes; it is called on any thread. Returns an id
  // for Unsubscribe.
  virtual int Subscribe(Listener listener) = 0;
  // Removes a listener; once it returns, the listener is not called again.
  virtual void Unsubscribe(int id) = 0;
};

// Binds any object of the engine's shape (Call + Subscribe with these signatures).
template <typename Engine>
class EngineAdapter final : public EngineLink {
 public:
  explicit EngineAdapter(Engine& engine) : engine_(engine) {}
  void Call(std::string op, nlohmann::json args, Reply reply) override {
    engine_.Call(std::move(op), std::move(args), std::move(reply));
  }
  int Subscribe(Listener listener) override { return engine_.Subscribe(std::move(listener)); }
  void Unsubscribe(int id) override { engine_.Unsubscribe(id); }

 private:
  Engine& engine_;
};

}  // namespace korvalen::host
