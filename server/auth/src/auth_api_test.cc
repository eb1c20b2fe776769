// Sign-up, confirmation, sign-in, refresh, sign-out, recovery and password changes against the
// real server on loopback, on both stores.
#include <gtest/gtest.h>

#include "korvalen/server/auth/crypto.h"
#include "korvalen/server/base/encoding.h"
#include "korvalen/server/testing/test_server.h"

namespace korvalen::server {
namespace {

using nlohmann::json;
using testing::ServerTest;
using testing::SignedIn;

// Reads the middle part of a token, between the first and the last dot: in "h.p.s" the dots are at
// 1 and 3, so substr(2, 1) gives "p". The signature is not checked, so this shows what the server
// wrote, not whether it would accept the token.
json Claims(const std::string& jwt) {
  const size_t a = jwt.find('.'), b = jwt.rfind('.');
  return json::parse(*Base64UrlDecode(jwt.substr(a + 1, b - a - 1)));
}

class AuthFlowTest : public ServerTest {
 protected:
  // Mailed links are absolute while Send takes a path, so the base URL is cut off by length. The
  // link must start with base_url().
  std::string Path(const std::string& link) { return link.substr(server().base_url().size()); }
};

TEST_P(AuthFlowTest, SignUpConfirmAndSignIn) {
  // The address is sent with outer spaces and capitals; the answer and every later step use the
  // trimmed, lowercase form.
  const auto up = server().Auth("POST", "/signup",
                                {{"email", " Ann@Example.COM "},
                                 {"password", "Abcdef1!"},
                                 {"data", {{"display_name", "ann.lee"}, {"lang", "ru"}}}});
  ASSERT_EQ(up.status, 200) << up.body;
  EXPECT_EQ(up.json()["email"], "ann@example.com");
  // No tokens come back yet: a session needs the address confirmed first.
  EXPECT_FALSE(up.json().contains("access_token"));

  // The password is the right one, so only the missing confirmation can cause this refusal.
  const auto early = server().Auth("POST", "/token?grant_type=password",
                                   {{"email", "ann@example.com"}, {"password", "Abcdef1!"}});
  EXPECT_EQ(early.status, 400);
  EXPECT_EQ(early.json()["code"], "email_not_confirmed");

  const auto links = server().MailLinks("ann@example.com");
  // An ASSERT, because links[0] is read next and would be out of range on an empty list.
  ASSERT_EQ(links.size(), 1u);
  EXPECT_TRUE(links[0].starts_with(server().base_url() + "/auth/v1/verify?token="));
  // Opening the link is what confirms the address; the sign-in below depends on it.
  EXPECT_EQ(server().http().Send("GET", Path(links[0])).status, 200);

  const SignedIn ann = server().SignIn("ann@example.com");
  const json claims = Claims(ann.access_token);
  EXPECT_EQ(claims["sub"], ann.user_id);
  EXPECT_EQ(claims["aal"], "aal1");
  EXPECT_TRUE(claims["session_id"].is_string());
  EXPECT_GT(claims["exp"].get<int64_t>(), claims["iat"].get<int64_t>());

  const auto user = server().Auth("GET", "/user", nullptr, ann.access_token);
  // The name sent under "data" at sign-up comes back under "user_metadata".
  EXPECT_EQ(user.json()["user_metadata"]["display_name"], "ann.lee");
  // The first account is an approved administrator.
  const auto status = server().Rpc("my_status", json::object(), ann.access_token).json();
  EXPECT_EQ(status[0]["approved"], true);
  EXPECT_EQ(status[0]["is_admin"], true);
  // Signed up without accepting the documents: both are still to accept, for the first time.
  EXPECT_EQ(status[0]["legal_needed"].size(), 2u);
  EXPECT_EQ(status[0]["legal_needed"][0]["first"], true);
}

TEST_P(AuthFlowTest, SignUpAnswersTheSameForAnExistingAddress) {
  server().SignUpConfirmed("ann@example.com");
  // The second sign-up uses another password, so the checks below can tell whether it replaced the
  // stored one. Status and email match those for a new address, so the answer does not reveal that
  // the account exists.
  const auto again =
      server().Auth("POST", "/signup", {{"email", "ann@example.com"}, {"password", "Other1!pass"}});
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.json()["email"], "ann@example.com");
  EXPECT_EQ(server().MailLinks("ann@example.com").size(), 1u);  // confirmed: no new mail
  // The password did not change.
  EXPECT_EQ(server()
                .Auth("POST", "/token?grant_type=password",
                      {{"email", "ann@example.com"}, {"password", "Other1!pass"}})
                .json()["code"],
            "invalid_credentials");
  // The first password still signs in.
  server().SignIn("ann@example.com");

