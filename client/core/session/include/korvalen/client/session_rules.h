// The rules of signing in and up that need no Backend: display-name and password rules,
// version comparison, code input cleaning, token claims, the stored-session key and the start
// gate's choice of screen.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvalen::client {

// The text key of what is wrong with a display name (after trimming), or nullopt when valid:
// "pg.login.nameRequired", "profile.loginLength" (5 to 40 characters) or "profile.loginCharset"
// (a Latin letter, then letters and digits, in groups joined by single "." or "_").
std::optional<std::string> DisplayNameProblem(std::string_view name);

// The text keys of the password rules `password` breaks, in order: "profile.pwMin8",
// "profile.pwLower", "profile.pwUpper", "profile.pwDigit", "profile.pwSymbol". Lengths count
// UTF-16 code units.
std::vector<std::string> PasswordProblems(std::string_view password);

// Compares dotted versions part by part as numbers, missing parts counting as 0: <0, 0, >0.
int CompareVersions(std::string_view a, std::string_view b);

// Cleans typed second-factor input: an app code keeps digits only, at most 6; a backup code is
// upper-cased and cut to 12 characters.
std::string CleanAppCode(std::string_view input);
std::string CleanBackupCode(std::string_view input);
// A backup code is complete with 10 letters or digits (other characters ignored).
bool BackupCodeComplete(std::string_view code);

// The payload of a JWT (unverified: the client only reads its own token), or null.
nlohmann::json TokenClaims(std::string_view token);

// "sb-" + the first label of the Backend address's host name + "-auth-token".
std::string StoredSessionKey(std::string_view backend_url);

// What the start gate shows, in order of precedence.
struct GateInputs {
  bool update_required = false;
  bool auth_loading = false;
  bool recovery = false;
  bool has_session = false;
  bool mfa = false;
  bool status_known = false;  // a status row (fresh or cached) is at hand
  bool has_status_row = true;
  bool approved = false;
  bool deleted = false;
  bool legal_needed = false;
  bool prefs_ready = false;
};
// One of "update", "splash", "newPassword", "signIn", "mfa", "review", "deleted",
// "documents", "app".
std::string Gate(const GateInputs& in);

}  // namespace korvalen::client
