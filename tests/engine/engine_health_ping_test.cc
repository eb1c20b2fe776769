// connection.keepWarm against the real korvalen-server on loopback: the health pings go out at
// once and then every period while a holder asks, stop with the last holder, and reach the
// server with the publishable key and caching disabled. The engine's HTTP goes through a
// recording wrapper around the real transport, which notes each health request and the
// server's answer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <thread>

#include "korvalen/client/engine.h"
#include "korvalen/platform/curl_transport.h"
#include "korvalen/server/testing/test_server.h"

namespace korvalen::client {
namespace {

using nlohmann::json;
using server::testing::TestDatabase;
using server::testing::TestServer;

constexpr char kApiKey[] = "publishable-test-key";

struct Ping {
  std::vector<std::pair<std::string, std::string>> headers;
  int status = 0;
};

class RecordingTransport final : public platform::HttpTransport {
 public:
  Result<platform::HttpResponse> Perform(const platform::HttpRequest& request) override {
    Result<platform::HttpResponse> response = real_.Perform(request);
    if (request.url.ends_with("/auth/v1/health")) {
      std::lock_guard lock(mu_);
      pings_.push_back({request.headers, response.ok() ? response->status : 0});
    }
    return response;
  }
  std::vector<Ping> pings() {
    std::lock_guard lock(mu_);
    return pings_;
  }
  size_t count() { return pings().size(); }

 private:
  platform::CurlTransport real_;
  std::mutex mu_;
  std::vector<Ping> pings_;
};

std::string HeaderOf(const Ping& ping, const std::string& name) {
  for (const auto& [key, value] : ping.headers) {
    if (key == name) return value;
  }
  return "";
}

bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class EngineHealthPingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(dir_);
    db_ = std::make_unique<TestDatabase>("sqlite");
    server_ = std::make_unique<TestServer>(*db_);
  }
  void TearDown() override {
    engine_.reset();
    server_.reset();
    db_.reset();
    std::filesystem::remove_all(dir_);
  }

  void StartEngine(std::chrono::milliseconds period) {
    EngineOptions options;
    options.data_folder = dir_;
    options.backend.url = server_->base_url();
    options.backend.api_key = kApiKey;
    options.http = transport_;
    options.health_ping_period = period;
    engine_ = std::make_unique<Engine>(options);
  }

  Result<json> KeepWarm(json args) {
    std::promise<Result<json>> result;
    engine_->Call("connection.keepWarm", std::move(args),
                  [&](Result<json> r) { result.set_value(std::move(r)); });
    return result.get_future().get();
  }

  std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("korvalen-health-" + std::to_string(getpid()));
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<TestServer> server_;
  std::shared_ptr<RecordingTransport> transport_ = std::make_shared<RecordingTransport>();
  std::unique_ptr<Engine> engine_;
};

TEST_F(EngineHealthPingTest, FirstHolderPingsAtOnceWithKeyAndNoCache) {
  StartEngine(std::chrono::hours(1));  // only the ping at once can arrive
  // Releases without a hold are ignored: they must not owe the next hold its ping.
  ASSERT_TRUE(KeepWarm({{"on", false}}).ok());
  ASSERT_TRUE(KeepWarm({{"on", false}}).ok());
  ASSERT_TRUE(KeepWarm({{"on", true}}).ok());
  ASSERT_TRUE(WaitUntil([&] { return transport_->count() == 1; }));
  const Ping ping = transport_->pings().front();
  EXPECT_EQ(ping.status, 200) << "the server answered the health path";
  EXPECT_EQ(HeaderOf(ping, "apikey"), kApiKey);
  EXPECT_EQ(HeaderOf(ping, "cache-control"), "no-store");

  // A second holder does not ping again; the period alone would.
  ASSERT_TRUE(KeepWarm({{"on", true}}).ok());
  ASSERT_TRUE(KeepWarm({{"on", false}}).ok());
  ASSERT_TRUE(KeepWarm({{"on", false}}).ok());
  ASSERT_TRUE(KeepWarm({{"on", true}}).ok());
  ASSERT_TRUE(WaitUntil([&] { return transport_->count() >= 2; }))
      << "after the last holder left, a new first holder pings at once";
  // A loopback answer takes milliseconds; an extra ping from the second holder would show here.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(transport_->count(), 2u);
}

TEST_F(EngineHealthPingTest, PingsRepeatWhileHeldAndStopWithTheLastHolder) {
  constexpr auto kPeriod = std::chrono::milliseconds(40);
  StartEngine(kPeriod);
  ASSERT_TRUE(KeepWarm({{"on", true}}).ok());
  ASSERT_TRUE(KeepWarm({{"on", true}}).ok());
  ASSERT_TRUE(KeepWarm({{"on", false}}).ok());
  const size_t held = transport_->count();
  ASSERT_TRUE(WaitUntil([&] { return transport_->count() >= held + 3; }))
      << "one holder is left, so the pings go on";

  ASSERT_TRUE(KeepWarm({{"on", false}}).ok());
  const size_t at_release = transport_->count();
  // Absence can only be seen by waiting: ten periods. A ping already on its way when the last
  // holder left may still land.
  std::this_thread::sleep_for(kPeriod * 10);
  EXPECT_LE(transport_->count(), at_release + 1);
}

TEST_F(EngineHealthPingTest, RefusesAnArgumentThatIsNotABoolean) {
  StartEngine(std::chrono::hours(1));
  for (const json& args : {json(nullptr), json::object(), json{{"on", "yes"}}, json{{"on", 1}}}) {
    SCOPED_TRACE(args.dump());
    Result<json> r = KeepWarm(args);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.status().message(), "BAD_ARG:on");
  }
  EXPECT_EQ(transport_->count(), 0u);
}

}  // namespace
}  // namespace korvalen::client
