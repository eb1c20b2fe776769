// The account procedures: status with documents to accept, display names, sign-in places,
// version policy and the password check.
#include <gtest/gtest.h>

#include "korvalen/server/testing/test_server.h"

namespace korvalen::server {
namespace {

using nlohmann::json;
using testing::ServerTest;
using testing::SignedIn;

// Each test runs once per store in kStores and starts with ann already signed up under the name
// ann.lee, so a test only adds the state it is about.
class AccountTest : public ServerTest {
 protected:
  // These terms are newer than the 2026-10-16 version the status test stores for ann. That gap
  // makes the document due again, and the notes per language are what the status must hand back as
  // changes.
  void Configure(ServerSettings& s) override {
    s.terms = {"2026-12-01", {{"en", "New section on sharing."}, {"ru", "Новый раздел."}}};
  }
  void SetUp() override {
    ServerTest::SetUp();
    // A skip raised in the base SetUp only returns from that function. Without this check the
    // sign-up would still run in a test already marked as skipped.
    if (IsSkipped()) return;
    ann_ = server().SignUpConfirmed("ann@example.com", "ann.lee");
  }
  // The answer is an array of rows, and the status is its first. Each call asks the server again,
  // so a test can compare the status before and after a change.
  json Status() { return server().Rpc("my_status", json::object(), ann_.access_token).json()[0]; }
  SignedIn ann_;
};

TEST_P(AccountTest, StatusListsDocumentsStillToAccept) {
  // Signed up with the current privacy policy; the terms were accepted in an older version.
  EXPECT_EQ(Status()["legal_needed"][0]["first"], true);
  // An accepted older version turns the terms from a first request into a renewed one: `first` was
  // true above and must now be false, while the document stays due.
  Sql("INSERT INTO legal_consents (user_id, kind, version, accepted_at, via) "
      "VALUES (?, 'terms', '2026-10-16', '2026-10-20T00:00:00.000Z', 'screen')",
      {ann_.user_id});
  const json needed = Status()["legal_needed"];
  ASSERT_EQ(needed.size(), 1u);
  EXPECT_EQ(needed[0]["kind"], "terms");
  EXPECT_EQ(needed[0]["version"], "2026-12-01");
  EXPECT_EQ(needed[0]["first"], false);
  EXPECT_EQ(needed[0]["changes"]["en"], "New section on sharing.");

  // Only the terms version is out of date here, yet the call must fail as a whole and leave the
  // terms still to be accepted.
  const auto stale = server().Rpc(
      "legal_accept", {{"p_terms", "2026-10-16"}, {"p_privacy", "2026-10-16"}}, ann_.access_token);
  EXPECT_NE(stale.json()["message"].get<std::string>().find("LEGAL_STALE"), std::string::npos);
  EXPECT_EQ(Status()["legal_needed"].size(), 1u);
  for (int i = 0; i < 2; ++i) {  // repeatable
    EXPECT_EQ(server()
                  .Rpc("legal_accept", {{"p_terms", "2026-12-01"}, {"p_privacy", "2026-10-16"}},
                       ann_.access_token)
                  .status,
              200);
  }
  // With nothing left to accept the field is an empty array, not null.
  EXPECT_EQ(Status()["legal_needed"], json::array());
  EXPECT_EQ(Status()["profile_visibility"], "granted");
}

TEST_P(AccountTest, DisplayNamesAreUniqueIgnoringCase) {
  // The false cases have two causes. The first three are ann's name after ignoring case and outer
  // spaces; "ann..lee", "a.b" and "ann.lee." belong to nobody in this test and fail for their
  // form. "ann_lee" is free because an underscore does not count as a dot.
  const struct {
    const char* name;
    bool free_for_others;
  } kCases[] = {{"ann.lee", false},  {"ANN.LEE", false}, {"  ann.lee ", false}, {"ann_lee", true},
                {"ann..lee", false}, {"a.b", false},     {"ann.lee.", false},   {"bob42", true}};
  const SignedIn bob = server().SignUpConfirmed("bob@example.com");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(server().Rpc("display_name_available", {{"p_name", c.name}}, "").json(),
              c.free_for_others);
    EXPECT_EQ(server().Rpc("display_name_available", {{"p_name", c.name}}, bob.access_token).json(),
              c.free_for_others);
  }
  // One's own name counts as available to oneself.
  EXPECT_EQ(
      server().Rpc("display_name_available", {{"p_name", "Ann.Lee"}}, ann_.access_token).json(),
      true);
}

TEST_P(AccountTest, LoginTicketRecordsTheDeviceOnce) {
  const auto ticket = server().Rpc(
      "login_ticket", {{"p_device", "dev-1"}, {"p_name", "Ann's laptop"}}, ann_.access_token);
  ASSERT_EQ(ticket.status, 200) << ticket.body;
  const std::string t = ticket.json();
  // The first use answers 204 and spends the ticket, so the same ticket answers 400 just below, as
  // a forged one does.
  EXPECT_EQ(
      server()
          .http()
          .Send("POST", "/login-place?t=" + PercentEncode(t), "", {"User-Agent: korvalen/0.9.77"})
          .status,
      204);
  EXPECT_EQ(server().http().Send("POST", "/login-place?t=" + PercentEncode(t)).status, 400);
  EXPECT_EQ(server().http().Send("POST", "/login-place?t=forged").status, 400);
  // The row joins two requests: the name comes from the call that made the ticket, the user agent
  // from the one that redeemed it. Text(0) would be the device id, hence the checks from column 1
  // on.
  const Rows devices =
      Sql("SELECT device_id, name, user_agent, first_ip FROM devices WHERE user_id = ?",
          {ann_.user_id});
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].Text(1), "Ann's laptop");
  EXPECT_EQ(devices[0].Text(2), "korvalen/0.9.77");
  EXPECT_EQ(devices[0].Text(3), "127.0.0.1");

  const auto late =
      server().Rpc("login_ticket", {{"p_device", "dev-1"}, {"p_name", nullptr}}, ann_.access_token);
  // This ticket was never used, so after 11 minutes its age alone is the reason for the 400.
  server().clock().Advance(std::chrono::minutes(11));
  EXPECT_EQ(server()
                .http()
                .Send("POST", "/login-place?t=" + PercentEncode(late.json().get<std::string>()))
                .status,
            400);
}

