/*
 * Runs the service against a real event loop, an in-memory credential store and a temporary
 * folder. The test thread posts each call to the loop and blocks on a future until the callback
 * answers, so assertions see finished work. Results are checked from outside too, by looking for
 * the database file and the stored key of each user.
 */
#include "korvalen/vault/vault_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <future>

#include "korvalen/platform/memory_secret_store.h"
#include "korvalen/runtime/run_on_loop.h"

namespace korvalen::vault {
namespace {

constexpr char kAlice[] = "aaaaaaaa-0000-4000-8000-000000000001";
constexpr char kBob[] = "bbbbbbbb-0000-4000-8000-000000000002";

class VaultServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::remove_all(dir_); }
  void TearDown() override {
    loop_.Stop();
    std::filesystem::remove_all(dir_);
  }

  template <typename Fn>
  auto OnLoop(Fn fn) {
    return runtime::RunOnLoop(loop_, std::move(fn));
  }
  // The lambdas capture locals by reference, which holds because get() waits for the callback.
  // Calling this on the loop thread would block the very thread that must answer.
  Result<VaultService::VaultPtr> Shared(const std::string& user) {
    std::promise<Result<VaultService::VaultPtr>> result;
    loop_.Post([&] { service_.Shared(user, [&](auto v) { result.set_value(std::move(v)); }); });
    return result.get_future().get();
  }
  void Wait(std::function<void(std::function<void()>)> start) {
    std::promise<void> done;
    loop_.Post([&] { start([&] { done.set_value(); }); });
    done.get_future().wait();
  }
  // Dereferences the Result unchecked, so the lookup itself must succeed: use it only while the
  // store is available.
  bool HasKey(const std::string& user) { return secrets_->Get("offline.key." + user)->has_value(); }
  bool HasDb(const std::string& user) {
    return std::filesystem::exists(dir_ / ("korvalen-offline-" + user + ".db"));
  }

  // Process id and test name keep parallel runs out of each other's folder.
  std::filesystem::path dir_ = std::filesystem::temp_directory_path() /
                               ("korvalen-vault-service-" + std::to_string(::getpid()) + "-" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  runtime::EventLoop loop_;
  storage::LocalStore local_;
  std::shared_ptr<platform::MemorySecretStore> secrets_ =
      std::make_shared<platform::MemorySecretStore>();
  // Declared last because it is built from the members above, and is therefore destroyed before
  // them.
  VaultService service_{loop_, local_, secrets_, std::make_shared<platform::SystemRandom>(), dir_};
};

TEST_F(VaultServiceTest, SharedHandleIsReusedPerUserAndReplacedForAnother) {
  // Holding `first` keeps the old vault alive, so a newly opened one cannot land on the same
  // address and compare equal by chance.
  Result<VaultService::VaultPtr> first = Shared(kAlice);
  ASSERT_TRUE(first.ok()) << first.status().message();
  EXPECT_EQ(*Shared(kAlice), *first);
  Result<VaultService::VaultPtr> bob = Shared(kBob);
  ASSERT_TRUE(bob.ok());
  EXPECT_NE(*bob, *first);
  EXPECT_NE(*Shared(kAlice), *first) << "switching users closed Alice's handle";
}

TEST_F(VaultServiceTest, DeletingAllCopiesErasesDatabasesKeysAndTheList) {
  std::vector<std::string> cleared;
  OnLoop([&] {
    service_.SetClearCopy([&](const std::string& user) { cleared.push_back(user); });
    service_.AddUser(kAlice);
    service_.AddUser(kBob);
    // A repeated add must leave the list at two entries, in the order of first adding.
    service_.AddUser(kAlice);
    return 0;
  });
  ASSERT_TRUE(Shared(kAlice).ok());
  ASSERT_TRUE(Shared(kBob).ok());
  ASSERT_TRUE(HasDb(kAlice) && HasDb(kBob) && HasKey(kAlice) && HasKey(kBob));
  EXPECT_EQ(OnLoop([&] { return service_.Users(); }), (std::vector<std::string>{kAlice, kBob}));

  Wait([&](auto done) { service_.DeleteAllCopies(done); });
  EXPECT_FALSE(HasDb(kAlice) || HasDb(kBob) || HasKey(kAlice) || HasKey(kBob));
  EXPECT_TRUE(OnLoop([&] { return service_.Users(); }).empty());
  EXPECT_EQ(cleared.size(), 2u);
}

TEST_F(VaultServiceTest, DeleteCopyRunsEveryStepEvenWhenTheKeyCannotBeRemoved) {
  OnLoop([&] {
    service_.AddUser(kAlice);
    return 0;
  });
  ASSERT_TRUE(Shared(kAlice).ok());
  // From here the key cannot be deleted, yet the database and the list entry must still go.
  secrets_->SetAvailable(false);
  Wait([&](auto done) { service_.DeleteCopy(kAlice, done); });
  EXPECT_FALSE(HasDb(kAlice));
  EXPECT_TRUE(OnLoop([&] { return service_.Users(); }).empty());
}

TEST_F(VaultServiceTest, NoCredentialStoreMeansNoVault) {
  VaultService without(loop_, local_, nullptr, std::make_shared<platform::SystemRandom>(), dir_);
  EXPECT_FALSE(without.Available());
  std::promise<Status> result;
  // Open answers inside Shared here, without any offloaded work, so the queued waiter gets the
  // status at once.
  loop_.Post([&] { without.Shared(kAlice, [&](auto v) { result.set_value(v.status()); }); });
  EXPECT_EQ(result.get_future().get().code(), "UNAVAILABLE");
  EXPECT_FALSE(HasDb(kAlice));
}

}  // namespace
}  // namespace korvalen::vault
