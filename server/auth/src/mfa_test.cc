// The TOTP second factor, backup codes, the MFA_REQUIRED gate and the 15-minute lock, against
// the real server on both stores.
#include <gtest/gtest.h>

#include "korvalen/server/auth/crypto.h"
#include "korvalen/server/base/encoding.h"
#include "korvalen/server/testing/test_server.h"

namespace korvalen::server {
namespace {

using nlohmann::json;
using testing::ServerTest;
using testing::SignedIn;

// Calls the server through its HTTP interface and moves its clock by hand. A code's step works
// once per factor, so tests advance the clock by 30 seconds before they need another good code.
class MfaTest : public ServerTest {
 protected:
  // The secret is kept decoded because TotpCode takes the raw bytes, while the server sends
  // Base32.
  struct Factor {
    std::string id;
    std::string secret;  // raw bytes
  };

  // Uses EXPECT and not ASSERT because a fatal assertion returns without a value, which a function
  // with a result does not allow.
  Factor Enroll(const std::string& token) {
    const auto r =
        server().Auth("POST", "/factors", {{"factor_type", "totp"}, {"issuer", "korvalen"}}, token);
    EXPECT_EQ(r.status, 200) << r.body;
    const json j = r.json();
    EXPECT_TRUE(j["totp"]["uri"].get<std::string>().starts_with("otpauth://totp/korvalen:"));
    return {j["id"], *Base32Decode(j["totp"]["secret"].get<std::string>())};
  }

  // Asks for a new challenge on each call, so a refusal comes from the code or a lock and not from
  // a used challenge. The result is returned unchecked, as many tests expect a failure.
  testing::HttpResult Verify(const std::string& token, const Factor& f, const std::string& code) {
    const auto ch = server().Auth("POST", "/factors/" + f.id + "/challenge", json::object(), token);
    EXPECT_EQ(ch.status, 200) << ch.body;
    return server().Auth("POST", "/factors/" + f.id + "/verify",
                         {{"challenge_id", ch.json()["id"]}, {"code", code}}, token);
  }

  // The offset is in steps of 30 seconds: -1 gives the code shown just before the current one.
  std::string CodeNow(const Factor& f, int offset_steps = 0) {
    return TotpCode(f.secret, TotpStep(server().clock().Now()) + offset_steps);
  }