TEST_P(AccountTest, VersionPolicyIsPublic) {
  EXPECT_EQ(server().Rpc("app_version_policy", json::object(), "").json(), json::array());
  Sql("INSERT INTO app_version_policy (platform, min_version, latest_version) VALUES ('win', "
      "'0.9.8', '0.10.0')");
  EXPECT_EQ(server().Rpc("app_version_policy", json::object(), "").json(),
            json::parse(R"([{"platform":"win","min_version":"0.9.8","latest_version":"0.10.0"}])"));
}

TEST_P(AccountTest, PasswordCheckLocksAfterRepeatedMisses) {
  EXPECT_EQ(
      server().Rpc("check_my_password", {{"p_password", "Abcdef1!"}}, ann_.access_token).json(),
      true);
  // Five misses are still answered with a plain false. The sixth call is refused with 429 although
  // its password is right, so a locked caller learns nothing about the password.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(server().Rpc("check_my_password", {{"p_password", "nope"}}, ann_.access_token).json(),
              false);
  }
  const auto locked =
      server().Rpc("check_my_password", {{"p_password", "Abcdef1!"}}, ann_.access_token);
  EXPECT_EQ(locked.status, 429);
  EXPECT_EQ(locked.json()["code"], "TOO_MANY");
  // The lock ends with time alone: once the clock has moved 15 minutes the same password is
  // accepted again.
  server().clock().Advance(std::chrono::minutes(15));
  EXPECT_EQ(
      server().Rpc("check_my_password", {{"p_password", "Abcdef1!"}}, ann_.access_token).json(),
      true);
}

TEST_P(AccountTest, BackupCodesNeedASecondFactor) {
  // Ann has set up no second factor, so the request for codes fails with MFA_OFF.
  const auto r = server().Rpc("mfa_recovery_codes_new", json::object(), ann_.access_token);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json()["code"], "MFA_OFF");
}

INSTANTIATE_TEST_SUITE_P(Stores, AccountTest, ::testing::ValuesIn(testing::kStores),
                         testing::StoreName);

}  // namespace
}  // namespace korvalen::server
