// The vault as the engine loop uses it: opening handles off the loop, the one shared handle of
// the current user, bulk handles, the list of users with a vault on this device
// ("offline.users") and erasing device copies. Without a credential store there is no vault:
// Available() is false and every open fails with "UNAVAILABLE".
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korvalen/platform/random.h"
#include "korvalen/platform/secret_store.h"
#include "korvalen/runtime/event_loop.h"
#include "korvalen/storage/local_store.h"
#include "korvalen/vault/vault.h"

namespace korvalen::vault {

class VaultService {
 public:
  using VaultPtr = std::shared_ptr<Vault>;
  using OpenCallback = std::function<void(Result<VaultPtr>)>;

  // `secrets` may be null (no credential store). All references must outlive the service.
  VaultService(runtime::EventLoop& loop, storage::LocalStore& local,
               std::shared_ptr<platform::SecretStore> secrets,
               std::shared_ptr<platform::Random> random, std::filesystem::path folder);

  // REQUIRES for every method: the loop thread. Callbacks run on the loop thread.

  bool Available() const { return secrets_ != nullptr; }

  // The long-lived handle of `user_id` for small frequent writes. The first call opens it
  // (closing another user's shared handle first); later calls return the same handle.
  void Shared(const std::string& user_id, OpenCallback done);
  // Forgets the shared handle; it closes once the last pending operation on it finishes.
  void CloseShared();
  // A fresh handle for bulk work; the caller drops it when done.
  void OpenBulk(const std::string& user_id, OpenCallback done);

  // The user ids listed in "offline.users" (malformed or missing: none).
  std::vector<std::string> Users() const;
  void AddUser(const std::string& user_id);

  // Called while a copy is deleted, where the in-memory device copy must be cleared.
  void SetClearCopy(std::function<void(const std::string& user_id)> clear_copy) {
    clear_copy_ = std::move(clear_copy);
  }

  // Deletes the user's database, then the key, clears the in-memory copy, and removes the user
  // from "offline.users". Failures of the first two are ignored; the rest still runs.
  void DeleteCopy(const std::string& user_id, std::function<void()> done);
  // DeleteCopy for every listed user, one after another.
  void DeleteAllCopies(std::function<void()> done);

 private:
  void Open(const std::string& user_id, OpenCallback done);
  void DeleteNext(std::vector<std::string> users, std::function<void()> done);

  runtime::EventLoop& loop_;
  storage::LocalStore& local_;
  std::shared_ptr<platform::SecretStore> secrets_;
  std::shared_ptr<platform::Random> random_;
  std::filesystem::path folder_;
  std::function<void(const std::string&)> clear_copy_;

  std::string shared_user_;
  VaultPtr shared_;
  std::vector<OpenCallback> shared_waiters_;  // while the shared handle is being opened
  uint64_t shared_generation_ = 0;            // drops opens overtaken by a close or user change
};

}  // namespace korvalen::vault
