// The fetcher against real HTTP and HTTPS servers on loopback: what it refuses to reach, how it
// follows redirects, and how each kind of answer becomes a result.
#include "korvalen/server/feeds/feed_fetch.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <stdexcept>

#include "korvalen/testing/test_certificates.h"
#include "korvalen/testing/tls_relay.h"
#include "scripted_http_server.h"

namespace korvalen::server::feeds {
namespace {

using testing::ScriptedHttpServer;
using testing::ScriptedResponse;
using testing::SeenRequest;

constexpr std::string_view kCalendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n";

// Compresses in one call, for answers sent with Content-Encoding gzip.
std::string Gzip(std::string_view data) {
  z_stream stream{};
  // 15 is the largest window; adding 16 makes zlib write a gzip header and trailer in place of its
  // own.
  if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH has room to
  // complete.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  // Cuts the buffer from the worst case to the bytes actually written.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// The body is there to be ignored: a fetch that follows the redirect must not return "moved".
ScriptedResponse Redirect(std::string location) {
  return {.status = 302, .headers = {{"Location", std::move(location)}}, .body = "moved"};
}

// What the calendar servers of the tests answer, by target.
class FetchTest : public ::testing::Test {
 protected:
  // Answer reads the address of other_ for /to-other, so other_ is declared first: it is built
  // before server_ and destroyed after it.
  FetchTest()
      : other_([](const SeenRequest&) { return ScriptedResponse{.body = std::string(kCalendar)}; }),
        server_([this](const SeenRequest& request) { return Answer(request); }) {}

  // Each target stands for one kind of answer; tests pick a scenario by its path alone.
  ScriptedResponse Answer(const SeenRequest& request) {
    const std::string& target = request.target;
    if (target == "/ok") return {.body = std::string(kCalendar)};
    if (target == "/gzip") {
      return {.headers = {{"Content-Encoding", "gzip"}}, .body = Gzip(kCalendar)};
    }
    if (target == "/bomb") {  // 64 MiB of zeros in about 64 KiB
      // Static, so the large buffer is compressed once, on first use.
      static const std::string bomb = Gzip(std::string(64 << 20, '\0'));
      return {.headers = {{"Content-Encoding", "gzip"}}, .body = bomb};
    }
    // 11 MiB without compression, just over the default cap of 10 MiB.
    if (target == "/big") return {.body = std::string(11 << 20, 'x')};
    if (target == "/empty") return {.body = ""};
    if (target == "/missing") return {.status = 404, .body = "not here"};
    if (target == "/denied") return {.status = 403};
    if (target == "/signin") return {.status = 401};
    if (target == "/broken") return {.status = 500};
    // The delay is longer than the one second the /slow case allows, and well below the usual 20.
    if (target == "/slow") return {.body = std::string(kCalendar), .delay = std::chrono::seconds(4)};
    // Without a leading slash, so it must be resolved against /relative to reach /ok.
    if (target == "/relative") return Redirect("ok");
    if (target.starts_with("/hop/")) {  // /hop/n redirects n times before the calendar
      // The number starts at index 5, after "/hop/": /hop/2 leads to /hop/1, then /hop/0, which
      // serves the calendar.
      const int left = std::stoi(target.substr(5));
      return left == 0 ? ScriptedResponse{.body = std::string(kCalendar)}
                       : Redirect("/hop/" + std::to_string(left - 1));
    }
    if (target == "/to-metadata") return Redirect("http://169.254.169.254/latest/meta-data/");
    if (target == "/to-other") return Redirect("http://" + other_.host_port() + "/ok");
    if (target == "/to-ftp") return Redirect("ftp://example.org/cal.ics");
    if (target == "/tagged") {
      // Answers 304 only when the client sends back the tag it was given. This 304 carries no
      // Last-Modified.
      const auto seen = request.headers.find("if-none-match");
      if (seen != request.headers.end() && seen->second == "\"v1\"") {
        return {.status = 304, .headers = {{"ETag", "\"v1\""}}};
      }
      return {.headers = {{"ETag", "\"v1\""}, {"Last-Modified", "Wed, 16 Dec 2026 05:00:00 GMT"}},
              .body = std::string(kCalendar)};
    }
    return {.status = 404};
  }

  // Default limits apart from the loopback addresses a test wants to reach; without an entry
  // server_ itself would be refused.
  FetchLimits Allowing(std::vector<std::string> allow) const {
    FetchLimits limits;
    limits.test_allow = std::move(allow);
    return limits;
  }

  std::string Url(std::string_view path) const { return "http://" + server_.host_port() + std::string(path); }

  ScriptedHttpServer other_;  // reachable but not on the allow list
  ScriptedHttpServer server_;
};

TEST_F(FetchTest, RefusesLinksOutsideThePublicInternetWithoutARequest) {
  // The loopback links use the port of server_, so a check that let one through would show up as a
  // recorded request.
  const std::string port = std::to_string(server_.port());
  const struct {
    std::string url;
    std::vector<std::string> allow;
  } kCases[] = {
      {"file:///etc/passwd", {}},
      {"ftp://example.org/cal.ics", {}},
      {"not a link", {}},
      {"http://127.0.0.1:" + port + "/ok", {}},
      {"webcal://127.0.0.1:" + port + "/ok", {}},
      {"http://localhost:" + port + "/ok", {server_.host_port()}},  // a name never admits loopback
      {"http://2130706433:" + port + "/ok", {}},                     // 127.0.0.1 as one number
      {"http://[::1]:" + port + "/ok", {}},
      {"http://[::ffff:127.0.0.1]:" + port + "/ok", {}},
      {"http://[::ffff:10.1.2.3]/", {}},
      {"http://[64:ff9b::a9fe:a9fe]/", {}},  // NAT64 form of the metadata address
      {"http://[2002:c0a8:101::1]/", {}},    // 6to4 of 192.168.1.1
      {"http://0.0.0.0:" + port + "/ok", {}},
      {"http://10.0.0.1/cal.ics", {}},
      {"http://172.16.5.4/", {}},
      {"http://192.168.1.1/", {}},
      {"http://100.64.0.1/", {}},
      {"http://169.254.169.254/latest/meta-data/", {}},
      {"http://224.0.0.1/", {}},
      {"http://255.255.255.255/", {}},
      {"http://[fe80::1]/", {}},
      {"http://[fc00::1]/", {}},
      {"http://[ff02::1]/", {}},
  };
  // The fetch and the link check must agree on each case. Links with a wrong scheme fail in
  // parsing, the addresses in the range check.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(FetchFeed({.url = c.url}, Allowing(c.allow)).error, "bad_url");
    EXPECT_EQ(CheckFeedUrl(c.url, c.allow), "bad_url");
  }
  EXPECT_TRUE(server_.requests().empty());
}

// The links name addresses, so no DNS is needed, and the check makes no connection, so nothing
// outside is contacted. The last link also covers an upper-case scheme, a port and a query.
TEST_F(FetchTest, LinkCheckPassesPublicAddresses) {
  for (const char* url : {"https://8.8.8.8/cal.ics", "webcal://1.1.1.1/basic.ics",
                          "http://[2606:4700::1111]/x", "HTTPS://93.184.216.34:8443/a?token=b"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(CheckFeedUrl(url), "");
  }
}

// /hop/5 and /hop/6 sit on either side of the default limit of 5 redirects. The redirect targets
// that are refused show that the address check runs again on each hop.
TEST_F(FetchTest, AnswersBecomeResults) {
  const struct {
    std::string path;
    std::string error;
    std::string body;  // expected on success
    std::chrono::seconds timeout{20};
  } kCases[] = {
      {"/ok", "", std::string(kCalendar)},
      {"/gzip", "", std::string(kCalendar)},
      {"/relative", "", std::string(kCalendar)},
      {"/hop/5", "", std::string(kCalendar)},
      {"/hop/6", "redirects", ""},
      {"/bomb", "too_large", ""},
      {"/big", "too_large", ""},
      {"/empty", "empty", ""},
      {"/missing", "http_404", ""},
      {"/broken", "http_500", ""},
      {"/denied", "forbidden", ""},
      {"/signin", "forbidden", ""},
      {"/to-metadata", "bad_url", ""},
      {"/to-other", "bad_url", ""},
      {"/to-ftp", "bad_url", ""},
      {"/slow", "timeout", "", std::chrono::seconds(1)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    // Only server_ is allowed, so /to-other must fail although its server is running on loopback.
    FetchLimits limits = Allowing({server_.host_port()});
    limits.timeout = c.timeout;
    const FetchResult result = FetchFeed({.url = Url(c.path)}, limits);
    EXPECT_EQ(result.error, c.error);
    // A failure must leave the body empty, with nothing left over from a partly read answer.
    EXPECT_EQ(result.body, c.body);
    EXPECT_FALSE(result.not_modified);
  }
  EXPECT_TRUE(other_.requests().empty()) << "a redirect reached a server that is not allowed";
}

TEST_F(FetchTest, ClosedPortIsANetworkFailure) {
  std::string closed;
  {
    // The server runs only to obtain a port; at the end of the scope it is gone and nothing should
    // listen there.
    ScriptedHttpServer gone([](const SeenRequest&) { return ScriptedResponse{}; });
    closed = gone.host_port();
  }
  // The address is on the allow list, so the error comes from the failed connection and not from
  // the address check.
  EXPECT_EQ(FetchFeed({.url = "http://" + closed + "/ok"}, Allowing({closed})).error, "network");
}

TEST_F(FetchTest, ConditionalRequestsAnswerNotModified) {
  const FetchLimits limits = Allowing({server_.host_port()});
  // The first request has no validators and gets the full answer; its tag and date feed the second
  // one.
  const FetchResult first = FetchFeed({.url = Url("/tagged")}, limits);
  ASSERT_EQ(first.error, "");
  EXPECT_EQ(first.etag, "\"v1\"");
  EXPECT_EQ(first.last_modified, "Wed, 16 Dec 2026 05:00:00 GMT");

  // Sends back both validators unchanged. The matching tag makes the server answer 304, which is a
  // success with an empty body.
  const FetchResult again = FetchFeed(
      {.url = Url("/tagged"), .etag = first.etag, .last_modified = first.last_modified}, limits);
  EXPECT_EQ(again.error, "");
  EXPECT_TRUE(again.not_modified);
  EXPECT_EQ(again.body, "");
  EXPECT_EQ(again.etag, "\"v1\"");
  // The last recorded request is the conditional one. The server decides by the tag alone, so the
  // date header has to be checked here.
  const SeenRequest sent = server_.requests().back();
  EXPECT_EQ(sent.headers.at("if-modified-since"), "Wed, 16 Dec 2026 05:00:00 GMT");
  EXPECT_NE(sent.headers.at("accept-encoding").find("gzip"), std::string::npos);
}

TEST_F(FetchTest, HttpsTrustsOnlyTheGivenAuthority) {
  const korvalen::testing::TestCertificates certificates({"127.0.0.1"});
  // The relay accepts TLS and passes the requests on to the plain server_.
  const korvalen::testing::TlsRelay relay(certificates, server_.port());
  const std::string host_port = "127.0.0.1:" + std::to_string(relay.port());
  // The link goes to the relay, so the relay's port is what must be on the allow list, not that of
  // server_.
  FetchLimits limits = Allowing({host_port});
  limits.ca_file = certificates.ca_file();
  // webcal is read as https, so both schemes must pass the same certificate check.
  for (const std::string scheme : {"https://", "webcal://"}) {
    SCOPED_TRACE(scheme);
    const FetchResult result = FetchFeed({.url = scheme + host_port + "/gzip"}, limits);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.body, kCalendar);
  }
  limits.ca_file.clear();  // the system's authorities do not know the test's one
  // The handshake fails before a response head arrives, so the status stays 0 and the result is
  // "network".
  EXPECT_EQ(FetchFeed({.url = "https://" + host_port + "/ok"}, limits).error, "network");
}

}  // namespace
}  // namespace korvalen::server::feeds
