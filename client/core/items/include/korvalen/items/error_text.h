// The one function that turns any failure the engine reports (the Backend's "CODE:detail", the
// authentication service's "AUTH:<code>", the engine's "NETWORK:<detail>", a transport's own
// words) into what the user reads: a text key of the interface's resources with its values. The
// page looks the key up in the user's language; where no rule matches, the message itself is the
// text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvalen::items {

struct UserText {
  std::optional<std::string> key;  // "misc.err.offline", ...; nullopt: show `text` as it is
  nlohmann::json values = nlohmann::json::object();  // the key's {{placeholders}}
  std::vector<std::string> parts;  // further text keys shown after the key's text, joined by "; "
  std::string text;                // the message, when there is no key
};

// The rules, first match wins: authentication codes; the engine's refusals of a form ("NAME:<text
// key>", "PASSWORD:<rule keys joined by ,>", "EMAIL_NEEDED", "BACKUP_CODE_WRONG"); no connection; a
// stale version; an existing tag; an account not approved; a second factor needed; the 15-minute
// lock; a declined offer; checklist checks; the note length; the quotas; else the message (trimmed)
// itself.
UserText ErrorText(std::string_view message);

// {key, values} (with `parts` when there are any) or {key: null, text}. Every failed answer of the
// bridge carries this beside its message, so the page can show it while drawing.
nlohmann::json ToJson(const UserText& text);

}  // namespace korvalen::items
