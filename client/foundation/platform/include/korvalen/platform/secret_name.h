// The rule every credential-store key name follows, whichever store holds it: "offline.key."
// followed by the user id, so a page or a peer can never address an unrelated secret.
#pragma once

#include <string_view>

namespace korvalen::platform {

inline constexpr std::string_view kSecretNamePrefix = "offline.key.";

// True when `name` is 13 to 80 bytes long, starts with "offline.key." and continues with
// hexadecimal digits (either case) and '-' only.
bool IsValidSecretName(std::string_view name);

}  // namespace korvalen::platform
