// The credential-store commands over the real libsecret store and gnome-keyring.
#include <gtest/gtest.h>

#include "korvalen/host/native_commands.h"
#include "korvalen/platform/libsecret_store.h"

namespace korvalen::host {
namespace {

using nlohmann::json;

// Drives the three secret commands through NativeCommands with a real LibsecretStore behind them,
// so each reply shows what the system keyring did. The first two tests work against a running
// keyring; the last runs where the service cannot be reached and expects failed replies instead of
// empty values. Error texts are compared literally, so rewording them in the commands breaks these
// tests.
TEST(SecretCommandsTest, SecretRoundTripThroughTheSystemKeyring) {
  platform::LibsecretStore store;
  NativeCommands commands(NativeServices{&store, {}, {}, {}, {}});
  const json name = {{"name", "offline.key.0f1e2d3c-4b5a-6978-8796-A5B4C3D2E1F0"}};
  json with_value = name;
  with_value["value"] = "dmF1bHQta2V5LcOkw7bDvA==";

  // The steps share one store and run in order, each relying on what the earlier ones left. Null
  // stands both for "nothing stored" after a get and for the success of a set or delete.
  struct Step {
    std::string_view command;
    json arguments;
    json result;
  } steps[] = {
      {"secret_get", name, nullptr},  // never set
      {"secret_set", with_value, nullptr},
      {"secret_get", name, with_value["value"]},
      {"secret_set", json{{"name", name["name"]}, {"value", "второй ключ"}}, nullptr},  // replaces
      {"secret_get", name, "второй ключ"},
      {"secret_delete", name, nullptr},
      {"secret_get", name, nullptr},
      {"secret_delete", name, nullptr},  // already gone: still a success
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.command) + " " + step.arguments.dump());
    CommandReply reply = commands.Run(step.command, step.arguments);
    // Stops at the first failed command, since the later steps would only report its aftermath.
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.result, step.result);
  }
}

TEST(SecretCommandsTest, BadNameNeverReachesTheKeyring) {
  platform::LibsecretStore store;
  NativeCommands commands(NativeServices{&store, {}, {}, {}, {}});
  CommandReply reply =
      commands.Run("secret_set", {{"name", "offline.key.xyz"}, {"value", "must not be stored"}});
  EXPECT_EQ(reply.error, "недопустимое имя ключа");
  // Asks the store directly, past the commands' name check, so a value written in spite of the
  // error would show.
  Result<std::optional<std::string>> stored = store.Get("offline.key.xyz");
  EXPECT_FALSE(stored.ok() && stored->has_value());
}

// Run with no session bus (see host/CMakeLists.txt).
TEST(SecretCommandsUnavailableTest, MissingServiceIsReportedWithItsDetail) {
  platform::LibsecretStore store;
  NativeCommands commands(NativeServices{&store, {}, {}, {}, {}});
  const json name = {{"name", "offline.key.ab"}};
  for (auto [command, arguments] :
       {std::pair{"secret_get", name},
        std::pair{"secret_set", json{{"name", "offline.key.ab"}, {"value", "v"}}},
        std::pair{"secret_delete", name}}) {
    SCOPED_TRACE(command);
    CommandReply reply = commands.Run(command, arguments);
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.error.starts_with("хранилище ключей недоступно: ")) << reply.error;
    // The prefix alone would pass the check above; a longer text proves that some detail follows
    // it.
    EXPECT_GT(reply.error.size(), std::string("хранилище ключей недоступно: ").size());
  }
}

}  // namespace
}  // namespace korvalen::host