  // An address not yet confirmed gets its link again (after the per-address mail gap).
  server().Auth("POST", "/signup", {{"email", "bob@example.com"}, {"password", "Abcdef1!"}});
  // Moves the server's clock instead of waiting.
  server().clock().Advance(std::chrono::minutes(2));
  server().Auth("POST", "/signup", {{"email", "bob@example.com"}, {"password", "Abcdef1!"}});
  // One link from each of the two sign-ups; the list keeps earlier mail.
  EXPECT_EQ(server().MailLinks("bob@example.com").size(), 2u);
}

TEST_P(AuthFlowTest, SignUpRefusesBadInputWithClearCodes) {
  // Ann has to exist before the table runs: "ANN.LEE" is refused as taken because names are
  // compared without regard to case.
  server().SignUpConfirmed("ann@example.com", "ann.lee");
  // A null code marks a body that must succeed. "short1!A" has exactly 8 characters with all four
  // kinds, so it passes at the lower bound; "Ab1!" fails on length alone, and "abcdefg1!" is long
  // enough but has no uppercase letter.
  const struct {
    std::string body;
    long status;
    const char* code;
  } kCases[] = {
      {R"({"email":"not-an-address","password":"Abcdef1!"})", 400, "email_address_invalid"},
      {R"({"email":"x@example.com","password":"short1!A"})", 200, nullptr},
      {R"({"email":"y@example.com","password":"Ab1!"})", 422, "weak_password"},
      {R"({"email":"y@example.com","password":"abcdefg1!"})", 422, "weak_password"},
      {R"({"email":"y@example.com","password":"Abcdef1!","data":{"display_name":"1abcde"}})", 422,
       "display_name_invalid"},
      {R"({"email":"y@example.com","password":"Abcdef1!","data":{"display_name":"ANN.LEE"}})", 422,
       "display_name_taken"},
      {R"({"email":"y@example.com",)", 400, "bad_json"},
      {R"(["y@example.com"])", 400, "bad_json"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body);
    // Sent as raw text, since a truncated body cannot be written as a json value.
    const auto r = server().http().Send("POST", "/auth/v1/signup", c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.code) {
      EXPECT_EQ(r.json()["code"], c.code);
    }
  }
  const auto weak =
      server().Auth("POST", "/signup", {{"email", "z@example.com"}, {"password", "abc"}});
  // "abc" has only lowercase letters, so the other four rules are all reported. Arrays compare in
  // order, so the order of the reasons is checked too.
  EXPECT_EQ(weak.json()["weak_password"]["reasons"], json({"length", "upper", "digit", "symbol"}));
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM users WHERE email LIKE 'y@%' OR email LIKE 'z@%'")[0].Int(0),
            0);
}

