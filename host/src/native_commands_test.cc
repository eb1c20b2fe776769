/*
 * Exercises the command layer through Run and RunBytes, comparing replies with exact error texts,
 * so a change of wording has to be made here too. Services are replaced by lambdas or left out: no
 * secret store is ever supplied, and the secret tests use that to show the order of the checks.
 * The export test is the one that writes a real file. The key name rule and the command table are
 * tested directly, without a NativeCommands object.
 */
#include "korvalen/host/native_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace korvalen::host {
namespace {

using nlohmann::json;

// The prefix takes 12 bytes, so 68 and 69 more characters fall on either side of the 80-byte
// limit. The Cyrillic letter looks like a Latin "a" but is two bytes outside the hex digits.
TEST(KeyNameTest, FollowsTheCredentialStoreNameRule) {
  struct Case {
    std::string name;
    bool valid;
  } cases[] = {
      {"offline.key.", false},  // 12 bytes: the bare prefix
      {"offline.key.a", true},  // 13 bytes
      {"offline.key.0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", true},
      {"offline.key.0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", true},
      {"offline.key." + std::string(68, 'a'), true},   // 80 bytes
      {"offline.key." + std::string(69, 'a'), false},  // 81 bytes
      {"offline.key.g", false},
      {"offline.key.0f1e_2d", false},
      {"offline.key.ab/../x", false},
      {"Offline.key.ab", false},
      {"offline-key.ab", false},
      {"offline.key.\xD0\xB0", false},  // a non-ASCII letter
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsValidKeyName(c.name), c.valid);
  }
}