  // A signed-up user with a verified factor; returns the aal2 access token.
  std::string TurnOn(const SignedIn& user, Factor& f) {
    f = Enroll(user.access_token);
    const auto ok = Verify(user.access_token, f, CodeNow(f));
    EXPECT_EQ(ok.status, 200) << ok.body;
    server().clock().Advance(std::chrono::seconds(30));  // the next code is a new one
    return ok.json()["access_token"];
  }
};

TEST_P(MfaTest, VerifiedFactorRaisesTheSessionAndIsRequiredAfterwards) {
  const SignedIn ann = server().SignUpConfirmed("ann@example.com");
  Factor f = Enroll(ann.access_token);
  // A wrong code must leave the factor usable, which the next call shows with a new challenge.
  EXPECT_EQ(Verify(ann.access_token, f, "000000").json()["code"], "mfa_verification_failed");
  const auto ok = Verify(ann.access_token, f, CodeNow(f));
  ASSERT_EQ(ok.status, 200) << ok.body;
  const std::string aal2 = ok.json()["access_token"];
  // The token in the reply to the verification already carries the new level; no further sign-in
  // is needed.
  EXPECT_EQ(server().Rpc("my_status", json::object(), aal2).status, 200);
  // The token from before the verification is now short of the second factor.
  const auto demanded = server().Rpc("my_status", json::object(), ann.access_token);
  EXPECT_EQ(demanded.status, 403);
  EXPECT_NE(demanded.body.find("MFA_REQUIRED"), std::string::npos);

  // A fresh sign-in is at aal1 until the code is given.
  server().clock().Advance(std::chrono::seconds(30));
  // The clock has moved on one step, so the code for this session differs from the one used above.
  const SignedIn again = server().SignIn("ann@example.com");
  EXPECT_EQ(server().Rpc("set_pref", {{"p_key", "a"}, {"p_value", 1}}, again.access_token).status,
            403);
  // Reading the user stays open at aal1, so a client held up by the 403 can still find out which
  // factor to challenge.
  EXPECT_EQ(
      server().Auth("GET", "/user", nullptr, again.access_token).json()["factors"][0]["status"],
      "verified");
  const auto raised = Verify(again.access_token, f, CodeNow(f));
  ASSERT_EQ(raised.status, 200) << raised.body;
  EXPECT_EQ(server()
                .Rpc("set_pref", {{"p_key", "a"}, {"p_value", 1}}, raised.json()["access_token"])
                .status,
            200);
  // Refreshing keeps aal2.
  const auto refreshed = server().Auth("POST", "/token?grant_type=refresh_token",
                                       {{"refresh_token", raised.json()["refresh_token"]}});
  // The level has to survive the exchange, or the user would be asked for a code again at each
  // refresh.
  EXPECT_EQ(server().Rpc("my_status", json::object(), refreshed.json()["access_token"]).status,
            200);
}

TEST_P(MfaTest, CodesWorkOneStepEitherSideAndOnlyOnce) {
  const SignedIn ann = server().SignUpConfirmed("ann@example.com");
  Factor f;
  TurnOn(ann, f);
  const SignedIn next = server().SignIn("ann@example.com");
  // If TurnOn used step N, it left the clock at N+1 and this moves it to N+2. The code one step
  // back is then N+1, still later than the last used step, so it can be accepted once.
  server().clock().Advance(std::chrono::seconds(30));
  const std::string code = CodeNow(f, -1);
  EXPECT_EQ(Verify(next.access_token, f, code).status, 200);
  // Verify takes a new challenge here, so it is the recorded step that refuses the code.
  EXPECT_EQ(Verify(next.access_token, f, code).json()["code"], "mfa_verification_failed");
  // Two steps ahead lies outside the window, which ends one step after now.
  EXPECT_EQ(Verify(next.access_token, f, CodeNow(f, 2)).json()["code"], "mfa_verification_failed");
}

TEST_P(MfaTest, RepeatedWrongCodesLockFor15Minutes) {
  const SignedIn ann = server().SignUpConfirmed("ann@example.com");
  Factor f;
  TurnOn(ann, f);
  const SignedIn next = server().SignIn("ann@example.com");
  // The results are ignored; the loop is there to reach the limit, and the fifth failure sets the
  // lock.
  for (int i = 0; i < 5; ++i) Verify(next.access_token, f, "000000");
  // The code is right, so 429 shows that the lock is checked before the code.
  const auto locked = Verify(next.access_token, f, CodeNow(f));
  EXPECT_EQ(locked.status, 429);
  EXPECT_NE(locked.body.find("TOO_MANY"), std::string::npos);
  // One minute short of the end, a right code must still be refused.
  server().clock().Advance(std::chrono::minutes(14));
  EXPECT_EQ(Verify(next.access_token, f, CodeNow(f)).status, 429);
  // Exactly 15 minutes have passed, and the lock is over at that very moment because
  // CheckAttemptLock compares strictly.
  server().clock().Advance(std::chrono::minutes(1));
  EXPECT_EQ(Verify(next.access_token, f, CodeNow(f)).status, 200);
}

TEST_P(MfaTest, BackupCodeSignsInOnceAndTurnsTheFactorOff) {
  const SignedIn ann = server().SignUpConfirmed("ann@example.com");
  Factor f;
  const std::string aal2 = TurnOn(ann, f);
  const auto codes = server().Rpc("mfa_recovery_codes_new", json::object(), aal2).json();
  ASSERT_EQ(codes.size(), 10u);
  const std::string code = codes[3];
  EXPECT_EQ(code.size(), 11u);  // XXXXX-XXXXX
  // Searching the hash column for the code as shown must find nothing.
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM mfa_recovery_codes WHERE code_hash = ?", {code})[0].Int(0), 0)
      << "codes are stored as hashes only";

  const SignedIn lost_phone = server().SignIn("ann@example.com");
  // A wrong code is answered with false and not with an error.
  EXPECT_EQ(
      server().Rpc("mfa_recover", {{"p_code", "AAAAA-AAAAA"}}, lost_phone.access_token).json(),
      false);
  // Codes are typed by hand, so lower case has to work as well.
  std::string typed = code;
  for (char& c : typed) c = static_cast<char>(std::tolower(c));
  EXPECT_EQ(server().Rpc("mfa_recover", {{"p_code", typed}}, lost_phone.access_token).json(), true);
  // The token is the same as before and still at aal1. It is let through because the user no
  // longer has a factor that would demand more.
  EXPECT_EQ(server().Rpc("my_status", json::object(), lost_phone.access_token).status, 200);
  EXPECT_EQ(server().Auth("GET", "/user", nullptr, lost_phone.access_token).json()["factors"],
            json::array());
  // The first use spent the code, so the original spelling fails too.
  EXPECT_EQ(server().Rpc("mfa_recover", {{"p_code", code}}, lost_phone.access_token).json(), false);
}

TEST_P(MfaTest, NewBackupCodesReplaceTheOldOnes) {
  const SignedIn ann = server().SignUpConfirmed("ann@example.com");
  Factor f;
  const std::string aal2 = TurnOn(ann, f);
  // Both sets are made with the same aal2 token, so the old codes can fail only because the second
  // call replaced them.
  const auto old_codes = server().Rpc("mfa_recovery_codes_new", json::object(), aal2).json();
  const auto new_codes = server().Rpc("mfa_recovery_codes_new", json::object(), aal2).json();
  ASSERT_EQ(new_codes.size(), 10u);
  const SignedIn other = server().SignIn("ann@example.com");
  // The old code is tried first, because a successful recovery turns the factor off and would
  // spoil the comparison.
  EXPECT_EQ(server().Rpc("mfa_recover", {{"p_code", old_codes[0]}}, other.access_token).json(),
            false);
  EXPECT_EQ(server().Rpc("mfa_recover", {{"p_code", new_codes[0]}}, other.access_token).json(),
            true);
}

TEST_P(MfaTest, UnenrollingAVerifiedFactorNeedsAal2) {
  const SignedIn ann = server().SignUpConfirmed("ann@example.com");
  Factor f;
  const std::string aal2 = TurnOn(ann, f);
  // Signed in with the password only, so this session is at aal1 while the factor is verified.
  const SignedIn weak = server().SignIn("ann@example.com");
  EXPECT_EQ(server().Auth("DELETE", "/factors/" + f.id, nullptr, weak.access_token).status, 403);
  EXPECT_EQ(server().Auth("DELETE", "/factors/" + f.id, nullptr, aal2).status, 200);
  // With the verified factor gone, the token that was too weak a moment ago is enough, without a
  // new sign-in.
  EXPECT_EQ(server().Rpc("my_status", json::object(), weak.access_token).status, 200);
  // An unverified factor of a user without one goes at aal1, and leaves nothing behind.
  const Factor spare = Enroll(weak.access_token);
  EXPECT_EQ(server().Auth("DELETE", "/factors/" + spare.id, nullptr, weak.access_token).status,
            200);
  // The test enrolled two factors and removed both, so the table has to be empty.
  EXPECT_TRUE(Sql("SELECT id FROM mfa_factors").empty());
}

// The answer is 404 and not 403, so it does not reveal that the factor exists for someone else.
TEST_P(MfaTest, OtherUsersFactorsAreNotFound) {
  const SignedIn ann = server().SignUpConfirmed("ann@example.com");
  const SignedIn bob = server().SignUpConfirmed("bob@example.com");
  const Factor f = Enroll(ann.access_token);
  EXPECT_EQ(server()
                .Auth("POST", "/factors/" + f.id + "/challenge", json::object(), bob.access_token)
                .status,
            404);
  EXPECT_EQ(server().Auth("DELETE", "/factors/" + f.id, nullptr, bob.access_token).status, 404);
}

// TEST_P cases run only when instantiated; this repeats each of them for the stores in kStores,
// and StoreName labels the runs.
INSTANTIATE_TEST_SUITE_P(Stores, MfaTest, ::testing::ValuesIn(testing::kStores),
                         testing::StoreName);

}  // namespace
}  // namespace korvalen::server
