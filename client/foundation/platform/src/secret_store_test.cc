// One behaviour suite over every SecretStore. The libsecret cases talk to a real gnome-keyring:
// CTest starts them inside a private D-Bus session (tests/with_keyring.sh); the "Unavailable"
// cases run with a session bus address that nobody listens on.
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "korvalen/platform/libsecret_store.h"
#include "korvalen/platform/memory_secret_store.h"
#include "korvalen/platform/secret_name.h"

namespace korvalen::platform {
namespace {

TEST(SecretNameTest, FollowsTheCredentialStoreNameRule) {
  const struct {
    // A std::string and not a const char*, so the embedded-NUL case keeps all its 17 bytes: 12 of
    // prefix, "ab", the NUL and "cd".
    std::string name;
    bool valid;
  } kCases[] = {
      {"offline.key.", false},                                     // bare prefix, 12 bytes
      {"offline.key.0", true},                                     // 13 bytes
      {"offline.key.3f2a9c4e-1b7d-4e8a-9c3b-5d6e7f8a9b0c", true},  // a user id
      {"offline.key.ABCDEF-0123", true},                           // upper case and dashes
      {"offline.key." + std::string(68, 'a'), true},               // 80 bytes
      {"offline.key." + std::string(69, 'a'), false},              // 81 bytes
      {"offline.key.abcg", false},                                 // letter beyond f
      {"offline.key.ab cd", false},                                // space
      {"offline.key.ab/../cd", false},                             // path characters
      {std::string("offline.key.ab\0cd", 17), false},              // embedded NUL
      {"Offline.key.abcd", false},                                 // prefix is exact
      {"offline.keys.abcd", false},                                //
      {"", false},                                                 //
      {"offline.key.\xd0\xb0", false},                             // non-ASCII
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsValidSecretName(c.name), c.valid);
  }
}

using StoreFactory = std::function<std::unique_ptr<SecretStore>()>;

// One store implementation to run the suite on: `label` becomes part of the test name, `make`
// builds a store.
struct StoreParam {
  const char* label;
  StoreFactory make;
};

// Runs each test once per store kind. Keyring items outlive the LibsecretStore object, so tests
// that set secrets also delete them; otherwise a later test or run could find leftovers.
class SecretStoreTest : public ::testing::TestWithParam<StoreParam> {
 protected:
  // GoogleTest builds a new fixture for each test, so the factory runs anew each time and the
  // memory store starts empty.
  std::unique_ptr<SecretStore> store_ = GetParam().make();
};

TEST_P(SecretStoreTest, RoundTripReplaceAndDelete) {
  const std::string name = "offline.key.3f2a9c4e-1b7d-4e8a-9c3b-5d6e7f8a9b0c";

  // Nothing has been set yet, and absence must be an ok result holding nullopt, not an error.
  Result<std::optional<std::string>> absent = store_->Get(name);
  ASSERT_TRUE(absent.ok()) << absent.status().message();
  EXPECT_EQ(*absent, std::nullopt);

  // ASSERT stops the test here, because the next line dereferences a result that makes sense only
  // if the write worked.
  ASSERT_TRUE(store_->Set(name, "first").ok());
  EXPECT_EQ(*store_->Get(name), "first");

  // Replacing keeps one entry with the new value; text beyond ASCII and long values survive.
  const std::string second = "ключ-" + std::string(4096, 'x');
  // The value is 4105 bytes: four Cyrillic letters of two bytes each, a dash and 4096 x's.
  ASSERT_TRUE(store_->Set(name, second).ok());
  EXPECT_EQ(*store_->Get(name), second);

  ASSERT_TRUE(store_->Delete(name).ok());
  EXPECT_EQ(*store_->Get(name), std::nullopt);
  EXPECT_TRUE(store_->Delete(name).ok()) << "deleting an absent secret succeeds";
}

// Two names that share the prefix must lead to separate entries, so deleting one leaves the other
// readable.
TEST_P(SecretStoreTest, NamesAreIndependent) {
  const std::string a = "offline.key.aaaa";
  const std::string b = "offline.key.AAAA-1";
  ASSERT_TRUE(store_->Set(a, "for a").ok());
  ASSERT_TRUE(store_->Set(b, "for b").ok());
  ASSERT_TRUE(store_->Delete(a).ok());
  EXPECT_EQ(*store_->Get(a), std::nullopt);
  EXPECT_EQ(*store_->Get(b), "for b");
  ASSERT_TRUE(store_->Delete(b).ok());
}

TEST_P(SecretStoreTest, RefusesBadNamesWithoutTouchingTheStore) {
  // At 14 bytes with the right prefix this passes the length and prefix checks; only the non-hex
  // letters make it invalid.
  const std::string bad = "offline.key.zz";
  EXPECT_EQ(store_->Get(bad).status().code(), "BAD_NAME");
  EXPECT_EQ(store_->Set(bad, "v").code(), "BAD_NAME");
  EXPECT_EQ(store_->Delete(bad).code(), "BAD_NAME");
}

// Four threads use one store at once, each under its own name, so a thread must always read back
// exactly what it has just written.
TEST_P(SecretStoreTest, ServesConcurrentCallers) {
  std::vector<std::thread> threads;
  // One failure counter per thread. No two threads write the same element, and the vector is read
  // only after the joins, so no lock is needed.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop goes on changing it; the references stay valid
    // since the threads are joined before this scope ends.
    threads.emplace_back([&, t] {
      // Gives c00 to c03, which are hex digits and so valid names.
      const std::string name = "offline.key.c0" + std::to_string(t);
      for (int i = 0; i < 10; ++i) {
        // Thread and round are both in the value, so "2/7" read back as "2/6" or "1/7" would show
        // a stale or foreign answer.
        const std::string value = std::to_string(t) + "/" + std::to_string(i);
        if (!store_->Set(name, value).ok()) ++wrong[t];
        Result<std::optional<std::string>> got = store_->Get(name);
        if (!got.ok() || *got != value) ++wrong[t];
      }
      if (!store_->Delete(name).ok()) ++wrong[t];
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// The last argument turns the label into the test name suffix, for which GoogleTest accepts only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Stores, SecretStoreTest,
    ::testing::Values(StoreParam{"Memory", [] { return std::make_unique<MemorySecretStore>(); }},
                      StoreParam{"Libsecret", [] { return std::make_unique<LibsecretStore>(); }}),
    [](const auto& info) { return std::string(info.param.label); });

// Runs with DBUS_SESSION_BUS_ADDRESS naming a socket nobody listens on.
TEST(LibsecretStoreUnavailableTest, ReportsUnavailableButStillChecksNamesFirst) {
  // Constructing the store works without a bus; the connection is attempted inside each call,
  // which is where UNAVAILABLE comes from.
  LibsecretStore store;
  const std::string name = "offline.key.abcd";
  EXPECT_EQ(store.Get(name).status().code(), "UNAVAILABLE");
  EXPECT_EQ(store.Set(name, "secret value").code(), "UNAVAILABLE");
  EXPECT_EQ(store.Delete(name).code(), "UNAVAILABLE");
  // Error messages may end up in logs, so the value that could not be stored must not appear in
  // them.
  const Status failed = store.Set(name, "secret value");
  EXPECT_EQ(failed.message().find("secret value"), std::string::npos) << "no secret in errors";
  // The bare prefix is 12 bytes, one too short. It gets BAD_NAME although the bus is absent
  // because names are checked before connecting.
  EXPECT_EQ(store.Get("offline.key.").status().code(), "BAD_NAME");
}

// Switching off must block all three operations without losing or altering what is stored.
TEST(MemorySecretStoreTest, CanBeSwitchedOffAndOn) {
  MemorySecretStore store;
  const std::string name = "offline.key.abcd";
  ASSERT_TRUE(store.Set(name, "v").ok());
  store.SetAvailable(false);
  EXPECT_EQ(store.Get(name).status().code(), "UNAVAILABLE");
  EXPECT_EQ(store.Set(name, "w").code(), "UNAVAILABLE");
  EXPECT_EQ(store.Delete(name).code(), "UNAVAILABLE");
  store.SetAvailable(true);
  // Still "v": neither the refused Set of "w" nor the refused Delete reached the map.
  EXPECT_EQ(*store.Get(name), "v");
}

}  // namespace
}  // namespace korvalen::platform
