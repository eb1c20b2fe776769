/*
 * Matches a trimmed message against a fixed chain of rules and returns the first hit as a text key
 * with values, or the message itself when nothing hits. Helpers that return an optional use
 * nullopt for "not mine", so control passes to the next rule in ErrorText. Several patterns search
 * anywhere in the message, which means one message can satisfy more than one rule and the order of
 * the chain decides the result. ToJson then turns the outcome into the shape the page receives.
 */
#include "korvalen/items/error_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <set>

namespace korvalen::items {
namespace {

using nlohmann::json;

constexpr int64_t kNoteBodyMax = 50'000;  // characters the Backend keeps of a note's text

UserText Key(std::string key, json values = json::object()) {
  UserText text;
  text.key = std::move(key);
  text.values = std::move(values);
  return text;
}

// Looks for the pattern anywhere in the text, so a caller that wants only a leading code has to
// anchor it with ^ itself.
bool Search(const std::string& text, const char* pattern,
            std::regex::flag_type flags = std::regex::ECMAScript) {
  return std::regex_search(text, std::regex(pattern, flags));
}

// "12.3": bytes as megabytes to one decimal. A detail that is not a number stays as it came.
std::string Megabytes(const std::string& bytes) {
  char* end = nullptr;
  // strtod leaves `end` at the first character it could not use, so anything but the terminator
  // there means the detail is not purely a number. For "1572864" the whole string is consumed and
  // 1572864 / 1048576 gives "1.5".
  const double value = std::strtod(bytes.c_str(), &end);
  if (bytes.empty() || *end != '\0') return bytes;
  char out[32];
  std::snprintf(out, sizeof out, "%.1f", value / (1024.0 * 1024.0));
  return out;
}

std::string Trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// The authentication service's codes, bare or as "AUTH:<code>[:<reasons>]".
std::optional<UserText> AuthText(const std::string& message) {
  static const std::set<std::string> kCodes = {
      "invalid_credentials",
      "email_not_confirmed",
      "same_password",
      "current_password_required",
      "current_password_invalid",
      "over_email_send_rate_limit",
      "over_request_rate_limit",
      "user_already_exists",
      "email_exists",
      "signup_disabled",
      "otp_expired",
      "captcha_failed",
  };
  std::smatch m;
  // Group 1 is the prefix, group 2 the code and group 3 the reasons: "AUTH:weak_password:length"
  // splits into "AUTH", "weak_password" and "length". Codes are lower case only, so engine codes
  // such as "MFA_REQUIRED" do not match here and reach the later rules.
  static const std::regex kForm("^(?:(AUTH):)?([a-z_]+)(?::(.*))?$");
  if (!std::regex_match(message, m, kForm)) return std::nullopt;
  const bool prefixed = m[1].matched;
  const std::string code = m[2];
  if (code == "weak_password") {
    // An absent reasons group reads as an empty string, so a weak password without reasons ends at
    // the general text. "pwned" is tested before "length" and wins when both are given. The
    // patterns ask for a separator or an end on both sides, so a longer word containing either one
    // does not count.
    const std::string reasons = m[3];
    if (Search(reasons, R"((^|[,\s])pwned($|[,\s]))")) return Key("misc.err.auth.pwned");
    if (Search(reasons, R"((^|[,\s])length($|[,\s]))")) return Key("misc.err.auth.short");
    return Key("misc.err.auth.weak");
  }
  // With the prefix a known code may carry a detail, which is dropped. A bare code must stand
  // alone, because "invalid_credentials:extra" could be some other message and is left to the
  // later rules.
  if (kCodes.contains(code) && (prefixed || !m[3].matched)) return Key("misc.err.auth." + code);
  return std::nullopt;
}

// The engine's refusals of a form's input.
std::optional<UserText> FormText(const std::string& message) {
  const size_t colon = message.find(':');
  // Without a colon `colon` is npos, and substr then yields the whole message as the code.
  const std::string code = message.substr(0, colon);
  const std::string detail = colon == std::string::npos ? "" : message.substr(colon + 1);
  // The detail of a "NAME" refusal becomes the key itself, so only letters and dots are accepted.
  // An empty detail, a digit or markup fails the match and the message goes on to the later rules.
  static const std::regex kTextKey("[a-zA-Z.]+");
  if (code == "NAME" && std::regex_match(detail, kTextKey)) return Key(detail);
  if (code == "PASSWORD" && !detail.empty()) {
    UserText text = Key("pg.login.passwordPrefix");
    for (size_t from = 0; from <= detail.size();) {
      // find gives npos after the last comma, and min turns that into the end of the detail. The
      // last piece then sets `from` to size + 1, which ends the loop. In "profile.pwUpper,
      // profile.pwDigit" the comma is at 15, so the second piece starts at 16 and loses its
      // leading space in Trimmed.
      const size_t comma = std::min(detail.find(',', from), detail.size());
      text.parts.push_back(Trimmed(std::string_view(detail).substr(from, comma - from)));
      from = comma + 1;
    }
    return text;
  }
  if (message == "EMAIL_NEEDED") return Key("pg.login.resetEmailNeeded");
  if (message == "BACKUP_CODE_WRONG") return Key("pg.mfa.backupWrong");
  return std::nullopt;
}

std::optional<UserText> ListText(const std::string& message) {
  std::smatch m;
  // The suffix group is optional, so "BAD_LIST_ROWS:shape" still matches with an empty kind and
  // ends at the general list text below.
  if (!std::regex_search(message, m,
                         std::regex(R"(BAD_LIST_ROWS(?:_(COUNT|TEXT|SIZE):([^:]*):([^:\s]*))?)")))
    return std::nullopt;
  const std::string kind = m[1];
  const std::string got = m[2];
  const std::string max = m[3];
  if (kind == "COUNT") return Key("misc.err.listRows", {{"got", got}, {"max", max}});
  if (kind == "TEXT") return Key("misc.err.listText", {{"got", got}, {"max", max}});
  if (kind == "SIZE") {
    char* end = nullptr;
    // The limit comes in bytes and is shown in units of 1024, as a JSON number: 65536 becomes 64.
    // A limit that is not a number falls through to the general list text.
    const double bytes = std::strtod(max.c_str(), &end);
    if (!max.empty() && *end == '\0')
      return Key("misc.err.listSize", {{"max", static_cast<int64_t>(std::lround(bytes / 1024))}});
  }
  return Key("misc.err.listBad");
}

std::optional<UserText> QuotaText(const std::string& message) {
  std::smatch m;
  static const std::regex kQuota(
      "(QUOTA_COMMENTS|QUOTA_ACTIONS|QUOTA_LIST_ROWS|QUOTA_SHARE|QUOTA_ITEMS|QUOTA_STORAGE|"
      "QUOTA_FEEDS):([^:]*)"
      ":"
      "([^:\\s]*)");
  if (!std::regex_search(message, m, kQuota)) return std::nullopt;
  const std::string code = m[1];
  const std::string used = m[2];
  const std::string max = m[3];
  if (code == "QUOTA_COMMENTS")
    return Key("misc.err.quotaComments", {{"used", used}, {"max", max}});
  if (code == "QUOTA_ACTIONS") return Key("misc.err.quotaActions", {{"used", used}, {"max", max}});
  if (code == "QUOTA_LIST_ROWS")
    return Key("misc.err.quotaListRows", {{"used", used}, {"max", max}});
  if (code == "QUOTA_ITEMS") return Key("misc.err.quotaItems", {{"used", used}, {"max", max}});
  if (code == "QUOTA_FEEDS") return Key("misc.err.quotaFeeds", {{"used", used}, {"max", max}});
  // Just the share and storage codes are left here. Their used amount is in bytes and is
  // converted, while the maximum is passed on as it came: "QUOTA_STORAGE:5347737:5" gives used
  // "5.1" and max "5".
  const std::string key = code == "QUOTA_SHARE" ? "misc.err.quotaShare" : "misc.err.quotaStorage";
  return Key(key, {{"used", Megabytes(used)}, {"max", max}});
}

}  // namespace

UserText ErrorText(std::string_view raw) {
  const std::string message = Trimmed(raw);
  const auto icase = std::regex::ECMAScript | std::regex::icase;
  if (auto auth = AuthText(message)) return *auth;
  if (auto form = FormText(message)) return *form;
  // The engine's own code is matched exactly and at the start, so "NETWORKS are down" is not taken
  // for it. The transports' wordings are matched in any case and at any position.
  if (Search(message, "^NETWORK(:|$)") ||
      Search(message,
             "failed to fetch|networkerror|load failed|fetch failed|network request failed", icase))
    return Key("misc.err.offline");
  if (Search(message, "STALE_VERSION", icase)) return Key("misc.err.staleVersion");
  std::smatch tag;
  // The captured state becomes the end of the key. `[^]*` takes everything after it, colons and
  // line breaks included, so a tag named "a:b" keeps its full name.
  if (std::regex_search(message, tag, std::regex("TAG_EXISTS:(visible|hidden|trash):([^]*)$")))
    return Key("misc.err.tagExists." + tag[1].str(), {{"name", Trimmed(tag[2].str())}});
  if (Search(message, "NOT_APPROVED", icase)) return Key("misc.err.notApproved");
  if (message.find("MFA_REQUIRED") != std::string::npos) return Key("misc.err.mfaRequired");
  // The underscore and letters are word characters, so \b keeps "XTOO_MANY" out while "TOO_MANY:15
  // minutes" matches.
  if (Search(message, R"(\bTOO_MANY\b)")) return Key("misc.err.tooMany");
  if (Search(message, R"(^DECLINED\b)") || message.find("DECLINED:") != std::string::npos)
    return Key("misc.err.declined");
  if (auto list = ListText(message)) return *list;
  if (Search(message, "note_body_len", icase))
    return Key("misc.err.noteBody", {{"max", kNoteBodyMax}});
  if (auto quota = QuotaText(message)) return *quota;
  // Refusals of changes to events.
  if (Search(message, R"(^FORBIDDEN:external\b)")) return Key("misc.err.external");
  if (Search(message, R"(^CONFLICT:rule_gone\b)")) return Key("misc.err.ruleGone");
  if (Search(message, R"(^BAD_ARG:only_rule\b)")) return Key("sec.events.ruleOnlyOne");
  UserText text;
  text.text = message;
  return text;
}

json ToJson(const UserText& text) {
  if (text.key) {
    json out = {{"key", *text.key}, {"values", text.values}};
    if (!text.parts.empty()) out["parts"] = text.parts;
    return out;
  }
  return {{"key", nullptr}, {"text", text.text}};
}

}  // namespace korvalen::items
