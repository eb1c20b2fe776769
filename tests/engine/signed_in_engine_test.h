// A test of the engine signed in as alice to a real korvalen-server on loopback, which can be
// stopped and started again over the same data; the engine runs with or without a device copy.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine_harness.h"
#include "korvalen/platform/memory_secret_store.h"
#include "korvalen/server/testing/test_server.h"
#include "server_restart.h"

namespace korvalen::client::testing {

class SignedInEngineTest : public ::testing::Test {
 protected:
  static constexpr char kPassword[] = "Abcdef1!";

  void SetUp() override {
    std::filesystem::remove_all(dir_);
    db_ = std::make_unique<server::testing::TestDatabase>("sqlite");
    StartServer();
    me_ = server_->SignUpConfirmed("alice@example.org", "alice1");
  }
  void TearDown() override {
    engine_.reset();
    server_.reset();
    db_.reset();
    std::filesystem::remove_all(dir_);
  }

  void StartServer() { server_ = StartServerAgain(*db_, port_, key_, server_settings_); }

  // `secrets` null: no credential store, so no device copy (direct mode).
  void StartEngine(std::shared_ptr<platform::SecretStore> secrets) {
    EngineOptions options;
    options.data_folder = dir_;
    options.backend.url = server_->base_url();
    options.secrets = std::move(secrets);
    if (engine_options_) engine_options_(options);
    engine_ = std::make_unique<EngineHarness>(options);
    ASSERT_TRUE(
        Call("session.signIn", {{"email", "alice@example.org"}, {"password", kPassword}}).ok());
    ASSERT_TRUE(
        engine_->WaitUntil([&] { return engine_->Value("session.state")["gate"] == "app"; }));
  }
  void StartWithCopy() {
    StartEngine(std::make_shared<platform::MemorySecretStore>());
    ASSERT_TRUE(
        engine_->WaitUntil([&] { return !engine_->Value("sync.state")["meta"].is_null(); }));
  }

  // The day `days` from now in UTC, as the tests write dates.
  static std::string DayFromNow(int days) {
    const auto t = std::chrono::system_clock::now() + std::chrono::hours(24 * days);
    const std::time_t c = std::chrono::system_clock::to_time_t(t);
    char out[11];
    std::strftime(out, sizeof out, "%Y-%m-%d", std::gmtime(&c));
    return out;
  }

  void WaitSent() { EXPECT_TRUE(engine_->WaitSent()); }

  // The stopped server comes back and the engine is told it is online again; the groups that
  // failed for want of it are tried again until nothing has failed.
  void Reconnect() {
    StartServer();
    Ok("sync.environment", {{"online", true}});
    ASSERT_TRUE(engine_->WaitSent());
    const nlohmann::json failed = Ok("outbox.state")["failed"];
    for (const nlohmann::json& group : failed) {
      EXPECT_EQ(group["reason"], "network");
      Ok("outbox.retry", {{"id", group["id"]}});
    }
    ASSERT_TRUE(engine_->WaitSent());
    EXPECT_EQ(Ok("outbox.state")["failed"], nlohmann::json::array());
  }

  Result<nlohmann::json> Call(const std::string& op, nlohmann::json args = nullptr) {
    return engine_->Call(op, std::move(args));
  }
  nlohmann::json Ok(const std::string& op, nlohmann::json args = nullptr) {
    Result<nlohmann::json> r = Call(op, std::move(args));
    EXPECT_TRUE(r.ok()) << op << ": " << r.status().message();
    return r.ok() ? *r : nlohmann::json();
  }

  std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() /
      ("korvalen-engine-" + std::to_string(::getpid()) + "-" +
       ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
       ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::unique_ptr<server::testing::TestDatabase> db_;
  std::unique_ptr<server::testing::TestServer> server_;
  uint16_t port_ = 0;
  std::string key_;
  server::testing::SignedIn me_;
  std::unique_ptr<EngineHarness> engine_;
  // Set before SetUp's start (in a constructor) to change the server's settings at every start;
  // set before StartEngine to change the engine's options.
  std::function<void(server::ServerSettings&)> server_settings_;
  std::function<void(EngineOptions&)> engine_options_;
};

}  // namespace korvalen::client::testing
