// Rate limits on sign-in, sign-up and mail, and captcha checks against a captcha service
// stand-in on loopback.
#include <gtest/gtest.h>

#include <mutex>

#include "korvalen/server/http/http_server.h"
#include "korvalen/server/testing/test_server.h"

namespace korvalen::server {
namespace {

using nlohmann::json;
using testing::ServerTest;

// Sets the limits low enough for a handful of requests to reach them.
class RateLimitTest : public ServerTest {
  void Configure(ServerSettings& s) override {
    s.sign_in_per_5_minutes = 3;
    s.sign_up_per_hour = 2;
  }
};

TEST_P(RateLimitTest, SignInIsThrottledAndRecovers) {
  server().SignUpConfirmed("ann@example.com");  // one sign-in used
  // Two wrong passwords use up the rest of the limit of three. The next attempt has the right
  // password and is still refused, so the limit counts attempts and not only failures.
  for (int i = 0; i < 2; ++i) {
    server().Auth("POST", "/token?grant_type=password",
                  {{"email", "ann@example.com"}, {"password", "x"}});
  }
  const auto limited = server().Auth("POST", "/token?grant_type=password",
                                     {{"email", "ann@example.com"}, {"password", "Abcdef1!"}});
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.json()["code"], "over_request_rate_limit");
  server().clock().Advance(std::chrono::minutes(5));
  server().SignIn("ann@example.com");
}

// Each attempt uses a different email, so the count of two cannot be kept per email.
TEST_P(RateLimitTest, SignUpIsThrottledPerAddress) {
  for (const char* email : {"a1@example.com", "a2@example.com"}) {
    EXPECT_EQ(server().Auth("POST", "/signup", {{"email", email}, {"password", "Abcdef1!"}}).status,
              200);
  }
  const auto limited =
      server().Auth("POST", "/signup", {{"email", "a3@example.com"}, {"password", "Abcdef1!"}});
  EXPECT_EQ(limited.json()["code"], "over_request_rate_limit");
  // The refusal has to come before the user row is written.
  EXPECT_TRUE(Sql("SELECT id FROM users WHERE email = 'a3@example.com'").empty());
}

TEST_P(RateLimitTest, MailToOneAddressIsSpacedOut) {
  server().SignUpConfirmed("ann@example.com");
  // Moves past the default 60-second gap between mails, so the sign-up's own mail does not block
  // the first recovery.
  server().clock().Advance(std::chrono::minutes(2));
  EXPECT_EQ(server().Auth("POST", "/recover", {{"email", "ann@example.com"}}).status, 200);
  const auto again = server().Auth("POST", "/recover", {{"email", "ann@example.com"}});
  EXPECT_EQ(again.status, 429);
  EXPECT_EQ(again.json()["code"], "over_email_send_rate_limit");
  // The same answer for an address nobody registered.
  server().clock().Advance(std::chrono::minutes(5));  // past the per-client request limit
  server().Auth("POST", "/recover", {{"email", "nobody@example.com"}});
  // An unknown address is throttled like a known one, so the answer does not reveal who is
  // registered.
  EXPECT_EQ(server().Auth("POST", "/recover", {{"email", "nobody@example.com"}}).json()["code"],
            "over_email_send_rate_limit");
  // One link from the sign-up and one from the first recovery; the throttled request must have
  // sent nothing.
  EXPECT_EQ(server().MailLinks("ann@example.com").size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Stores, RateLimitTest, ::testing::ValuesIn(testing::kStores),
                         testing::StoreName);

// The captcha service stand-in: accepts the token "good" sent with the secret "s3cret".
class CaptchaService {
 public:
  // Port 0 lets the system pick a free port, so url() is meaningful only once Start() has
  // succeeded.
  CaptchaService()
      : http_({.address = "127.0.0.1", .port = 0, .threads = 1}, [this](const HttpRequest& r) {
          std::lock_guard lock(mu_);
          forms_.push_back(r.body);
          const bool ok = r.body.find("secret=s3cret") != std::string::npos &&
                          r.body.find("response=good") != std::string::npos;
          // The status is 200 for a refused token too; only the "success" field carries the
          // verdict.
          return HttpResponse::Json(200, {{"success", ok}});
        }) {
    EXPECT_TRUE(http_.Start().ok());
  }
  std::string url() { return "http://127.0.0.1:" + std::to_string(http_.port()) + "/verify"; }
  // Takes the lock because the handler appends to forms_ on the server's thread.
  size_t calls() {
    std::lock_guard lock(mu_);
    return forms_.size();
  }

 private:
  // Declaration order matters: http_ comes last, so the mutex and list exist before its handler
  // can run and outlive it on destruction.
  std::mutex mu_;
  std::vector<std::string> forms_;
  HttpServer http_;
};

class CaptchaTest : public ServerTest {
 protected:
  // Has to run after captcha_ is constructed, because the URL contains the port it was given.
  void Configure(ServerSettings& s) override {
    s.captcha_secret = "s3cret";
    s.captcha_verify_url = captcha_.url();
  }
  CaptchaService captcha_;
};

// The account does not exist yet when sign-in and recovery are tried, so "captcha_failed" also
// shows that the captcha is checked before the account.
TEST_P(CaptchaTest, SignUpSignInAndRecoveryNeedAnAcceptedToken) {
  const json base = {{"email", "ann@example.com"}, {"password", "Abcdef1!"}};
  const struct {
    const char* path;
  } kPaths[] = {{"/signup"}, {"/token?grant_type=password"}, {"/recover"}};
  for (const auto& p : kPaths) {
    SCOPED_TRACE(p.path);
    // Null stands for leaving the field out altogether; "bad" is sent and turned down by the
    // service.
    for (const json& token : {json(nullptr), json("bad")}) {
      json body = base;
      if (!token.is_null()) body["captcha_token"] = token;
      const auto r = server().Auth("POST", p.path, body);
      EXPECT_EQ(r.status, 400);
      EXPECT_EQ(r.json()["code"], "captcha_failed");
    }
  }
  json body = base;
  body["captcha_token"] = "good";
  EXPECT_EQ(server().Auth("POST", "/signup", body).status, 200);
  // Three "bad" tokens and one "good" one make four calls; the lower bound leaves open whether a
  // missing token also causes one.
  EXPECT_GE(captcha_.calls(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Stores, CaptchaTest, ::testing::ValuesIn(testing::kStores),
                         testing::StoreName);

}  // namespace
}  // namespace korvalen::server
