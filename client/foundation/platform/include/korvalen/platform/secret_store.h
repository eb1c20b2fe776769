// The operating system's credential store, as the vault and the session see it: named secrets
// (vault keys, the refresh token) kept outside the vault file. Implementations: the system's
// secret service (libsecret) on the desktop, and an in-memory store for tests and for hosts
// without one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "korvalen/model/status.h"

namespace korvalen::platform {

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // Each call may block on the system service: never call from the engine's event loop or the
  // window's main thread except where a caller documents that it may.
  //
  // On success returns the secret, or nullopt when none is stored under `name`. Fails with
  // "BAD_NAME" for a name outside the credential-store name rule (checked before the store is
  // touched), "UNAVAILABLE:<detail>" when no secret service answers, and "STORE_FAILED:<detail>"
  // when the service answers but refuses the operation. Details never contain the secret.
  virtual Result<std::optional<std::string>> Get(std::string_view name) = 0;
  // Stores or replaces the secret. Same failures as Get.
  virtual Status Set(std::string_view name, std::string_view secret) = 0;
  // Removes the secret; removing an absent one succeeds. Same failures as Get.
  virtual Status Delete(std::string_view name) = 0;
};

}  // namespace korvalen::platform