// Hostile bodies for every endpoint that reads one, a field at a time: text past the bounds is
// refused before anything is built, values of the wrong kind never fail the server; it keeps
// serving and stores nothing.
TEST_P(AuthFlowTest, HostileBodiesAreRefusedAndStoreNothing) {
  const auto ann = server().SignUpConfirmed("ann@example.com", "ann.lee");
  // Reads the tables anew at each call, so the same lambda serves before and after.
  const auto snapshot = [&] {
    return TableRows(
        {"users", "sessions", "refresh_tokens", "mfa_factors", "email_tokens", "legal_consents"});
  };
  // Taken after Ann's sign-up, so her own user, session and token rows belong to the baseline.
  const auto before = snapshot();
  const struct {
    const char* method;
    const char* path;
    std::vector<const char*> fields;  // JSON pointers
  } kEndpoints[] = {
      {"POST",
       "/signup",
       {"/email", "/password", "/captcha_token", "/data/display_name", "/data/lang",
        "/data/legal/terms"}},
      {"POST", "/token?grant_type=password", {"/email", "/password", "/captcha_token"}},
      {"POST", "/token?grant_type=refresh_token", {"/refresh_token"}},
      {"POST", "/recover", {"/email", "/captcha_token"}},
      {"POST", "/verify", {"/type", "/token", "/token_hash"}},
      {"PUT", "/user", {"/password", "/current_password"}},
      {"POST", "/factors", {"/factor_type", "/friendly_name", "/issuer"}},
  };
  // Values are raw text because some could not be held by a json object: in the UTF-8 case, 0xC3
  // must be followed by a continuation byte and 0x28 is not one. The wide array gets (1048576 -
  // 4096) / 2 = 522240, which keeps 4096 bytes of a 1 MiB body free for what surrounds it.
  const struct {
    const char* what;
    std::string value;  // JSON text, as it stands
    bool bad_json;      // refused as a body; else anything but a failure of the server
  } kShapes[] = {
      {"nested 100 000 deep", testing::NestedJson(100'000), true},
      {"an array as wide as the body allows", testing::WideJson(((1 << 20) - 4096) / 2), true},
      {"invalid UTF-8", "\"\xC3\x28\"", true},
      {"a number", "5", false},
      {"an object", "{}", false},
      {"a NUL character in text", R"("ann\u0000@example.com")", false},
      {"text far past any limit", "\"" + std::string(100'000, 'x') + "\"", false},
  };
  // Every request carries a valid token, so endpoints that need a session go on to read the body
  // instead of stopping at 401.
  const std::vector<std::string> headers = {"Authorization: Bearer " + ann.access_token};
  const auto send = [&](const char* method, const char* path, const std::string& body) {
    const auto r = server().http().Send(method, std::string("/auth/v1") + path, body, headers);
    // Asked after each request, so a crash is reported with the traces of the body that caused it,
    // not at some later case.
    EXPECT_EQ(server().http().Send("GET", "/auth/v1/health").status, 200) << "the server fell";
    return r;
  };
  for (const auto& e : kEndpoints) {
    SCOPED_TRACE(e.path);
    // The explicit length keeps the bytes after the NUL, which a plain C string would lose. A
    // parser that stopped at the NUL would see a complete {} and accept it.
    const auto after_nul = send(e.method, e.path, std::string("{}\0{\"email\":1}", 13));
    EXPECT_EQ(after_nul.status, 400);
    EXPECT_EQ(after_nul.json().value("code", ""), "bad_json");
    for (const char* field : e.fields) {
      SCOPED_TRACE(field);
      for (const auto& shape : kShapes) {
        SCOPED_TRACE(shape.what);
        const auto r =
            send(e.method, e.path, testing::WithRawMember(json::object(), field, shape.value));
        // Only the first 200 characters are printed, as an answer may be long.
        EXPECT_LT(r.status, 500) << r.body.substr(0, 200);
        // A wrong kind of value may still be answered with success, so the code is required only
        // on errors.
        if (r.status >= 400) {
          EXPECT_TRUE(r.json()["code"].is_string()) << r.body.substr(0, 200);
        }
        if (shape.bad_json) {
          EXPECT_EQ(r.status, 400);
          EXPECT_EQ(r.json().value("code", ""), "bad_json");
        }
      }
    }
  }
  // Compared once after all endpoints: a row added, changed or removed by any request shows up
  // here, including the loss of Ann's own session.
  EXPECT_EQ(snapshot(), before);
}

TEST_P(AuthFlowTest, WrongPasswordAndUnknownAddressLookAlike) {
  server().SignUpConfirmed("ann@example.com");
  // Differs from the real password only in its last character.
  const auto wrong = server().Auth("POST", "/token?grant_type=password",
                                   {{"email", "ann@example.com"}, {"password", "Abcdef1?"}});
  const auto unknown = server().Auth("POST", "/token?grant_type=password",
                                     {{"email", "nobody@example.com"}, {"password", "Abcdef1!"}});
  EXPECT_EQ(wrong.status, 400);
  // Comparing whole bodies also catches a difference in the message, not just in the code. The
  // code check below then holds for both answers.
  EXPECT_EQ(wrong.body, unknown.body);
  EXPECT_EQ(wrong.json()["code"], "invalid_credentials");
}

TEST_P(AuthFlowTest, RefreshRotatesAndDetectsReuse) {
  const SignedIn ann = server().SignUpConfirmed("ann@example.com");
  const auto first = server().Auth("POST", "/token?grant_type=refresh_token",
                                   {{"refresh_token", ann.refresh_token}});
  ASSERT_EQ(first.status, 200) << first.body;
  const std::string second_token = first.json()["refresh_token"];
  EXPECT_NE(second_token, ann.refresh_token);
  // Rotation replaces the tokens but stays in the same session.
  EXPECT_EQ(Claims(first.json()["access_token"])["session_id"],
            Claims(ann.access_token)["session_id"]);

  // Within a few seconds the replaced token still works: its answer may have been lost.
  const auto retry = server().Auth("POST", "/token?grant_type=refresh_token",
                                   {{"refresh_token", ann.refresh_token}});
  ASSERT_EQ(retry.status, 200) << retry.body;
  // The retry issues a third token, which makes second_token a replaced one as well. Only this one
  // is current now.
  const std::string live = retry.json()["refresh_token"];

  // Long after, a replaced token is a stolen one: the whole session ends.
  server().clock().Advance(std::chrono::seconds(30));
  const auto reuse =
      server().Auth("POST", "/token?grant_type=refresh_token", {{"refresh_token", second_token}});
  EXPECT_EQ(reuse.status, 400);
  EXPECT_EQ(reuse.json()["code"], "refresh_token_already_used");
  // Even the current token is gone, because the reuse ended the session it belonged to.
  EXPECT_EQ(server()
                .Auth("POST", "/token?grant_type=refresh_token", {{"refresh_token", live}})
                .json()["code"],
            "refresh_token_not_found");
  // This access token has not expired after 30 seconds; it is refused because its session no
  // longer exists.
  EXPECT_EQ(server().Rpc("my_status", json::object(), retry.json()["access_token"]).status, 401);
}

TEST_P(AuthFlowTest, AccessTokenExpiresAndRefreshRenewsIt) {
  const SignedIn ann = server().SignUpConfirmed("ann@example.com");
  EXPECT_EQ(server().Rpc("my_status", json::object(), ann.access_token).status, 200);
  // One second past an hour.
  server().clock().Advance(std::chrono::seconds(3601));
  const auto expired = server().Rpc("my_status", json::object(), ann.access_token);
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(expired.json()["code"], "JWT_EXPIRED");
  // The refresh token outlives the access token, so the user need not sign in again.
  const auto renewed = server().Auth("POST", "/token?grant_type=refresh_token",
                                     {{"refresh_token", ann.refresh_token}});
  ASSERT_EQ(renewed.status, 200);
  EXPECT_EQ(server().Rpc("my_status", json::object(), renewed.json()["access_token"]).status, 200);
}

TEST_P(AuthFlowTest, SignOutEndsOnlyThatSession) {
  // Two sign-ins of one account give two separate sessions.
  const SignedIn laptop = server().SignUpConfirmed("ann@example.com");
  const SignedIn phone = server().SignIn("ann@example.com");
  EXPECT_EQ(server().Auth("POST", "/logout?scope=local", nullptr, laptop.access_token).status, 204);
  // The clock has not moved, so the refusal comes from the ended session, not from expiry.
  EXPECT_EQ(server().Rpc("my_status", json::object(), laptop.access_token).status, 401);
  EXPECT_EQ(server()
                .Auth("POST", "/token?grant_type=refresh_token",
                      {{"refresh_token", laptop.refresh_token}})
                .status,
            400);
  EXPECT_EQ(server().Rpc("my_status", json::object(), phone.access_token).status, 200);
}

TEST_P(AuthFlowTest, PasswordRecoveryLinkSetsANewPassword) {
  server().SignUpConfirmed("ann@example.com");
  // The confirmation mail has just gone to this address, so the per-address mail gap must pass
  // before the recovery mail.
  server().clock().Advance(std::chrono::minutes(2));
  EXPECT_EQ(server().Auth("POST", "/recover", {{"email", "ann@example.com"}}).status, 200);
  // An unknown address gets the same status; only the absence of mail tells the two apart.
  EXPECT_EQ(server().Auth("POST", "/recover", {{"email", "nobody@example.com"}}).status, 200);
  EXPECT_TRUE(server().MailLinks("nobody@example.com").empty());
  const auto links = server().MailLinks("ann@example.com");
  // links[0] is the sign-up confirmation and links[1] the recovery link.
  ASSERT_EQ(links.size(), 2u);
  // Skips the 6 characters of "token=" and takes the 43 of the token, leaving out any parameters
  // after it.
  const std::string token = links[1].substr(links[1].find("token=") + 6, 43);
  const auto session = server().Auth("POST", "/verify", {{"type", "recovery"}, {"token", token}});
  ASSERT_EQ(session.status, 200) << session.body;
  const std::string access = session.json()["access_token"];
  // The recovery session may set a password without the old one.
  EXPECT_EQ(server().Auth("PUT", "/user", {{"password", "Newpass1!"}}, access).status, 200);
  server().SignIn("ann@example.com", "Newpass1!");
  EXPECT_EQ(server()
                .Auth("POST", "/token?grant_type=password",
                      {{"email", "ann@example.com"}, {"password", "Abcdef1!"}})
                .json()["code"],
            "invalid_credentials");
  // A link works once.
  EXPECT_EQ(
      server().Auth("POST", "/verify", {{"type", "recovery"}, {"token", token}}).json()["code"],
      "otp_expired");
}

TEST_P(AuthFlowTest, PasswordChangeNeedsTheCurrentPassword) {
  const SignedIn ann = server().SignUpConfirmed("ann@example.com");
  // The cases share one account and run in order. The refused ones must leave "Abcdef1!" in force,
  // since later cases give it as the current password; the one that succeeds therefore comes last.
  const struct {
    json body;
    long status;
    const char* code;
  } kCases[] = {
      {{{"password", "Newpass1!"}}, 400, "current_password_required"},
      {{{"password", "Newpass1!"}, {"current_password", "Wrong1!x"}},
       400,
       "current_password_invalid"},
      {{{"password", "Abcdef1!"}, {"current_password", "Abcdef1!"}}, 422, "same_password"},
      {{{"password", "newpass"}, {"current_password", "Abcdef1!"}}, 422, "weak_password"},
      {{{"password", "Newpass1!"}, {"current_password", "Abcdef1!"}}, 200, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body.dump());
    const auto r = server().Auth("PUT", "/user", c.body, ann.access_token);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.code) {
      EXPECT_EQ(r.json()["code"], c.code);
    }
  }
  // Shows that the new password was stored, not merely accepted.
  server().SignIn("ann@example.com", "Newpass1!");
}

TEST_P(AuthFlowTest, EmailLinksExpire) {
  server().Auth("POST", "/signup", {{"email", "ann@example.com"}, {"password", "Abcdef1!"}});
  const auto links = server().MailLinks("ann@example.com");
  ASSERT_EQ(links.size(), 1u);
  // A day and an hour, past the life of the link.
  server().clock().Advance(std::chrono::hours(25));
  const auto late = server().http().Send("GET", Path(links[0]));
  EXPECT_EQ(late.status, 403);
  EXPECT_EQ(late.json()["code"], "otp_expired");
  // A token that was never issued is refused with the same status as an expired one.
  EXPECT_EQ(server().http().Send("GET", "/auth/v1/verify?token=forged&type=signup").status, 403);
}

TEST_P(AuthFlowTest, ConfirmationRedirectsOnlyToAllowedOrigins) {
  server().Auth("POST", "/signup", {{"email", "ann@example.com"}, {"password", "Abcdef1!"}});
  const std::string link = Path(server().MailLinks("ann@example.com")[0]);
  const auto elsewhere =
      server().http().Send("GET", link + "&redirect_to=https%3A%2F%2Fevil.example");
  EXPECT_EQ(elsewhere.status, 200);  // shown here, not sent to an unknown site
  EXPECT_EQ(elsewhere.headers.count("location"), 0u);
}

TEST_P(AuthFlowTest, LaterAccountsWaitForApproval) {
  // The first account becomes the administrator, so it is created only to make Bob a later one.
  server().SignUpConfirmed("admin@example.com");
  const SignedIn bob = server().SignUpConfirmed("bob@example.com");
  const auto status = server().Rpc("my_status", json::object(), bob.access_token).json();
  EXPECT_EQ(status[0]["approved"], false);
  EXPECT_EQ(status[0]["is_admin"], false);
  // An unapproved account may read its status but not store a preference.
  const auto refused =
      server().Rpc("set_pref", {{"p_key", "ui.mode"}, {"p_value", "dark"}}, bob.access_token);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.json()["message"], "NOT_APPROVED");
  // The same access token works afterwards, so approval is not fixed in the token at sign-in.
  server().Approve(bob.user_id);
  EXPECT_EQ(server()
                .Rpc("set_pref", {{"p_key", "ui.mode"}, {"p_value", "dark"}}, bob.access_token)
                .status,
            200);
}

TEST_P(AuthFlowTest, OpenSignUpApprovesUpToTheHourlyCap) {
  server().SignUpConfirmed("admin@example.com");
  // Written after the administrator signed up; that approval does not use up the single place.
  Sql("INSERT INTO settings (key, value) VALUES ('open_signup', '1'), ('signup_hourly_cap', '1')");
  const auto approved = [&](const SignedIn& who) {
    return server().Rpc("my_status", json::object(), who.access_token).json()[0]["approved"];
  };
  EXPECT_EQ(approved(server().SignUpConfirmed("bob@example.com")), true);
  // Bob took the one place in this hour. Eve's sign-up still succeeds, but she has to wait for
  // approval.
  EXPECT_EQ(approved(server().SignUpConfirmed("eve@example.com")), false);
  // After 61 minutes Bob's approval no longer counts towards the hour, so Kim gets the place.
  server().clock().Advance(std::chrono::minutes(61));
  EXPECT_EQ(approved(server().SignUpConfirmed("kim@example.com")), true);
}

// Runs each test of the suite once per store; a TEST_P suite has no runs without this.
INSTANTIATE_TEST_SUITE_P(Stores, AuthFlowTest, ::testing::ValuesIn(testing::kStores),
                         testing::StoreName);

class ClosedSignUpTest : public ServerTest {
  // Changes the settings for every test of this fixture, which is why it is separate from
  // AuthFlowTest.
  void Configure(ServerSettings& s) override { s.signup_disabled = true; }
};

TEST_P(ClosedSignUpTest, SignUpIsRefused) {
  // Address and password are both valid, so only the setting can cause the refusal.
  const auto r =
      server().Auth("POST", "/signup", {{"email", "ann@example.com"}, {"password", "Abcdef1!"}});
  EXPECT_EQ(r.status, 422);
  EXPECT_EQ(r.json()["code"], "signup_disabled");
  EXPECT_TRUE(Sql("SELECT id FROM users").empty());
}

// Instantiation is per suite, so this fixture needs its own.
INSTANTIATE_TEST_SUITE_P(Stores, ClosedSignUpTest, ::testing::ValuesIn(testing::kStores),
                         testing::StoreName);

}  // namespace
}  // namespace korvalen::server
