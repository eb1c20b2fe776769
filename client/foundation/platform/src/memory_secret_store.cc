/*
 * Keeps secrets in an in-process map guarded by one mutex, with a switch that makes valid requests
 * fail as UNAVAILABLE. Get, Set and Delete take the lock and pass Check before touching the map.
 */
#include "korvalen/platform/memory_secret_store.h"

#include "korvalen/platform/secret_name.h"

namespace korvalen::platform {

// Reads available_ without locking, so the caller must hold mutex_. The name is judged first: a
// bad name gives BAD_NAME even while the store is off.
Status MemorySecretStore::Check(std::string_view name) const {
  if (!IsValidSecretName(name)) return Status("BAD_NAME");
  if (!available_) return Status("UNAVAILABLE", "memory store switched off");
  return Status::Ok();
}

Result<std::optional<std::string>> MemorySecretStore::Get(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (Status status = Check(name); !status.ok()) return status;
  const auto it = secrets_.find(name);
  if (it == secrets_.end()) return std::optional<std::string>();
  // Returns a copy, so a later Set or Delete cannot change what the caller holds.
  return std::optional<std::string>(it->second);
}

Status MemorySecretStore::Set(std::string_view name, std::string_view secret) {
  std::lock_guard lock(mutex_);
  if (Status status = Check(name); !status.ok()) return status;
  secrets_.insert_or_assign(std::string(name), std::string(secret));
  return Status::Ok();
}

Status MemorySecretStore::Delete(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (Status status = Check(name); !status.ok()) return status;
  // An absent name is left alone and still reported as success.
  if (const auto it = secrets_.find(name); it != secrets_.end()) secrets_.erase(it);
  return Status::Ok();
}

// Only the flag changes; stored secrets stay and are readable again after switching back on.
void MemorySecretStore::SetAvailable(bool available) {
  std::lock_guard lock(mutex_);
  available_ = available;
}

}  // namespace korvalen::platform
