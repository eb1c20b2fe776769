// The HTTP transport over https:// with certificates checked: a TLS relay on loopback, holding a
// certificate from a throw-away authority, stands in front of the real korvalen-server. The
// transport's `ca_file` option makes that authority the only one trusted.
#include <gtest/gtest.h>

#include "korvalen/platform/curl_transport.h"
#include "korvalen/server/testing/test_server.h"
#include "korvalen/testing/tls_relay.h"

namespace korvalen::platform {
namespace {

TEST(CurlTlsTest, HttpsTrustsThePrivateAuthorityOnlyWhenToldTo) {
  server::testing::TestDatabase db("sqlite");
  server::testing::TestServer server(db);
  const testing::TestCertificates ours({"127.0.0.1"}), wrong_name({"backend.example.org"});
  const testing::TlsRelay relay(ours, server.app().port()),
      misnamed(wrong_name, server.app().port());
  const auto health = [](const testing::TlsRelay& to) {
    return HttpRequest{.method = "GET",
                       .url = "https://127.0.0.1:" + std::to_string(to.port()) + "/auth/v1/health"};
  };
  const struct {
    const char* what;
    std::string ca_file;
    const testing::TlsRelay& to;
    bool reaches;
  } kCases[] = {
      {"the private authority", ours.ca_file(), relay, true},
      {"the system's trust store, which does not know it", "", relay, false},
      {"a file that cannot be read", "/nonexistent/ca.pem", relay, false},
      {"the authority, but a certificate for another host", wrong_name.ca_file(), misnamed, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    CurlTransport transport({.ca_file = c.ca_file});
    const auto answer = transport.Perform(health(c.to));
    if (c.reaches) {
      ASSERT_TRUE(answer.ok()) << answer.status().message();
      EXPECT_EQ(answer->status, 200);
    } else {
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.status().code(), "NETWORK");
    }
  }
}

}  // namespace
}  // namespace korvalen::platform
