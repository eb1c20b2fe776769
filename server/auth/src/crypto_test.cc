/*
 * Runs the cryptographic functions on fixed keys and times, checking what must be refused as well
 * as what is accepted. The times are passed in, so no test waits for a clock. The key file test
 * works in a temporary directory of its own and removes it at the end.
 */
#include "korvalen/server/auth/crypto.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "korvalen/server/base/encoding.h"

namespace korvalen::server {
namespace {

TimePoint At(int64_t seconds) {
  return TimePoint(std::chrono::seconds(seconds));
}

// 1111111109 and 1111111111 are two seconds apart but fall in neighbouring steps, so their codes
// differ. Two of the codes begin with zeros and would fail if the padding were lost.
TEST(TotpTest, MatchesRfc6238Vectors) {
  const std::string secret = "12345678901234567890";
  const struct {
    int64_t time;
    const char* code;
  } kCases[] = {{59, "287082"},
                {1111111109, "081804"},
                {1111111111, "050471"},
                {1234567890, "005924"},
                {2000000000, "279037"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(TotpCode(secret, TotpStep(At(c.time))), c.code);
  }
}

TEST(TotpTest, AcceptsOneStepEitherSideOnlyOnce) {
  const std::string secret = "12345678901234567890";
  const TimePoint now = At(1111111111);
  const int64_t step = TotpStep(now);
  // A last used step of 0 lies below the whole window, so these four checks test the window alone.
  EXPECT_EQ(MatchTotp(secret, TotpCode(secret, step - 1), now, 0), step - 1);
  EXPECT_EQ(MatchTotp(secret, TotpCode(secret, step + 1), now, 0), step + 1);
  EXPECT_FALSE(MatchTotp(secret, TotpCode(secret, step - 2), now, 0));
  EXPECT_FALSE(MatchTotp(secret, TotpCode(secret, step + 2), now, 0));
  // A code already used (its step recorded) does not work a second time.
  EXPECT_FALSE(MatchTotp(secret, TotpCode(secret, step), now, step));
  // Five digits fail on length, before any code is computed.
  EXPECT_FALSE(MatchTotp(secret, "12345", now, 0));
}

TEST(JwtTest, VerifiesSignatureAlgorithmAndExpiry) {
  const std::string key(32, 'k');
  const std::string token = SignJwt({{"sub", "u1"}, {"exp", 1000}}, key);
  ASSERT_TRUE(VerifyJwt(token, key, At(999)).ok());
  EXPECT_EQ(VerifyJwt(token, key, At(999))->at("sub"), "u1");
  EXPECT_EQ(VerifyJwt(token, key, At(1000)).status().code(), "JWT_EXPIRED");
  EXPECT_EQ(VerifyJwt(token, std::string(32, 'x'), At(1)).status().code(), "BAD_JWT");

  // Has the right three-part shape but claims no algorithm and carries an empty signature.
  const std::string unsigned_token = Base64UrlEncode(R"({"alg":"none","typ":"JWT"})") + "." +
                                     Base64UrlEncode(R"({"sub":"u1","exp":1000})") + ".";
  // Keeps the header and signature of a good token and swaps the payload, so the signature no
  // longer fits.
  const std::string tampered = token.substr(0, token.find('.') + 1) +
                               Base64UrlEncode(R"({"sub":"admin","exp":1000})") +
                               token.substr(token.rfind('.'));
  // At second 1 the tokens with exp 1000 have not expired, so BAD_JWT cannot be owed to their age.
  for (const std::string& bad :
       {unsigned_token, tampered, std::string("a.b"), std::string(""), token + ".x"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(VerifyJwt(bad, key, At(1)).status().code(), "BAD_JWT");
  }
}

// The reasons are compared in order, so the order in which PasswordProblems adds them is part of
// what is tested. "Abcde1!" has seven characters, one too few.
TEST(PasswordTest, RulesNameEveryMissingKind) {
  const struct {
    const char* password;
    std::vector<std::string> reasons;
  } kCases[] = {
      {"Abcdef1!", {}},         {"Abcde1!", {"length"}},
      {"abcdefg1!", {"upper"}}, {"ABCDEFG1!", {"lower"}},
      {"Abcdefgh!", {"digit"}}, {"Abcdefgh1", {"symbol"}},
      {"Abcdefg1\"", {}},       {"Abcdefg1`", {}},
      {"Abcdefg1\\", {}},       {"", {"length", "lower", "upper", "digit", "symbol"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.password);
    EXPECT_EQ(PasswordProblems(c.password), c.reasons);
  }
}

TEST(PasswordTest, HashVerifiesOnlyTheSamePassword) {
  const std::string hash = HashPassword("Abcdef1!");
  // The prefix pins the algorithm, which a plain round trip would not notice.
  EXPECT_TRUE(hash.starts_with("$argon2id$"));
  EXPECT_TRUE(VerifyPassword(hash, "Abcdef1!"));
  EXPECT_FALSE(VerifyPassword(hash, "Abcdef1?"));
}

TEST(SealTest, OpensOnlyWithTheKeyAndIntactText) {
  SeededRandom random(7);
  const std::string key(32, 's');
  const std::string sealed = SealSecret(key, "totp secret", random);
  EXPECT_EQ(OpenSecret(key, sealed), "totp secret");
  EXPECT_FALSE(OpenSecret(std::string(32, 't'), sealed));
  std::string broken = sealed;
  // Swaps one character for another valid one, so decoding still works and the tag has to catch
  // it. The 24 + 16 + 11 bytes make 68 characters, and number 34 falls within the tag.
  broken[broken.size() / 2] = broken[broken.size() / 2] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(OpenSecret(key, broken));
}

TEST(ServerKeysTest, CreatedOwnerOnlyAndStableAcrossStarts) {
  namespace fs = std::filesystem;
  // The process id keeps parallel runs apart; a directory left by an earlier run is removed first.
  const fs::path dir = fs::temp_directory_path() / ("korvalen-keys-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  SystemRandom random;
  auto first = LoadOrCreateServerKeys(dir, random);
  ASSERT_TRUE(first.ok()) << first.status().message();
  struct stat st {};
  ASSERT_EQ(stat((dir / "server.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The file now exists, so equal keys show that it was read and not made anew.
  auto second = LoadOrCreateServerKeys(dir, random);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(first->token_key, second->token_key);
  EXPECT_NE(first->token_key, first->secret_key);

  // Widening the mode of a good key file must be enough to have it refused.
  chmod((dir / "server.key").c_str(), 0644);
  EXPECT_EQ(LoadOrCreateServerKeys(dir, random).status().code(), "KEY_FILE");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace korvalen::server
