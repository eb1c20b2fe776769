// The scheduler across server instances and what it leaves in logs, on both stores; the
// schedule's arithmetic.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "feeds/feed_store.h"
#include "feeds/feed_test_support.h"
#include "korvalen/server/base/log.h"
#include "korvalen/server/rpc/feed_scheduler.h"

namespace korvalen::server::testing {
namespace {

class FeedSchedulerTest : public FeedTest {};

// Both instances call RunDue at the same moment on six due feeds. How the feeds are split is left
// open; only the sum must be 6. The request count per path then shows that no feed was downloaded
// twice, which the sum alone would not.
TEST_P(FeedSchedulerTest, TwoServersOnOneDatabaseFetchADueFeedOnce) {
  const auto ann = User("ann");
  std::vector<std::string> calendars;
  for (int i = 0; i < 6; ++i) {
    const std::string path = "/" + std::to_string(i) + ".ics";
    publisher().Set(path, {.body = Ics({{"a@x", "A"}})});
    calendars.push_back(Subscribe(ann, path));
  }
  // A second instance over the same database and key file, as a deployment runs them.
  const std::string data_dir = server().app().settings().data_dir;
  const std::string db_url = server().app().settings().database_url;
  // TestServer asks for a database of its own; the settings below replace it with the first
  // server's.
  TestDatabase unused(GetParam());
  TestServer other(unused, [&](ServerSettings& s) {
    s.data_dir = data_dir;
    s.database_url = db_url;
    // The second server has to be allowed to reach the test publisher too, since it may take any
    // of the feeds.
    s.feed_test_allow = {publisher().HostPort()};
  });
  // Each thread writes its own counter, and the other one is read only after the join.
  size_t fetched_here = 0, fetched_there = 0;
  std::thread there([&] { fetched_there = other.app().feed_scheduler().RunDue(); });
  fetched_here = Fetch();
  there.join();
  EXPECT_EQ(fetched_here + fetched_there, 6u);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(publisher().Requests("/" + std::to_string(i) + ".ics"), 1);
    EXPECT_EQ(FeedStatus(ann, calendars[i])["events"], 1);
    EXPECT_EQ(Events(ann, calendars[i]).size(), 1u);
  }
}

// Collects what the process writes to standard error (the log) while it lives.
class StderrCapture {
 public:
  // Redirects file descriptor 2 itself, so output is caught whichever way it is written to
  // standard error. The flush first sends text already buffered to the old destination.
  StderrCapture() {
    std::fflush(stderr);
    saved_ = dup(2);
    // A writable array, because mkstemp replaces the X's with the name it chose.
    char name[] = "/tmp/korvalen-log-XXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    dup2(fd, 2);
    // Descriptor 2 now keeps the file open, so this one is no longer needed.
    close(fd);
  }
  ~StderrCapture() { Restore(); std::remove(path_.c_str()); }
  // Everything written since the start; stops capturing.
  std::string Text() {
    Restore();
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  // Puts the saved descriptor back once. Text and the destructor both call it, and saved_ at -1
  // turns the second call into nothing. The flush has to come before dup2, or buffered log text
  // would miss the file.
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  std::string path_;
  int saved_ = -1;
};

// Puts a secret in the query of four links: one that works, one that is missing, one whose body is
// no calendar and one whose port is closed. That drives FetchOne through success, fetch errors and
// a parse error, and neither the log nor any answer to the user may show the secret.
TEST_P(FeedSchedulerTest, TheAddressAppearsInNoLogLineAndNoError) {
  // The debug level lets the most detailed lines into the search as well.
  SetLogLevel(LogLevel::kDebug);
  const auto ann = User("ann");
  const std::string secret = "token=s3cr3t-4f9a";
  publisher().Set("/ok.ics", {.body = Ics({{"a@x", "A"}})});
  publisher().Set("/bad.ics", {.body = "not a calendar"});
  StderrCapture log;
  const std::string good =
      Ok(ann, "feed_subscribe", {{"p_url", publisher().Url("/ok.ics?" + secret)}});
  const std::string bad =
      Ok(ann, "feed_subscribe", {{"p_url", publisher().Url("/missing.ics?" + secret)}});
  const std::string broken =
      Ok(ann, "feed_subscribe", {{"p_url", publisher().Url("/bad.ics?" + secret)}});
  const std::string closed = Ok(
      ann, "feed_subscribe", {{"p_url", std::string("http://") + kClosedHostPort + "/?" + secret}});
  Fetch();
  std::vector<std::string> answers;
  for (const std::string& c : {good, bad, broken, closed}) {
    const json status = FeedStatus(ann, c);
    answers.push_back(status["error"].dump());
  }
  // Two more ways to an answer: a scheme that FeedUrlHost does not accept, and a preview of the
  // missing file.
  answers.push_back(Fails(ann, "feed_subscribe", {{"p_url", "gopher://x/?" + secret}}));
  const HttpResult preview = server().http().Send(
      "POST", "/feeds/v1/preview",
      json{{"calendar_id", bad}, {"url", publisher().Url("/missing.ics?" + secret)}}.dump(),
      {"Authorization: Bearer " + ann.access_token});
  answers.push_back(preview.body);
  const std::string text = log.Text();
  SetLogLevel(LogLevel::kWarn);
  // Without this check the test would also pass if the capture had caught nothing.
  EXPECT_NE(text.find("feed_fetch_failed"), std::string::npos) << "nothing was logged";
  // Searches for a part of the secret, so a shortened or partly masked link is found too.
  EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
  for (const std::string& answer : answers) {
    SCOPED_TRACE(answer);
    EXPECT_EQ(answer.find("s3cr3t"), std::string::npos);
  }
}

// The wait is 15 minutes doubled for each failure after the first, capped at the interval. Five
// failures give 15 * 2^4 = 240 minutes; six would give 480, so the 6 hour cap of 360 applies. The
// case of 40 failures checks that a long run stays at the cap.
TEST(FeedScheduleTest, FailuresWaitLongerUpToTheInterval) {
  const TimePoint now = TestStartTime();
  const struct {
    int64_t failures, hours;
    std::chrono::minutes wait;
  } kCases[] = {
      {1, 6, std::chrono::minutes(15)},  {2, 6, std::chrono::minutes(30)},
      {3, 6, std::chrono::minutes(60)},  {5, 6, std::chrono::minutes(240)},
      {6, 6, std::chrono::minutes(360)}, {40, 6, std::chrono::minutes(360)},
      {3, 1, std::chrono::minutes(60)},  {9, 24, std::chrono::minutes(1440)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.failures) + " failures, every " + std::to_string(c.hours) + " h");
    EXPECT_EQ(feeds::RetryAt(now, c.failures, c.hours), FormatTime(now + c.wait));
  }
}

// Covers lower-casing, dropping user info and port, and keeping the brackets of an IPv6 address.
// The refused links have a foreign scheme, no host, a space, an unclosed bracket or no "://".
TEST(FeedScheduleTest, HostsAreTakenFromLinksWithoutTheRest) {
  const struct {
    const char* url;
    std::optional<std::string> host;
  } kCases[] = {
      {"https://Cal.Example.com/a.ics?token=x", "cal.example.com"},
      {"webcal://user:pw@cal.example.com:8443/a", "cal.example.com"},
      {"http://[2001:db8::1]:80/a", "[2001:db8::1]"},
      {"HTTPS://example.com", "example.com"},
      {"ftp://example.com/a", std::nullopt},
      {"https://", std::nullopt},
      {"https://a b/", std::nullopt},
      {"https://[::1/a", std::nullopt},
      {"no link", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(feeds::FeedUrlHost(c.url), c.host);
  }
}

// Runs the FeedSchedulerTest cases once for each store in kStores. The FeedScheduleTest cases need
// no store and run once.
INSTANTIATE_TEST_SUITE_P(Stores, FeedSchedulerTest, ::testing::ValuesIn(kStores), StoreName);

}  // namespace
}  // namespace korvalen::server::testing
