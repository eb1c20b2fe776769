// The resolver against a local HTTPS server that answers for Google's host names: libcurl's
// connect-to and CA options point the real client at it, so nothing leaves the machine.
#include <gtest/gtest.h>

#include <map>

#include "korvalen/host/map_link.h"
#include "testing/tls_test_server.h"

namespace korvalen::host {
namespace {

using testing::TestRequest;
using testing::TestResponse;
using testing::TlsTestServer;
using namespace std::chrono_literals;

// No headers are set, so Answer(302) is a redirect status without a Location, which
// NoRedirectAtAllIsAnError depends on.
TestResponse Answer(int status) {
  TestResponse response;
  response.status = status;
  return response;
}

// The location is the sole header of the response; tests that need a slow answer set the delay on
// the stored route afterwards.
TestResponse Redirect(std::string location, int status = 302) {
  return {status, {{"Location", std::move(location)}}};
}

class MapLinkResolverTest : public ::testing::Test {
 protected:
  // Answers by "host+target"; anything else is a 404.
  std::map<std::string, TestResponse> routes_;
  // The handler looks in routes_ at request time, so a test can add routes after the fixture has
  // built the server. Being declared after routes_, the server is destroyed before the map its
  // handler reads.
  TlsTestServer server_{
      {"maps.app.goo.gl", "goo.gl", "www.google.com", "consent.google.com", "maps.google.de"},
      [this](const TestRequest& request) {
        // The key has no separator because the target brings its own slash: "goo.gl" plus
        // "/maps/xyz1" gives "goo.gl/maps/xyz1". The query belongs to the target, so a resolver
        // that lost or re-encoded it would land on the 404.
        auto it = routes_.find(request.host + request.target);
        return it != routes_.end() ? it->second : Answer(404);
      }};

  // Returns a fresh object per call, so a test can alter one copy, as
  // RequestFailuresNameTheirCause does with ca_file, and leave the others as they were. The time
  // limit has to stay below the 4 s delay used there.
  MapLinkResolverOptions Options() const {
    MapLinkResolverOptions options;
    options.connect_to = server_.connect_to();
    options.ca_file = server_.ca_file();
    options.use_proxy = false;
    options.time_limit = 1500ms;
    return options;
  }

  // Gives the served requests in the same "host+target" form as the keys of routes_, in the order
  // the server lists them. Tests use it to prove which addresses were contacted and which were
  // not.
  std::vector<std::string> Fetched() const {
    std::vector<std::string> fetched;
    for (const TestRequest& request : server_.requests())
      fetched.push_back(request.host + request.target);
    return fetched;
  }
};

// The first request gets the 302 and the second gets a 200, which ends the walk. The answer is the
// address of that last request, with its query kept.
TEST_F(MapLinkResolverTest, FollowsOneRedirectToTheFullAddress) {
  routes_["maps.app.goo.gl/AbC"] = Redirect("https://www.google.com/maps/place/Berlin?entry=tts");
  routes_["www.google.com/maps/place/Berlin?entry=tts"] = Answer(200);
  CommandReply reply = ResolveMapLink("https://maps.app.goo.gl/AbC", Options());
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.result, "https://www.google.com/maps/place/Berlin?entry=tts");

  std::vector<TestRequest> requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Checked on both requests, so the one that follows the redirect must carry the same method and
  // headers as the first.
  for (const TestRequest& request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.user_agent, "korvalen-link-resolver/1.0");
    EXPECT_EQ(request.accept_language, "en");
  }
}

TEST_F(MapLinkResolverTest, ResolvesRelativeLocationsAgainstTheCurrentAddress) {
  routes_["goo.gl/maps/xyz1"] = Redirect("https://maps.google.de/start", 301);
  routes_["maps.google.de/start"] = Redirect("/?q=52.5,13.4", 307);
  routes_["maps.google.de/?q=52.5,13.4"] = Answer(200);
  CommandReply reply = ResolveMapLink("https://goo.gl/maps/xyz1", Options());
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.result, "https://maps.google.de/?q=52.5,13.4");
}

// A walk that ends on the address it began with has resolved nothing, so a plain 200 and a 302
// without Location produce the same error.
TEST_F(MapLinkResolverTest, NoRedirectAtAllIsAnError) {
  routes_["maps.app.goo.gl/still"] = Answer(200);
  routes_["maps.app.goo.gl/bare"] =
      Answer(302);  // a redirect status without Location ends the walk
  for (std::string_view input : {"https://maps.app.goo.gl/still", "https://maps.app.goo.gl/bare"}) {
    SCOPED_TRACE(input);
    CommandReply reply = ResolveMapLink(input, Options());
    EXPECT_EQ(reply.error, "Google не отдал переадресацию");
  }
}

