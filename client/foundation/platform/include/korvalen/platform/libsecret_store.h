// The desktop's credential store: secrets kept by the session's Secret Service (gnome-keyring,
// KeePassXC, ...) through libsecret, each under the attributes service "com.korvalen.app.offline"
// and account = the key name, in the default collection.
#pragma once

#include "korvalen/platform/secret_store.h"

namespace korvalen::platform {

inline constexpr std::string_view kSecretService = "com.korvalen.app.offline";

class LibsecretStore final : public SecretStore {
 public:
  // Connects lazily: constructing never blocks and never fails; a missing service shows as
  // "UNAVAILABLE" on the first call. Thread-safe; every call blocks on D-Bus.
  LibsecretStore() = default;

  Result<std::optional<std::string>> Get(std::string_view name) override;
  Status Set(std::string_view name, std::string_view secret) override;
  Status Delete(std::string_view name) override;
};

}  // namespace korvalen::platform
