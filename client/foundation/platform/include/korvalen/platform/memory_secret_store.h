// A SecretStore that keeps secrets in process memory: for tests, and for hosts without a
// system credential store where keys must not outlive the process. Thread-safe.
#pragma once

#include <map>
#include <mutex>

#include "korvalen/platform/secret_store.h"

namespace korvalen::platform {

class MemorySecretStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> Get(std::string_view name) override;
  Status Set(std::string_view name, std::string_view secret) override;
  Status Delete(std::string_view name) override;

  // Makes every later call fail with "UNAVAILABLE" (false) or work again (true), so callers can
  // test how they behave when the credential store stops answering.
  void SetAvailable(bool available);

 private:
  Status Check(std::string_view name) const;  // REQUIRES: mutex_ held.

  mutable std::mutex mutex_;
  bool available_ = true;
  std::map<std::string, std::string, std::less<>> secrets_;
};

}  // namespace korvalen::platform