TEST(NativeCommandsTest, CredentialStoreCommandsAreNotPageCallable) {
  for (std::string_view name : {"secret_get", "secret_set", "secret_delete"}) {
    SCOPED_TRACE(name);
    // An assertion and not an expectation, because the next line dereferences the result.
    ASSERT_TRUE(FindNativeCommand(name).has_value());
    EXPECT_FALSE(FindNativeCommand(name)->page_callable);
  }
  for (std::string_view name : {"export_begin", "export_chunk", "export_end", "set_window_bg",
                                "device_name", "resolve_map_link"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(FindNativeCommand(name).has_value());
    EXPECT_TRUE(FindNativeCommand(name)->page_callable);
  }
  EXPECT_EQ(FindNativeCommand("resolve_map_link")->kind, CommandKind::kAsync);
  EXPECT_EQ(FindNativeCommand("export_chunk")->kind, CommandKind::kBytes);
  EXPECT_FALSE(FindNativeCommand("open_devtools").has_value());
}

TEST(NativeCommandsTest, SecretNamesAreCheckedBeforeTheStoreIsTouched) {
  // The same missing store serves every case: a valid name gets as far as the store message, while
  // a bad name or argument is reported before that. "offline.key.zz" fails because z is not a hex
  // digit.
  NativeCommands commands({});  // no store at all: a bad name must still fail on the name
  struct Case {
    std::string_view command;
    json arguments;
    std::string error;
  } cases[] = {
      {"secret_get", {{"name", "offline.key."}}, "недопустимое имя ключа"},
      {"secret_set", {{"name", "offline.key.zz"}, {"value", "v"}}, "недопустимое имя ключа"},
      {"secret_delete", {{"name", "vault"}}, "недопустимое имя ключа"},
      {"secret_get",
       {{"name", "offline.key.ab"}},
       "хранилище ключей недоступно: no secret service"},
      {"secret_get", json::object(), "команда secret_get: аргумент name отсутствует"},
      {"secret_set",
       {{"name", "offline.key.ab"}},
       "команда secret_set: аргумент value отсутствует"},
      {"secret_delete", {{"name", 7}}, "команда secret_delete: аргумент name ожидался текст"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    CommandReply reply = commands.Run(c.command, c.arguments);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, c.error);
  }
}

TEST(NativeCommandsTest, SetWindowBgConvertsItsArgumentsBeforePainting) {
  std::vector<std::array<int, 3>> painted;
  NativeServices services;
  // Records each call so that the test can tell a refused command from one that painted with wrong
  // values.
  services.set_window_background = [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    painted.push_back({r, g, b});
  };
  NativeCommands commands(std::move(services));
  struct Case {
    json arguments;
    std::string error;  // empty: accepted
  } cases[] = {
      {{{"r", 15}, {"g", 21}, {"b", 28}}, ""},
      {{{"r", 0}, {"g", 255}, {"b", 0}}, ""},
      {{{"r", 300}, {"g", 21}, {"b", 28}},
       "команда set_window_bg: аргумент r ожидалось целое число от 0 до 255"},
      {{{"r", 15}, {"g", -1}, {"b", 28}},
       "команда set_window_bg: аргумент g ожидалось целое число от 0 до 255"},
      {{{"r", 15}, {"g", 21}, {"b", 28.5}},
       "команда set_window_bg: аргумент b ожидалось целое число от 0 до 255"},
      {{{"r", "15"}, {"g", 21}, {"b", 28}},
       "команда set_window_bg: аргумент r ожидалось целое число от 0 до 255"},
      {{{"r", 15}, {"g", 21}}, "команда set_window_bg: аргумент b отсутствует"},
      {json::array({15, 21, 28}), "команда set_window_bg: ожидался объект аргументов"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    // All cases share one NativeCommands object, so the record is emptied to count just the
    // current call.
    painted.clear();
    CommandReply reply = commands.Run("set_window_bg", c.arguments);
    EXPECT_EQ(reply.error, c.error);
    EXPECT_EQ(reply.ok, c.error.empty());
    if (c.error.empty()) {
      ASSERT_EQ(painted.size(), 1u);
      // The colour has to arrive with its channels in order and unchanged, including the limits 0
      // and 255.
      EXPECT_EQ(painted[0],
                (std::array<int, 3>{c.arguments["r"], c.arguments["g"], c.arguments["b"]}));
      EXPECT_TRUE(reply.result.is_null());
    } else {
      // The case with a bad blue has valid red and green, so this also shows that nothing is
      // painted from a partial conversion.
      EXPECT_TRUE(painted.empty());
    }
  }
}

// A null in the expected column means success without a name: DeviceName has no error reply, so
// reply.ok holds in every case. The byte 0xFF can never occur in valid UTF-8, so that name is
// passed over in favour of the host name.
TEST(NativeCommandsTest, DeviceNamePrefersComputerNameThenHostNameElseNull) {
  struct Case {
    std::optional<std::string> computer_name;
    std::string host_name;
    json expected;
  } cases[] = {
      {"DESK-7", "debian", "DESK-7"},
      {std::nullopt, "debian", "debian"},
      {"", "debian", "debian"},
      {"bad\xFF", "debian", "debian"},  // not valid text
      {"", "", nullptr},
      {std::nullopt, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host_name + "/" + c.computer_name.value_or("(unset)"));
    NativeServices services;
    // Answers for the one variable and reports all others as unset, which keeps the real
    // environment of the machine out of the result.
    services.environment = [&](const char* name) -> std::optional<std::string> {
      return std::string_view(name) == "COMPUTERNAME" ? c.computer_name : std::nullopt;
    };
    services.host_name = [&] { return c.host_name; };
    NativeCommands commands(std::move(services));
    CommandReply reply = commands.Run("device_name", json::object());
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.result, c.expected);
  }
}

// Sends wrong requests in the middle of a running export and then checks that it still finishes
// with just the proper bytes in the file.
TEST(NativeCommandsTest, ExportCommandsTakeBytesOnlyForTheChunk) {
  namespace fs = std::filesystem;
  fs::path path = fs::temp_directory_path() / "korvalen-native-export-test.bin";
  NativeCommands commands({});
  ASSERT_TRUE(commands.Run("export_begin", {{"path", path.string()}}).ok);
  EXPECT_EQ(commands.Run("export_chunk", {{"bytes", "AAAA"}}).error, "ожидались байты");
  const std::uint8_t bytes[] = {1, 2, 3};
  EXPECT_TRUE(commands.RunBytes("export_chunk", bytes).ok);
  // Bytes for a command that needs JSON are refused by the name alone, before the writer is
  // involved.
  EXPECT_EQ(commands.RunBytes("export_begin", bytes).error,
            "команда export_begin: ожидался объект аргументов");
  // The argument check fails before Begin is called, so the export in progress is neither
  // restarted nor closed, and export_end below still succeeds.
  EXPECT_EQ(commands.Run("export_begin", {{"file", "x"}}).error,
            "команда export_begin: аргумент path отсутствует");
  EXPECT_TRUE(commands.Run("export_end", json::object()).ok);
  // Three bytes are those of the one accepted chunk, so the refused calls around it neither added
  // to the file nor emptied it.
  EXPECT_EQ(fs::file_size(path), 3u) << "the JSON chunk wrote nothing";
  fs::remove(path);
}

// Both entry points have to give the same text for a name that is not in the table, even when the
// body is empty.
TEST(NativeCommandsTest, UnknownNamesAreRefused) {
  NativeCommands commands({});
  EXPECT_EQ(commands.Run("open_devtools", json::object()).error,
            "неизвестная команда: open_devtools");
  EXPECT_EQ(commands.RunBytes("upload", {}).error, "неизвестная команда: upload");
}

}  // namespace
}  // namespace korvalen::host
