/*
 * Decides whether a name may be used for a stored secret: a fixed prefix followed by hex digits
 * and dashes.
 */
#include "korvalen/platform/secret_name.h"

#include <algorithm>

namespace korvalen::platform {

bool IsValidSecretName(std::string_view name) {
  // The 12-byte prefix plus at least one more byte.
  constexpr size_t kMinBytes = 13;
  constexpr size_t kMaxBytes = 80;
  if (name.size() < kMinBytes || name.size() > kMaxBytes) return false;
  if (!name.starts_with(kSecretNamePrefix)) return false;
  const std::string_view rest = name.substr(kSecretNamePrefix.size());
  return std::all_of(rest.begin(), rest.end(), [](char c) {
    // Spelled-out ranges keep the answer independent of the locale.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
  });
}

}  // namespace korvalen::platform
