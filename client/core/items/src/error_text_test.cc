/*
 * Checks ErrorText and ToJson with tables of messages and the results expected for them. One test
 * covers messages that must map to a key, one covers refusals of form input in their JSON shape,
 * and one covers near misses that must come back as plain text. Each loop sets SCOPED_TRACE, so a
 * failure names the message that caused it. A new or moved rule in ErrorText should get a row in
 * the first table and, where its pattern could match too much, one in the last.
 */
#include "korvalen/items/error_text.h"

#include <gtest/gtest.h>

namespace korvalen::items {
namespace {

using nlohmann::json;

// A row of the first test's table; `values` has to list every value of the key, since the whole
// object is compared.
struct Case {
  const char* message;
  const char* key;  // nullptr: the message is the text
  json values;
};

// Rows follow the order of the rules in ErrorText, but each row runs by itself. Precedence is
// therefore tested only by messages that fit two rules, such as "stale_version:4 TOO_MANY" and the
// weak password with both "length" and "pwned".
TEST(ErrorTextTest, EachRuleInOrder) {
  // Some expected values are converted amounts: 65536 bytes / 1024 is the number 64, 1572864 /
  // 1048576 is "1.5", and 5347737 / 1048576 rounds to "5.1". The other amounts are strings copied
  // from the message.
  const Case kCases[] = {
      // Authentication codes, bare or with the engine's prefix; a weak password by its reasons.
      {"AUTH:invalid_credentials", "misc.err.auth.invalid_credentials", json::object()},
      {"captcha_failed", "misc.err.auth.captcha_failed", json::object()},
      {"AUTH:email_exists", "misc.err.auth.email_exists", json::object()},
      {"AUTH:weak_password:length,pwned", "misc.err.auth.pwned", json::object()},
      {"AUTH:weak_password:length", "misc.err.auth.short", json::object()},
      {"AUTH:weak_password:digit", "misc.err.auth.weak", json::object()},
      // No connection, in the words of any transport.
      {"NETWORK:connection refused", "misc.err.offline", json::object()},
      {"TypeError: Failed to fetch", "misc.err.offline", json::object()},
      {"NETWORK REQUEST FAILED", "misc.err.offline", json::object()},
      // A stale version wins over what follows it in the text.
      {"stale_version:4 TOO_MANY", "misc.err.staleVersion", json::object()},
      {"TAG_EXISTS:hidden: Work ", "misc.err.tagExists.hidden", {{"name", "Work"}}},
      {"TAG_EXISTS:trash:a:b", "misc.err.tagExists.trash", {{"name", "a:b"}}},
      {"not_approved", "misc.err.notApproved", json::object()},
      {"MFA_REQUIRED", "misc.err.mfaRequired", json::object()},
      {"TOO_MANY:15 minutes", "misc.err.tooMany", json::object()},
      {"DECLINED", "misc.err.declined", json::object()},
      {"offer refused: DECLINED:level", "misc.err.declined", json::object()},
      {"BAD_LIST_ROWS_COUNT:600:500", "misc.err.listRows", {{"got", "600"}, {"max", "500"}}},
      {"BAD_LIST_ROWS_TEXT:612:500", "misc.err.listText", {{"got", "612"}, {"max", "500"}}},
      {"BAD_LIST_ROWS_SIZE:70000:65536", "misc.err.listSize", {{"max", 64}}},
      {"BAD_LIST_ROWS:shape", "misc.err.listBad", json::object()},
      {"BAD_ARG:note_body_len", "misc.err.noteBody", {{"max", 50000}}},
      {"QUOTA_COMMENTS:10:10", "misc.err.quotaComments", {{"used", "10"}, {"max", "10"}}},
      {"QUOTA_ACTIONS:5:5", "misc.err.quotaActions", {{"used", "5"}, {"max", "5"}}},
      {"QUOTA_LIST_ROWS:9:9", "misc.err.quotaListRows", {{"used", "9"}, {"max", "9"}}},
      {"QUOTA_SHARE:1572864:100", "misc.err.quotaShare", {{"used", "1.5"}, {"max", "100"}}},
      {"QUOTA_ITEMS:100000:100000", "misc.err.quotaItems", {{"used", "100000"}, {"max", "100000"}}},
      {"QUOTA_STORAGE:5347737:5", "misc.err.quotaStorage", {{"used", "5.1"}, {"max", "5"}}},
      {"QUOTA_FEEDS:20:20", "misc.err.quotaFeeds", {{"used", "20"}, {"max", "20"}}},
      {"FORBIDDEN:external", "misc.err.external", json::object()},
      {"CONFLICT:rule_gone", "misc.err.ruleGone", json::object()},
      {"BAD_ARG:only_rule", "sec.events.ruleOnlyOne", json::object()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.message);
    const UserText text = ErrorText(c.message);
    // ASSERT leaves the test at the first message without a key, because the next line
    // dereferences the optional. The rows after it are then not run.
    ASSERT_TRUE(text.key.has_value()) << text.text;
    EXPECT_EQ(*text.key, c.key);
    EXPECT_EQ(text.values, c.values);
  }
}

// Compares the full JSON, so it also proves that "parts" appears for a password refusal and is
// left out for the others. The space after the comma in the password row checks that each part is
// trimmed.
TEST(ErrorTextTest, FormRefusalsNameTheirTextKeys) {
  const std::pair<const char*, json> kCases[] = {
      {"NAME:profile.loginLength", {{"key", "profile.loginLength"}, {"values", json::object()}}},
      {"PASSWORD:profile.pwUpper, profile.pwDigit",
       {{"key", "pg.login.passwordPrefix"},
        {"values", json::object()},
        {"parts", {"profile.pwUpper", "profile.pwDigit"}}}},
      {"EMAIL_NEEDED", {{"key", "pg.login.resetEmailNeeded"}, {"values", json::object()}}},
      {"BACKUP_CODE_WRONG", {{"key", "pg.mfa.backupWrong"}, {"values", json::object()}}},
      // A name refusal whose detail is not a text key is shown as it came.
      {"NAME:<b>x</b>", {{"key", nullptr}, {"text", "NAME:<b>x</b>"}}},
      {"PASSWORD", {{"key", nullptr}, {"text", "PASSWORD"}}},
  };
  for (const auto& [message, expected] : kCases) {
    SCOPED_TRACE(message);
    EXPECT_EQ(ToJson(ErrorText(message)), expected);
  }
}

// Each message resembles a rule's code but differs in one point, such as an extra letter or an
// unknown code. Loosening a pattern in ErrorText should make one of these fail.
TEST(ErrorTextTest, WordsThatOnlyLookAlikeFallThroughToTheMessage) {
  const char* kMessages[] = {
      "NOT_FOUND",
      "XTOO_MANY",                  // not the word
      "UNDECLINED",                 // neither a leading word nor "DECLINED:"
      "AUTH:session_missing",       // not a known code
      "invalid_credentials:extra",  // a bare code carries no detail
      "NETWORKS are down",          // not the engine's code
  };
  for (const char* message : kMessages) {
    SCOPED_TRACE(message);
    const UserText text = ErrorText(message);
    EXPECT_FALSE(text.key.has_value()) << *text.key;
    // Holds because none of these messages has outer white space; ErrorText trims before it stores
    // the text.
    EXPECT_EQ(text.text, message);
  }
  // The trimming is visible here: the text loses its outer spaces even though no rule matched.
  EXPECT_EQ(ToJson(ErrorText("  odd  ")), json({{"key", nullptr}, {"text", "odd"}}));
  EXPECT_EQ(ToJson(ErrorText("MFA_REQUIRED")),
            json({{"key", "misc.err.mfaRequired"}, {"values", json::object()}}));
}

}  // namespace
}  // namespace korvalen::items
