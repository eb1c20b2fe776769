/*
 * Runs a real server inside the test process on a throwaway database and talks to it over HTTP.
 * ServerTest creates the database before the server and removes them in reverse, because the
 * server works on that database until it stops. Rpc and Auth send their requests through
 * HttpClient, while MailLinks reads mail back from the spool folder and RecordingPublisher keeps
 * notices on their way to the app's delivery. Sql and Approve go around HTTP and run transactions
 * directly on the app's database.
 */
#include "korvalen/server/testing/test_server.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "korvalen/server/base/log.h"
#include "korvalen/server/realtime/realtime.h"

namespace korvalen::server::testing {
namespace {

// The process id separates test processes running at once, the counter separates calls within one
// process, and the random token avoids a folder left by an earlier process with the same id.
std::filesystem::path FreshTempDir(const std::string& prefix) {
  static std::atomic<int> counter{0};
  SystemRandom random;
  const auto dir =
      std::filesystem::temp_directory_path() /
      (prefix + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + random.Token(6));
  std::filesystem::create_directories(dir);
  return dir;
}

// Runs one statement on a connection of its own, outside a transaction block, as CREATE DATABASE
// and DROP DATABASE require. A statement that returns rows counts as failed, since only
// PGRES_COMMAND_OK is accepted.
bool PgExec(const std::string& url, const std::string& sql, std::string& error) {
  PGconn* conn = PQconnectdb(url.c_str());
  bool ok = PQstatus(conn) == CONNECTION_OK;
  if (ok) {
    PGresult* res = PQexec(conn, sql.c_str());
    ok = PQresultStatus(res) == PGRES_COMMAND_OK;
    PQclear(res);
  }
  // The message belongs to the connection, so it must be copied before PQfinish frees it.
  if (!ok) error = PQerrorMessage(conn);
  PQfinish(conn);
  return ok;
}

// libcurl may deliver a body in several pieces, hence the append. Returning anything but the
// number of bytes received would abort the transfer.
size_t Collect(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// Receives one header line per call. "ETag: abc\r\n" is stored as etag -> abc; the status line and
// the closing blank line have no colon and are passed over. When a name repeats, the last value
// wins.
size_t CollectHeader(char* data, size_t size, size_t n, void* user) {
  std::string line(data, size * n);
  const size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    (*static_cast<std::map<std::string, std::string>*>(user))[name] = value;
  }
  return size * n;
}

}  // namespace

void RecordingPublisher::Publish(Notice notice) {
  // Forwards before taking the lock, so mu_ isn't held during delivery. A notice that Take returns
  // has therefore already been handed on.
  if (next_) next_->Publish(notice);
  std::lock_guard lock(mu_);
  notices_.push_back(std::move(notice));
}

std::vector<Notice> RecordingPublisher::Take() {
  std::lock_guard lock(mu_);
  return std::exchange(notices_, {});
}

TimePoint TestStartTime() {
  return *ParseTime("2026-12-16T06:00:00.000Z");
}

// An early return on failure leaves url_ empty, which is what makes available() false.
// pg_admin_url_ is set only once the database exists, so the destructor doesn't try to drop one
// that was never created.
TestDatabase::TestDatabase(const std::string& store) {
  if (store == "sqlite") {
    dir_ = FreshTempDir("korvalen-test-");
    url_ = "sqlite:" + (dir_ / "test.db").string();
    return;
  }
  std::string admin;
  if (const char* file = std::getenv("KORVALEN_TEST_PG_URL_FILE")) {
    std::ifstream in(file);
    std::getline(in, admin);
  }
  if (admin.empty()) {
    reason_ = "PostgreSQL test cluster not running (run the tests through ctest)";
    return;
  }
  SystemRandom random;
  pg_name_ = "korvalen_t_" + random.Uuid().substr(0, 8);
  std::string error;
  if (!PgExec(admin, "CREATE DATABASE " + pg_name_, error)) {
    reason_ = "cannot create a test database: " + error;
    return;
  }
  pg_admin_url_ = admin;
  // Swaps the database name after the last slash: ".../postgres" becomes ".../korvalen_t_" plus
  // eight characters. Anything else after that slash, such as query options, is dropped too.
  const size_t slash = admin.rfind('/');
  url_ = admin.substr(0, slash + 1) + pg_name_;
  dir_ = FreshTempDir("korvalen-test-");
}

TestDatabase::~TestDatabase() {
  if (!pg_name_.empty() && !pg_admin_url_.empty()) {
    std::string error;
    // FORCE ends connections still open to the database; without it they would make the drop fail.
    PgExec(pg_admin_url_, "DROP DATABASE IF EXISTS " + pg_name_ + " WITH (FORCE)", error);
  }
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

nlohmann::json HttpResult::json() const {
  // With exceptions off, a body that isn't JSON gives a discarded value instead of throwing;
  // is_object() is then false, which SignIn relies on.
  return nlohmann::json::parse(body, nullptr, false);
}

HttpClient::HttpClient(std::string base_url)
    : base_(std::move(base_url)), curl_(curl_easy_init()) {}

HttpClient::~HttpClient() {
  curl_easy_cleanup(static_cast<CURL*>(curl_));
}

// A transport failure isn't reported separately: status stays 0, and body and headers hold
// whatever had arrived.
HttpResult HttpClient::Send(const std::string& method, const std::string& path,
                            const std::string& body, const std::vector<std::string>& headers) {
  CURL* curl = static_cast<CURL*>(curl_);
  // Clears the options of the previous request but keeps open connections for reuse.
  curl_easy_reset(curl);
  HttpResult result;
  const std::string url = base_ + path;
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  // An empty value removes the Expect: 100-continue header that libcurl may add to larger uploads,
  // and with it the wait for an interim answer.
  list = curl_slist_append(list, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (method != "GET") {
    // libcurl keeps this pointer without copying, so body must live until the transfer ends. The
    // explicit size below lets a body contain NUL bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  // Keeps libcurl from using signals for timeouts, which is a hazard in a process with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  const CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(list);
  if (rc == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  return result;
}

TestServer::TestServer(const TestDatabase& db, const std::function<void(ServerSettings&)>& adjust)
    : data_dir_(FreshTempDir("korvalen-data-")), clock_(TestStartTime()) {
  SetLogLevel(LogLevel::kWarn);
  ServerSettings s;
  s.data_dir = data_dir_.string();
  s.database_url = db.url();
  // Port 0 lets the system pick a free port; the real one is read from the app after Start.
  s.port = 0;
  s.threads = 4;
  s.public_url = "http://127.0.0.1:0";
  // Subscribed calendars are fetched when a test says so (feed_scheduler().RunDue()), so no
  // test reaches out by accident and every fetch happens at a known moment.
  s.feed_workers = 0;
  if (adjust) adjust(s);
  // Worked out after adjust, which may have pointed data_dir at another folder.
  spool_dir_ = std::filesystem::path(s.data_dir) / "mail-spool";
  auto app = App::Create(s, clock_, random_, &publisher_);
  if (!app.ok()) {
    ADD_FAILURE() << "server did not start: " << app.status().message();
    return;
  }
  app_ = std::move(*app);
  // The target lives inside the app, so it exists only after Create; next_ is read without a lock,
  // so it must be set before Start.
  publisher_.ForwardTo(&app_->realtime().publisher());
  const Status started = app_->Start();
  EXPECT_TRUE(started.ok()) << started.message();
  base_url_ = "http://127.0.0.1:" + std::to_string(app_->port());
  http_ = std::make_unique<HttpClient>(base_url_);
}

// app_ is null when Create failed. Only the server's own temp folder is deleted: a data_dir chosen
// by adjust survives, so a later server can start on it again.
TestServer::~TestServer() {
  if (app_) app_->Stop();
  app_.reset();
  std::error_code ec;
  std::filesystem::remove_all(data_dir_, ec);
}

HttpResult TestServer::Rpc(const std::string& name, const nlohmann::json& args,
                           const std::string& token, const std::vector<std::string>& headers) {
  std::vector<std::string> h = headers;
  h.push_back("Content-Type: application/json");
  if (!token.empty()) h.push_back("Authorization: Bearer " + token);
  return http_->Send("POST", "/rest/v1/rpc/" + name, args.dump(), h);
}

HttpResult TestServer::Auth(const std::string& method, const std::string& path,
                            const nlohmann::json& body, const std::string& token) {
  std::vector<std::string> h = {"Content-Type: application/json"};
  if (!token.empty()) h.push_back("Authorization: Bearer " + token);
  // A null body is sent as an empty one, not as the JSON text "null".
  return http_->Send(method, "/auth/v1" + path, body.is_null() ? "" : body.dump(), h);
}

std::vector<std::string> TestServer::MailLinks(const std::string& address) {
  std::vector<std::pair<std::string, std::string>> found;  // file name, link
  const auto& spool = spool_dir_;
  std::error_code ec;
  if (!std::filesystem::exists(spool, ec)) return {};
  const std::regex link_re(R"(https?://\S+)");
  for (const auto& entry : std::filesystem::directory_iterator(spool)) {
    if (entry.path().extension() != ".eml") continue;
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find("\r\nTo: " + address + "\r\n") == std::string::npos) continue;
    for (std::sregex_iterator it(text.begin(), text.end(), link_re), end; it != end; ++it) {
      found.emplace_back(entry.path().filename().string(), it->str());
    }
  }
  // Orders by file name, then by link text, so the age order rests on the spool's file names, and
  // links within one mail lose their position.
  std::sort(found.begin(), found.end());
  std::vector<std::string> links;
  for (auto& [file, link] : found) links.push_back(link);
  return links;
}

SignedIn TestServer::SignUpConfirmed(const std::string& email, const std::string& display_name,
                                     const std::string& password) {
  nlohmann::json data = {{"lang", "en"},
                         {"legal", {{"terms", "2026-10-16"}, {"privacy", "2026-10-16"}}}};
  if (!display_name.empty()) data["display_name"] = display_name;
  const auto up =
      Auth("POST", "/signup", {{"email", email}, {"password", password}, {"data", data}});
  EXPECT_EQ(up.status, 200) << up.body;
  // Looks once without waiting, so the mail must be in the spool by the time the sign-up is
  // answered.
  const auto links = MailLinks(email);
  EXPECT_FALSE(links.empty()) << "no confirmation mail for " << email;
  if (links.empty()) return {};
  // Cuts by length without comparing, so the link's scheme, host and port must be as long as
  // base_url_.
  const std::string path = links.back().substr(base_url_.size());
  const auto confirmed = http_->Send("GET", path);
  EXPECT_EQ(confirmed.status, 200) << confirmed.body;
  return SignIn(email, password);
}

SignedIn TestServer::SignIn(const std::string& email, const std::string& password) {
  const auto in =
      Auth("POST", "/token?grant_type=password", {{"email", email}, {"password", password}});
  EXPECT_EQ(in.status, 200) << in.body;
  const auto j = in.json();
  if (!j.is_object() || !j.contains("access_token")) return {};
  return {j["user"]["id"], j["access_token"], j["refresh_token"]};
}

void TestServer::Approve(const std::string& user_id) {
  const Status st = app_->database().Run(TxMode::kWrite, [&](Tx& tx) {
    tx.Exec("UPDATE users SET approved = 1 WHERE id = ?", {user_id});
    return Status::Ok();
  });
  EXPECT_TRUE(st.ok()) << st.message();
}

void ServerTest::SetUp() {
  db_ = std::make_unique<TestDatabase>(GetParam());
  // Skipping returns from SetUp with server_ still null; the test body doesn't run, but TearDown
  // does and copes with null pointers.
  if (!db_->available()) GTEST_SKIP() << db_->reason();
  server_ = std::make_unique<TestServer>(*db_, [this](ServerSettings& s) { Configure(s); });
  ASSERT_FALSE(HasFatalFailure());
}

void ServerTest::TearDown() {
  server_.reset();
  db_.reset();
}

Rows ServerTest::Sql(const std::string& sql, const Params& params) {
  Rows rows;
  const Status st = server_->app().database().Run(TxMode::kWrite, [&](Tx& tx) {
    rows = tx.Query(sql, params);
    return Status::Ok();
  });
  EXPECT_TRUE(st.ok()) << st.message();
  return rows;
}

// Each table is read in its own transaction, so writes running meanwhile can fall between two
// tables. A row holding 7 and NULL in users becomes "users|7|NULL". Names go into the SQL as they
// stand.
std::vector<std::string> ServerTest::TableRows(const std::vector<std::string>& tables) {
  std::vector<std::string> rows;
  for (const std::string& table : tables) {
    for (const Row& r : Sql("SELECT * FROM " + table)) {
      std::string line = table;
      for (size_t i = 0; i < r.size(); ++i) line += "|" + r.Opt(i).value_or("NULL");
      rows.push_back(std::move(line));
    }
  }
  // A SELECT without ORDER BY promises no order, so two snapshots compare reliably only once
  // sorted.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// A depth of 2 gives "[[1]]"; 0 gives a bare "1".
std::string NestedJson(size_t depth) {
  return std::string(depth, '[') + "1" + std::string(depth, ']');
}

// n must be at least 1, as the first zero is written regardless. For 3 the text is "[0,0,0]":
// three zeros, two commas and two brackets, the 2 * n + 1 characters reserved.
std::string WideJson(size_t n) {
  std::string text = "[0";
  text.reserve(2 * n + 1);
  for (size_t i = 1; i < n; ++i) text += ",0";
  return text + "]";
}

std::string WithRawMember(nlohmann::json document, const std::string& pointer,
                          const std::string& value_text) {
  // A marker no test value holds, dumped as one escape, then swapped for the raw text.
  document[nlohmann::json::json_pointer(pointer)] = "\x01";
  const std::string text = document.dump();
  const std::string marker = "\"\\u0001\"";
  const size_t at = text.find(marker);
  return text.substr(0, at) + value_text + text.substr(at + marker.size());
}

// GoogleTest accepts only letters, digits and underscores in this suffix, so names added to
// kStores must keep to them.
std::string StoreName(const ::testing::TestParamInfo<std::string>& info) {
  return info.param;
}

}  // namespace korvalen::server::testing
