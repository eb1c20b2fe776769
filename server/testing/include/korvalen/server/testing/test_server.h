// Test support: a real korvalen-server on a loopback port over a fresh SQLite file or a fresh
// PostgreSQL database, a small HTTP client, and helpers for the sign-up flow.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "korvalen/server/app/app.h"
#include "korvalen/server/base/clock.h"
#include "korvalen/server/base/publisher.h"
#include "korvalen/server/base/random.h"

namespace korvalen::server::testing {

// The stores every shared suite runs against.
inline const std::vector<std::string> kStores = {"sqlite", "postgres"};

// A fresh, empty database for one test: a SQLite file in a temp folder, or a new database in
// the throwaway PostgreSQL cluster that CTest starts (its URL is read from the file named by
// KORVALEN_TEST_PG_URL_FILE). Removed again on destruction.
class TestDatabase {
 public:
  explicit TestDatabase(const std::string& store);
  ~TestDatabase();
  // False when the store cannot be reached (PostgreSQL outside CTest); reason() says why.
  bool available() const { return !url_.empty(); }
  const std::string& reason() const { return reason_; }
  const std::string& url() const { return url_; }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::string url_;
  std::string reason_;
  std::string pg_admin_url_;
  std::string pg_name_;
};

struct HttpResult {
  long status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // lower-case names
  nlohmann::json json() const;
};

// Blocking HTTP/1.1 over libcurl, for tests and benchmarks only.
class HttpClient {
 public:
  explicit HttpClient(std::string base_url);
  ~HttpClient();
  HttpResult Send(const std::string& method, const std::string& path, const std::string& body = "",
                  const std::vector<std::string>& headers = {});

 private:
  std::string base_;
  void* curl_;
};

struct SignedIn {
  std::string user_id;
  std::string access_token;
  std::string refresh_token;
};

// Keeps every change notice the server publishes, for tests to inspect, and hands it on to the
// server's own delivery. Thread-safe.
class RecordingPublisher final : public Publisher {
 public:
  void Publish(Notice notice) override;
  // The notices since the last Take(), oldest first.
  std::vector<Notice> Take();
  // Where notices go after being kept; nullptr: nowhere. Set before the server starts.
  void ForwardTo(Publisher* next) { next_ = next; }

 private:
  std::mutex mu_;
  std::vector<Notice> notices_;
  Publisher* next_ = nullptr;
};

// A running server for one test.
class TestServer {
 public:
  // adjust changes the settings before the server starts (data_dir and database_url are set).
  explicit TestServer(const TestDatabase& db,
                      const std::function<void(ServerSettings&)>& adjust = nullptr);
  ~TestServer();

  const std::string& base_url() const { return base_url_; }
  ManualClock& clock() { return clock_; }
  App& app() { return *app_; }
  HttpClient& http() { return *http_; }
  RecordingPublisher& notices() { return publisher_; }

  // POST /rest/v1/rpc/<name> with the bearer token (when not empty).
  HttpResult Rpc(const std::string& name, const nlohmann::json& args, const std::string& token,
                 const std::vector<std::string>& headers = {});
  HttpResult Auth(const std::string& method, const std::string& path, const nlohmann::json& body,
                  const std::string& token = "");

  // Links found in the spooled mail to address, oldest first.
  std::vector<std::string> MailLinks(const std::string& address);
  // Signs up, opens the confirmation link and signs in. Fails the test on any step.
  SignedIn SignUpConfirmed(const std::string& email, const std::string& display_name = "",
                           const std::string& password = "Abcdef1!");
  SignedIn SignIn(const std::string& email, const std::string& password = "Abcdef1!");
  // Approves the user by id (as the admin CLI would).
  void Approve(const std::string& user_id);

 private:
  std::filesystem::path data_dir_;
  std::filesystem::path spool_dir_;  // in the data folder the settings name, maybe not data_dir_
  ManualClock clock_;
  SystemRandom random_;
  RecordingPublisher publisher_;
  std::unique_ptr<App> app_;
  std::string base_url_;
  std::unique_ptr<HttpClient> http_;
};

// A fixed start time for tests: 2026-12-16T06:00:00.000Z.
TimePoint TestStartTime();

// A suite run once per store: each test gets a fresh database and a running server. Suites
// override Configure to change settings before the server starts.
class ServerTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override;
  void TearDown() override;
  virtual void Configure(ServerSettings&) {}

  TestServer& server() { return *server_; }
  // Runs SQL on the test's database (to arrange or inspect state the API does not show).
  Rows Sql(const std::string& sql, const Params& params = {});
  // Every row of the named tables as a line of text ("table|cell|cell…"), sorted: a snapshot to
  // show that calls changed nothing.
  std::vector<std::string> TableRows(const std::vector<std::string>& tables);

 private:
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<TestServer> server_;
};

// JSON texts no client sends, for bad-input tests: `depth` arrays inside each other around a 1,
// and an array of `n` zeros.
std::string NestedJson(size_t depth);
std::string WideJson(size_t n);
// `document` as JSON text with the member at `pointer` (created if missing) replaced by
// `value_text` as it stands, valid JSON or not: for bodies and frames no client sends.
std::string WithRawMember(nlohmann::json document, const std::string& pointer,
                          const std::string& value_text);

// The test name suffix: the store's name.
std::string StoreName(const ::testing::TestParamInfo<std::string>& info);

}  // namespace korvalen::server::testing