// The first "&" ends the continue value, so gl=DE is not part of it. Decoding then turns
// Z%3Fhl%3Den into Z?hl=en, and that maps address replaces the consent page as the answer.
TEST_F(MapLinkResolverTest, ConsentPageAnswersItsContinueTargetWhenThatIsAMapsAddress) {
  routes_["maps.app.goo.gl/c1"] = Redirect(
      "https://consent.google.com/ml?continue=https://www.google.com/maps/place/Z%3Fhl%3Den&gl=DE");
  routes_["consent.google.com/ml?continue=https://www.google.com/maps/place/Z%3Fhl%3Den&gl=DE"] =
      Answer(200);
  CommandReply reply = ResolveMapLink("https://maps.app.goo.gl/c1", Options());
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.result, "https://www.google.com/maps/place/Z?hl=en");
  EXPECT_EQ(Fetched().size(), 2u) << "the continue target itself is not fetched";

  // Here the continue target is not a maps address, so it is ignored and the consent page's own
  // address, reached by a redirect, stays the result.
  routes_["maps.app.goo.gl/c2"] =
      Redirect("https://consent.google.com/ml?continue=https://example.com/");
  routes_["consent.google.com/ml?continue=https://example.com/"] = Answer(200);
  reply = ResolveMapLink("https://maps.app.goo.gl/c2", Options());
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.result, "https://consent.google.com/ml?continue=https://example.com/");
}

// No redirect happens, yet this is not the error of NoRedirectAtAllIsAnError, because the continue
// target supplies a new address. That target is itself a short link, and it is returned as it
// stands.
TEST_F(MapLinkResolverTest, InputOnTheConsentPageAnswersItsTargetWithoutRedirects) {
  const std::string input = "https://consent.google.com/?continue=https%3A%2F%2Fgoo.gl%2Fmaps%2Fq1";
  routes_["consent.google.com/?continue=https%3A%2F%2Fgoo.gl%2Fmaps%2Fq1"] = Answer(200);
  CommandReply reply = ResolveMapLink(input, Options());
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.result, "https://goo.gl/maps/q1");
}

// The first Location has a host for the message to name. The mailto one has no web host, so the
// test asks just that it fails and leaves the wording open.
TEST_F(MapLinkResolverTest, RedirectOffMapsFailsWithItsHostAndIsNotFetched) {
  routes_["maps.app.goo.gl/evil"] = Redirect("https://tracker.example.net/collect?id=1");
  routes_["maps.app.goo.gl/nohost"] = Redirect("mailto:someone@example.com");
  CommandReply reply = ResolveMapLink("https://maps.app.goo.gl/evil", Options());
  EXPECT_EQ(reply.error, "переадресация увела за пределы Карт: tracker.example.net");
  reply = ResolveMapLink("https://maps.app.goo.gl/nohost", Options());
  EXPECT_FALSE(reply.ok);
  // The exact list shows one request for each short link and none for the redirect targets.
  EXPECT_EQ(Fetched(),
            (std::vector<std::string>{"maps.app.goo.gl/evil", "maps.app.goo.gl/nohost"}));
}

// Requests go to /maps/1 up to /maps/5, and the fifth answer points to /maps/6, which is returned
// without being fetched. The route for 6 exists so that one request too many would show up as
// result /maps/7 and six fetches instead of a 404.
TEST_F(MapLinkResolverTest, SixRedirectsStopAfterTheFifthRequest) {
  for (int i = 1; i <= 6; ++i) {
    routes_["www.google.com/maps/" + std::to_string(i)] =
        Redirect("https://www.google.com/maps/" + std::to_string(i + 1));
  }
  CommandReply reply = ResolveMapLink("https://www.google.com/maps/1", Options());
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.result, "https://www.google.com/maps/6");
  EXPECT_EQ(Fetched().size(), 5u);
}

// Covers three stages of failure: no answer in time, a TLS handshake that is refused, and a
// Location that cannot be parsed because the bracket of its IPv6 host is never closed.
TEST_F(MapLinkResolverTest, RequestFailuresNameTheirCause) {
  routes_["maps.app.goo.gl/slow"] = Redirect("https://www.google.com/maps/x");
  routes_["maps.app.goo.gl/slow"].delay = 4s;
  routes_["maps.app.goo.gl/broken"] = Redirect("https://[::1/maps");
  routes_["maps.app.goo.gl/ok"] = Redirect("https://www.google.com/maps/y");
  MapLinkResolverOptions untrusted = Options();
  untrusted.ca_file = "/dev/null";  // the server's certificate is not trusted

  struct Case {
    std::string input;
    MapLinkResolverOptions options;
    // Just the start is compared, since the rest is a detail whose wording can depend on the
    // library that reports it.
    std::string error_prefix;
  } cases[] = {
      {"https://maps.app.goo.gl/slow", Options(), "запрос не прошёл: "},  // past the time limit
      {"https://maps.app.goo.gl/ok", untrusted, "запрос не прошёл: "},
      {"https://maps.app.goo.gl/broken", Options(), "битый адрес переадресации: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    CommandReply reply = ResolveMapLink(c.input, c.options);
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.error.starts_with(c.error_prefix)) << reply.error;
    // Together with the prefix check this rules out a message that stops after the colon.
    EXPECT_GT(reply.error.size(), c.error_prefix.size()) << "a detail follows";
  }
}

}  // namespace
}  // namespace korvalen::host
