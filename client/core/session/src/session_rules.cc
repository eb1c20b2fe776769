/*
 * Validates display names and passwords, cleans typed codes, compares version strings, reads token
 * claims, builds a storage key and picks the screen to show. The functions keep no mutable state
 * between calls, so they can run in any order. Name and password failures come back as text keys
 * such as "profile.loginLength", not as finished sentences.
 */
#include "korvalen/client/session_rules.h"

#include <openssl/evp.h>

#include <cctype>
#include <regex>

#include "korvalen/model/text.h"

namespace korvalen::client {
namespace {

// The result points into the caller's buffer and must not outlive it. The casts are needed because
// isspace is undefined for negative chars, which UTF-8 bytes can be.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Length as the page counts it; text that is not UTF-8 counts as empty (too short).
size_t Utf16Length(std::string_view text) {
  return model::Utf16Length(text).value_or(0);
}

}  // namespace

// Reports only the first broken rule, checking the trimmed name for emptiness, then length, then
// form.
std::optional<std::string> DisplayNameProblem(std::string_view raw) {
  const std::string_view name = Trim(raw);
  if (name.empty()) return "pg.login.nameRequired";
  const size_t length = Utf16Length(name);
  if (length < 5 || length > 40) return "profile.loginLength";
  // The whole name must match: an ASCII letter first, and each dot or underscore followed by a
  // letter or digit, so "anna..b" and "anna_" fail.
  static const std::regex kForm("[A-Za-z][A-Za-z0-9]*([._][A-Za-z0-9]+)*");
  if (!std::regex_match(name.begin(), name.end(), kForm)) return "profile.loginCharset";
  return std::nullopt;
}

// Unlike the display name, the password is not trimmed, and every broken rule is listed, in a
// fixed order.
std::vector<std::string> PasswordProblems(std::string_view password) {
  static constexpr std::string_view kSymbols = "!@#$%^&*()_+-=[]{};':|<>?,./~\"`\\";
  bool lower = false, upper = false, digit = false, symbol = false;
  for (char c : password) {
    lower |= c >= 'a' && c <= 'z';
    upper |= c >= 'A' && c <= 'Z';
    digit |= c >= '0' && c <= '9';
    symbol |= kSymbols.find(c) != std::string_view::npos;
  }
  std::vector<std::string> problems;
  if (Utf16Length(password) < 8) problems.push_back("profile.pwMin8");
  if (!lower) problems.push_back("profile.pwLower");
  if (!upper) problems.push_back("profile.pwUpper");
  if (!digit) problems.push_back("profile.pwDigit");
  if (!symbol) problems.push_back("profile.pwSymbol");
  return problems;
}

// Compares part by part as numbers, so "0.9.77" < "0.10" because 9 < 10. A part that has run out
// counts as 0, which makes "1.0" equal "1"; a part's text after its first non-digit is ignored.
int CompareVersions(std::string_view a, std::string_view b) {
  auto next = [](std::string_view& s) -> long long {
    if (s.empty()) return 0;
    const size_t dot = s.find('.');
    const std::string_view part = s.substr(0, dot);
    s = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
    long long value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') break;
      value = value * 10 + (c - '0');
      if (value > 1'000'000'000) break;  // absurd parts compare as huge, never overflow
    }
    return value;
  };
  while (!a.empty() || !b.empty()) {
    const long long x = next(a);
    const long long y = next(b);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::string CleanAppCode(std::string_view input) {
  std::string code;
  for (char c : input) {
    if (c >= '0' && c <= '9' && code.size() < 6) code.push_back(c);
  }
  return code;
}

std::string CleanBackupCode(std::string_view input) {
  std::string code;
  // The cut to 12 characters comes before upper-casing and counts separators too.
  for (char c : input.substr(0, 12))
    code.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return code;
}

// Counts only letters and digits, so "ABCDE-12345" is complete with or without its hyphen.
bool BackupCodeComplete(std::string_view code) {
  size_t count = 0;
  for (char c : code) count += std::isalnum(static_cast<unsigned char>(c)) ? 1 : 0;
  return count == 10;
}

// Decodes the middle of the dot-separated segments and returns null unless it holds a JSON object.
nlohmann::json TokenClaims(std::string_view token) {
  const size_t first = token.find('.');
  const size_t second = token.find('.', first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) return nullptr;
  std::string payload(token.substr(first + 1, second - first - 1));
  // EVP_DecodeBlock expects the standard base64 alphabet and a length divisible by four, so the
  // URL-safe characters are mapped back and the '=' signs restored.
  for (char& c : payload) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (payload.size() % 4 != 0) payload.push_back('=');
  std::string decoded(payload.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                reinterpret_cast<const unsigned char*>(payload.data()),
                                static_cast<int>(payload.size()));
  if (n < 0) return nullptr;
  size_t padding = 0;
  for (size_t i = payload.size(); i > 0 && payload[i - 1] == '='; --i) ++padding;
  decoded.resize(static_cast<size_t>(n) - padding);
  // With exceptions off, malformed JSON yields a discarded value, which fails the is_object test
  // below.
  nlohmann::json claims = nlohmann::json::parse(decoded, nullptr, false);
  return claims.is_object() ? claims : nlohmann::json();
}

std::string StoredSessionKey(std::string_view url) {
  std::string_view rest = url;
  if (const size_t scheme = rest.find("://"); scheme != std::string_view::npos) {
    rest.remove_prefix(scheme + 3);
  }
  rest = rest.substr(0, rest.find_first_of("/:?#"));
  return "sb-" + std::string(rest.substr(0, rest.find('.'))) + "-auth-token";
}

// The first matching condition wins, so the order is the rule. Status fields are consulted only
// once status_known is set; until then the answer is "splash".
std::string Gate(const GateInputs& in) {
  if (in.update_required) return "update";
  if (in.auth_loading) return "splash";
  if (in.recovery) return "newPassword";
  if (!in.has_session) return "signIn";
  if (in.mfa) return "mfa";
  if (!in.status_known) return "splash";
  if (!in.has_status_row || !in.approved) return "review";
  if (in.deleted) return "deleted";
  if (in.legal_needed) return "documents";
  if (!in.prefs_ready) return "splash";
  return "app";
}

}  // namespace korvalen::client
