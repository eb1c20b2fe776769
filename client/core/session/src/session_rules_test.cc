/*
 * Pins down the session rules with tables of inputs and expected results, plus direct checks for
 * the codes, token claims and storage keys. Each table loop opens a SCOPED_TRACE, so a failure
 * names the row it came from. The gate cases start from one fully ready state and change a few
 * fields, which shows which condition wins when several hold.
 */
#include "korvalen/client/session_rules.h"

#include <gtest/gtest.h>

namespace korvalen::client {
namespace {

using Strings = std::vector<std::string>;

// "anna" has four characters and stops at the length rule. The Cyrillic name has six UTF-16 units,
// so it passes that rule and is refused for its characters instead.
TEST(SessionRulesTest, DisplayNames) {
  const struct {
    const char* name;
    std::optional<std::string> problem;
  } kCases[] = {
      {"  ", "pg.login.nameRequired"},
      {"anna", "profile.loginLength"},
      {" anna1 ", std::nullopt},  // trimmed first
      {"a.b_c1", std::nullopt},
      {"Anna.Smith_2", std::nullopt},
      {"1anna", "profile.loginCharset"},
      {"anna..b", "profile.loginCharset"},
      {"anna_", "profile.loginCharset"},
      {"anna-b", "profile.loginCharset"},
      {"анна12", "profile.loginCharset"},
      {"a234567890123456789012345678901234567890", std::nullopt},  // 40
      {"a2345678901234567890123456789012345678901", "profile.loginLength"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DisplayNameProblem(c.name), c.problem);
  }
}

// The lists are compared in order, so reordering the checks in PasswordProblems breaks the
// empty-password row, which expects all five keys. The row with the euro sign is long enough, but
// none of that sign's bytes is in the symbol set.
TEST(SessionRulesTest, PasswordRulesListWhatIsMissing) {
  const struct {
    const char* password;
    Strings problems;
  } kCases[] = {
      {"Abcdef1!", {}},
      {"Abcde1!", {"profile.pwMin8"}},
      {"",
       {"profile.pwMin8", "profile.pwLower", "profile.pwUpper", "profile.pwDigit",
        "profile.pwSymbol"}},
      {"abcdefg1\\", {"profile.pwUpper"}},
      {"ABCDEFG1`", {"profile.pwLower"}},
      {"Abcdefgh\"", {"profile.pwDigit"}},
      {"Abcdefg1 ", {"profile.pwSymbol"}},  // a space is not one of the symbols
      {"Abcdefg1€", {"profile.pwSymbol"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.password);
    EXPECT_EQ(PasswordProblems(c.password), c.problems);
  }
}

TEST(SessionRulesTest, VersionsCompareNumericallyPartByPart) {
  const struct {
    const char* a;
    const char* b;
    int sign;
  } kCases[] = {
      {"0.9.77", "0.9.8", 1}, {"0.9.77", "0.10", -1}, {"0.9.77", "0.9.77", 0},
      {"1.0", "1", 0},        {"1.0.1", "1", 1},      {"", "0.0", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const int result = CompareVersions(c.a, c.b);
    // Reduces the result to -1, 0 or 1, so the test depends on its sign and not on its size.
    EXPECT_EQ((result > 0) - (result < 0), c.sign);
  }
}

TEST(SessionRulesTest, CodeInputIsCleaned) {
  EXPECT_EQ(CleanAppCode("12 34-567"), "123456");
  // The input has 14 characters; the first 12 include the hyphen, so "X" is the last one kept.
  EXPECT_EQ(CleanBackupCode("abcde-12345xyz"), "ABCDE-12345X");
  EXPECT_TRUE(BackupCodeComplete("ABCDE-12345"));
  EXPECT_FALSE(BackupCodeComplete("ABCDE-1234"));
}

TEST(SessionRulesTest, TokenClaimsAndStoredSessionKey) {
  // {"sub":"u1","aal":"aal2","session_id":"s-1"} in base64url without padding.
  const std::string token = "e30.eyJzdWIiOiJ1MSIsImFhbCI6ImFhbDIiLCJzZXNzaW9uX2lkIjoicy0xIn0.sig";
  // The 59-character payload gets one '=' to reach 60, decodes to 45 bytes, and loses one padding
  // byte to leave the 44 bytes of JSON.
  const nlohmann::json claims = TokenClaims(token);
  EXPECT_EQ(claims["aal"], "aal2");
  EXPECT_EQ(claims["session_id"], "s-1");
  // No dots at all, so there is no segment to decode; the next case has both dots but characters
  // outside the base64 alphabet.
  EXPECT_TRUE(TokenClaims("garbage").is_null());
  EXPECT_TRUE(TokenClaims("a.!!!.b").is_null());

  EXPECT_EQ(StoredSessionKey("https://abcd.example.org/"), "sb-abcd-auth-token");
  EXPECT_EQ(StoredSessionKey("http://127.0.0.1:8470"), "sb-127-auth-token");
  EXPECT_EQ(StoredSessionKey("http://localhost:8470/x"), "sb-localhost-auth-token");
}

TEST(SessionRulesTest, GateFollowsItsOrder) {
  GateInputs ready;
  // has_status_row is not set here, so the "app" case also relies on its initial value being true.
  ready.has_session = ready.status_known = ready.approved = ready.prefs_ready = true;
  // Each change works on a copy, so cases cannot affect one another through `ready`.
  auto with = [&](auto change) {
    GateInputs in = ready;
    change(in);
    return in;
  };
  const struct {
    const char* label;
    GateInputs in;
    const char* gate;
  } kCases[] = {
      {"ready", ready, "app"},
      {"update beats all", with([](GateInputs& g) { g.update_required = g.auth_loading = true; }),
       "update"},
      {"auth loading", with([](GateInputs& g) { g.auth_loading = true; }), "splash"},
      {"recovery", with([](GateInputs& g) {
         g.recovery = true;
         g.has_session = true;
       }),
       "newPassword"},
      {"no session", with([](GateInputs& g) { g.has_session = false; }), "signIn"},
      {"mfa owed", with([](GateInputs& g) { g.mfa = true; }), "mfa"},
      {"status unknown", with([](GateInputs& g) { g.status_known = false; }), "splash"},
      {"not approved", with([](GateInputs& g) {
         g.approved = false;
         // Also marked deleted, to show that the approval check comes before the deletion check.
         g.deleted = true;
       }),
       "review"},
      {"deleted", with([](GateInputs& g) {
         g.deleted = true;
         g.legal_needed = true;
       }),
       "deleted"},
      {"documents", with([](GateInputs& g) {
         g.legal_needed = true;
         // Preferences are unready as well, which alone would give "splash"; the documents check
         // has to come first.
         g.prefs_ready = false;
       }),
       "documents"},
      {"prefs", with([](GateInputs& g) { g.prefs_ready = false; }), "splash"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Gate(c.in), c.gate);
  }
}

}  // namespace
}  // namespace korvalen::client
