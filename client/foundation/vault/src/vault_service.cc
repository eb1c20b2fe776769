/*
 * Opens a user's encrypted local store off the event loop, shares one handle among callers, and
 * keeps the stored list of users who have a copy. Disk and credential-store work goes through
 * Offload, while the shared handle, its waiters and the user list change in the calls and
 * completions around it. One user at a time owns the shared handle; asking for another closes it.
 * A generation counter lets a late open notice that it was closed meanwhile.
 */
#include "korvalen/vault/vault_service.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace korvalen::vault {
namespace {
constexpr char kUsersKey[] = "offline.users";
}

VaultService::VaultService(runtime::EventLoop& loop, storage::LocalStore& local,
                           std::shared_ptr<platform::SecretStore> secrets,
                           std::shared_ptr<platform::Random> random, std::filesystem::path folder)
    : loop_(loop),
      local_(local),
      secrets_(std::move(secrets)),
      random_(std::move(random)),
      folder_(std::move(folder)) {}

void VaultService::Open(const std::string& user_id, OpenCallback done) {
  if (!Available()) {
    done(Status("UNAVAILABLE", "no credential store"));
    return;
  }
  // The work captures copies instead of `this`, so it touches no service state while the loop goes
  // on.
  loop_.Offload<Result<VaultPtr>>(
      [secrets = secrets_, random = random_, folder = folder_, user_id]() -> Result<VaultPtr> {
        Result<VaultKey> key = LoadVaultKey(*secrets, *random, user_id);
        if (!key.ok()) return key.status();
        Result<std::unique_ptr<Vault>> vault = Vault::Open(folder, user_id, *key, random);
        if (!vault.ok()) return vault.status();
        return VaultPtr(std::move(*vault));
      },
      std::move(done));
}

void VaultService::Shared(const std::string& user_id, OpenCallback done) {
  if (shared_ && shared_user_ == user_id) {
    done(shared_);
    return;
  }
  if (shared_user_ != user_id) CloseShared();
  shared_user_ = user_id;
  // Queued before Open, which answers at once when no credential store is available. Two early
  // calls for one user make the size 1, then 2, and start one open.
  shared_waiters_.push_back(std::move(done));
  if (shared_waiters_.size() > 1) return;  // an open is already running
  Open(user_id, [this, generation = shared_generation_](Result<VaultPtr> vault) {
    // If user B asks while A's open from generation n is running, CloseShared moves to n + 1 and
    // A's vault is dropped here.
    if (generation != shared_generation_) {
      return;  // closed meanwhile; its waiters were answered then
    }
    if (vault.ok()) shared_ = *vault;
    // Moved out first, since a waiter may call Shared or CloseShared again and change the list
    // being walked.
    auto waiters = std::move(shared_waiters_);
    shared_waiters_.clear();
    if (!vault.ok()) shared_user_.clear();
    for (auto& waiter : waiters) waiter(vault);
  });
}

void VaultService::CloseShared() {
  ++shared_generation_;
  shared_.reset();
  shared_user_.clear();
  auto waiters = std::move(shared_waiters_);
  shared_waiters_.clear();
  for (auto& waiter : waiters) waiter(Status("CLOSED", "the device copy was closed"));
}

void VaultService::OpenBulk(const std::string& user_id, OpenCallback done) {
  Open(user_id, std::move(done));
}

std::vector<std::string> VaultService::Users() const {
  const nlohmann::json list = local_.GetJson(kUsersKey);
  std::vector<std::string> users;
  if (!list.is_array()) return users;
  for (const auto& entry : list) {
    if (entry.is_string()) users.push_back(entry.get<std::string>());
  }
  return users;
}

void VaultService::AddUser(const std::string& user_id) {
  std::vector<std::string> users = Users();
  if (std::find(users.begin(), users.end(), user_id) != users.end()) return;
  users.push_back(user_id);
  local_.SetJson(kUsersKey, users);
}

void VaultService::DeleteCopy(const std::string& user_id, std::function<void()> done) {
  loop_.Offload<int>(
      [secrets = secrets_, folder = folder_, user_id] {
        (void)DeleteVault(folder, user_id);
        if (secrets) {
          if (Result<std::string> name = VaultKeyName(user_id); name.ok()) {
            (void)secrets->Delete(*name);
          }
        }
        return 0;
      },
      [this, user_id, done = std::move(done)](int) {
        if (clear_copy_) clear_copy_(user_id);
        if (shared_user_ == user_id) CloseShared();
        // Read afresh, so a user added during the delete is kept. Removing the entry last leaves
        // the user listed if the deletion is cut short.
        std::vector<std::string> users = Users();
        std::erase(users, user_id);
        local_.SetJson(kUsersKey, users);
        done();
      });
}

void VaultService::DeleteAllCopies(std::function<void()> done) {
  DeleteNext(Users(), std::move(done));
}

void VaultService::DeleteNext(std::vector<std::string> users, std::function<void()> done) {
  if (users.empty()) {
    done();
    return;
  }
  // Copied before pop_back, which destroys the element that back() refers to.
  const std::string user_id = users.back();
  users.pop_back();
  DeleteCopy(user_id, [this, users = std::move(users), done = std::move(done)]() mutable {
    DeleteNext(std::move(users), std::move(done));
  });
}

}  // namespace korvalen::vault
