// Blocking access to a real Engine for the scenarios and drivers of tests/engine: a call waits
// for its reply, and a condition is polled until it holds or a generous deadline passes, so no
// test sleeps for a fixed time to let something happen.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "korvalen/client/engine.h"

namespace korvalen::client::testing {

class EngineHarness {
 public:
  explicit EngineHarness(EngineOptions options)
      : engine_(std::make_unique<Engine>(std::move(options))) {}

  Result<nlohmann::json> Call(const std::string& op, nlohmann::json args = nullptr) {
    std::promise<Result<nlohmann::json>> result;
    engine_->Call(op, std::move(args),
                  [&](Result<nlohmann::json> r) { result.set_value(std::move(r)); });
    return result.get_future().get();
  }
  // A Backend procedure through the engine's router, as a screen calls it.
  Result<nlohmann::json> Rpc(const std::string& fn, nlohmann::json args) {
    return Call("items.call", {{"fn", fn}, {"args", std::move(args)}});
  }
  // The operation's answer; a failure yields null.
  nlohmann::json Value(const std::string& op, nlohmann::json args = nullptr) {
    Result<nlohmann::json> r = Call(op, std::move(args));
    return r.ok() ? *r : nlohmann::json();
  }

  // Polls `done` every 20 ms; false once `limit` passed without it holding.
  static bool WaitUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Signs in unless the stored session already reached the app, then waits until the device
  // copy is on. False when either never happens.
  bool SignInAndActivate(const std::string& email, const std::string& password) {
    auto gate = [&] { return Value("session.state").value("gate", ""); };
    if (!WaitUntil([&] { return gate() == "app" || gate() == "signIn"; })) return false;
    if (gate() == "signIn" &&
        !Call("session.signIn", {{"email", email}, {"password", password}}).ok()) {
      return false;
    }
    return WaitUntil([&] { return Value("sync.state").value("active", false); });
  }

  // Waits until no group is sending any more.
  bool WaitSent() {
    return WaitUntil([&] { return Value("outbox.state").value("sending", -1) == 0; });
  }

  Engine& engine() { return *engine_; }

 private:
  std::unique_ptr<Engine> engine_;
};

}  // namespace korvalen::client::testing
