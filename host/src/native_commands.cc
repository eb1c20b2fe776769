/*
 * Carries out the host's native commands: secrets, file export, window colour, device name and map
 * links. Run takes JSON arguments and RunBytes takes a raw body; both pick the command by name and
 * report every refusal as an error reply. Arguments converts the JSON values first, so a command
 * body sees just complete, typed input. The object keeps its services and one export writer
 * between calls, so export_begin, the chunks and export_end belong together and in that order. The
 * kCommands table describes the same names that Run and RunBytes compare against, and a new
 * command has to be added to both.
 */
#include "korvalen/host/native_commands.h"

#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>

namespace korvalen::host {
namespace {

using nlohmann::json;

// Twelve bytes long, which is where the minimum of 13 in IsValidKeyName comes from.
constexpr std::string_view kKeyPrefix = "offline.key.";

struct NamedCommand {
  std::string_view name;
  CommandInfo info;
};

// The flag in each entry is page_callable, false for the three secret commands. The array size has
// to match the number of entries: with a larger size the spare elements would have empty names,
// and FindNativeCommand would find one for "".
constexpr std::array<NamedCommand, 9> kCommands = {{
    {"secret_get", {CommandKind::kSync, false}},
    {"secret_set", {CommandKind::kSync, false}},
    {"secret_delete", {CommandKind::kSync, false}},
    {"export_begin", {CommandKind::kSync, true}},
    {"export_chunk", {CommandKind::kBytes, true}},
    {"export_end", {CommandKind::kSync, true}},
    {"set_window_bg", {CommandKind::kSync, true}},
    {"device_name", {CommandKind::kSync, true}},
    {"resolve_map_link", {CommandKind::kAsync, true}},
}};

bool IsValidUtf8(std::string_view text) {
  try {
    (void)json(std::string(text)).dump();  // the serialiser rejects malformed UTF-8
    return true;
  } catch (const json::type_error&) {
    return false;
  }
}

// Argument conversion: the command body runs only when every argument converted.
class Arguments {
 public:
  // Keeps a view of the command name and a reference to the JSON, so both must outlive this
  // object.
  Arguments(std::string_view command, const json& arguments)
      : command_(command), arguments_(arguments) {}

  // Returns nullopt exactly when error() is set, by this call or an earlier one. Callers can
  // therefore convert several arguments in a row and check once.
  std::optional<std::string> Text(const char* name) {
    const json* value = Lookup(name);
    if (value == nullptr) return std::nullopt;
    if (!value->is_string()) return Fail(name, "ожидался текст");
    return value->get<std::string>();
  }

  std::optional<std::uint8_t> Byte(const char* name) {
    const json* value = Lookup(name);
    if (value == nullptr) return std::nullopt;
    // 28.5 and "15" are refused, not rounded or parsed. The value is read as 64 bits before the
    // range test, so 300 is caught instead of wrapping to 44; an unsigned value too large for
    // int64_t turns negative and fails the first comparison.
    if (!value->is_number_integer() || value->get<std::int64_t>() < 0 ||
        value->get<std::int64_t>() > 255) {
      return Fail(name, "ожидалось целое число от 0 до 255");
    }
    return static_cast<std::uint8_t>(value->get<std::int64_t>());
  }

  // Set once a conversion failed.
  const std::optional<std::string>& error() const { return error_; }

 private:
  const json* Lookup(const char* name) {
    // The first error stands: later lookups return at once, so the message names the earliest
    // argument that failed.
    if (error_) return nullptr;
    if (!arguments_.is_object()) {
      error_ = "команда " + std::string(command_) + ": ожидался объект аргументов";
      return nullptr;
    }
    auto it = arguments_.find(name);
    if (it == arguments_.end()) {
      Fail(name, "отсутствует");
      return nullptr;
    }
    return &*it;
  }

  // Returning nullopt lets a conversion record the problem and leave in one statement, whatever
  // its optional type is.
  std::nullopt_t Fail(const char* name, const char* problem) {
    error_ = "команда " + std::string(command_) + ": аргумент " + name + " " + problem;
    return std::nullopt;
  }

  std::string_view command_;
  const json& arguments_;
  std::optional<std::string> error_;
};

// Turns a credential-store failure into the command's text.
CommandReply StoreFailure(const Status& status, const char* failed_text) {
  if (status.code() == "BAD_NAME") return CommandReply::Error("недопустимое имя ключа");
  // Falls back to the status code when there is no detail, so the message still gives a cause.
  const std::string& detail = status.detail().empty() ? status.code() : status.detail();
  // An unreachable store gets the same wording for each command, so failed_text is not used here.
  if (status.code() == "UNAVAILABLE") {
    return CommandReply::Error("хранилище ключей недоступно: " + detail);
  }
  return CommandReply::Error(failed_text + detail);
}

// Starts with the same words as the UNAVAILABLE case above, so having no store and not reaching it
// read alike.
CommandReply NoStore() {
  return CommandReply::Error("хранилище ключей недоступно: no secret service");
}

std::optional<std::string> RealEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string RealHostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // The buffer is zeroed and its last byte is kept out of the call, so the name is terminated even
  // if gethostname truncates it. A failure gives an empty string, which ComputerName skips.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace

bool IsValidKeyName(std::string_view name) {
  // 13 to 80 bytes means 1 to 68 characters after the prefix. Those are hex digits of either case
  // or hyphens, in no fixed layout, so "offline.key.a" is valid while a dot, slash or underscore
  // is not.
  if (name.size() < 13 || name.size() > 80 || !name.starts_with(kKeyPrefix)) return false;
  for (char c : name.substr(kKeyPrefix.size())) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '-') return false;
  }
  return true;
}

std::optional<CommandInfo> FindNativeCommand(std::string_view name) {
  for (const NamedCommand& command : kCommands) {
    if (command.name == name) return command.info;
  }
  return std::nullopt;
}

std::string UnknownCommandText(std::string_view name) {
  return "неизвестная команда: " + std::string(name);
}

// Only the environment and host name readers get defaults. The secret store may stay null and the
// window callback empty, and the commands check for that where they use them.
NativeCommands::NativeCommands(NativeServices services) : services_(std::move(services)) {
  if (!services_.environment) services_.environment = &RealEnvironment;
  if (!services_.host_name) services_.host_name = &RealHostName;
}

// Does not look at page_callable or kind; a caller that has to honour them asks FindNativeCommand
// first.
CommandReply NativeCommands::Run(std::string_view name, const json& arguments) {
  if (name == "secret_get") return SecretGet(arguments);
  if (name == "secret_set") return SecretSet(arguments);
  if (name == "secret_delete") return SecretDelete(arguments);
  if (name == "export_begin") {
    Arguments args(name, arguments);
    std::optional<std::string> path = args.Text("path");
    // Reading args.error() is valid here because a conversion that returns nullopt has always set
    // it.
    if (!path) return CommandReply::Error(*args.error());
    return export_writer_.Begin(*path);
  }
  // Refused without touching the writer, so an export already begun can go on with proper byte
  // chunks.
  if (name == "export_chunk") return CommandReply::Error("ожидались байты");
  if (name == "export_end") return export_writer_.End();
  if (name == "set_window_bg") return SetWindowBg(arguments);
  if (name == "device_name") return DeviceName();
  if (name == "resolve_map_link") {
    Arguments args(name, arguments);
    std::optional<std::string> url = args.Text("url");
    if (!url) return CommandReply::Error(*args.error());
    // Runs within this call like the other commands; the kAsync mark in the table does not move it
    // elsewhere.
    return ResolveMapLink(*url, services_.resolver);
  }
  return CommandReply::Error(UnknownCommandText(name));
}

CommandReply NativeCommands::RunBytes(std::string_view name, std::span<const std::uint8_t> body) {
  if (name == "export_chunk") return export_writer_.Chunk(body);
  // Tells a misspelt name from a known command that was sent bytes where it needs a JSON object.
  if (!FindNativeCommand(name)) return CommandReply::Error(UnknownCommandText(name));
  return CommandReply::Error("команда " + std::string(name) + ": ожидался объект аргументов");
}

CommandReply NativeCommands::SecretGet(const json& arguments) {
  Arguments args("secret_get", arguments);
  std::optional<std::string> name = args.Text("name");
  if (!name) return CommandReply::Error(*args.error());
  // The name is checked before the store, so a bad name gives the same answer whether or not a
  // store is present.
  if (!IsValidKeyName(*name)) return CommandReply::Error("недопустимое имя ключа");
  if (services_.secrets == nullptr) return NoStore();
  Result<std::optional<std::string>> secret = services_.secrets->Get(*name);
  if (!secret.ok()) return StoreFailure(secret.status(), "ключ не прочитан: ");
  // There are two layers here: the Result holds an optional, and a key that is not stored is a
  // success with an empty reply, not an error.
  return *secret ? CommandReply::Value(**secret) : CommandReply::Nothing();
}

CommandReply NativeCommands::SecretSet(const json& arguments) {
  Arguments args("secret_set", arguments);
  std::optional<std::string> name = args.Text("name");
  std::optional<std::string> value = args.Text("value");
  // One check covers both conversions, and both optionals hold a value after it.
  if (args.error()) return CommandReply::Error(*args.error());
  if (!IsValidKeyName(*name)) return CommandReply::Error("недопустимое имя ключа");
  if (services_.secrets == nullptr) return NoStore();
  Status status = services_.secrets->Set(*name, *value);
  return status.ok() ? CommandReply::Nothing() : StoreFailure(status, "ключ не записан: ");
}

CommandReply NativeCommands::SecretDelete(const json& arguments) {
  Arguments args("secret_delete", arguments);
  std::optional<std::string> name = args.Text("name");
  if (!name) return CommandReply::Error(*args.error());
  if (!IsValidKeyName(*name)) return CommandReply::Error("недопустимое имя ключа");
  if (services_.secrets == nullptr) return NoStore();
  Status status = services_.secrets->Delete(*name);
  return status.ok() ? CommandReply::Nothing() : StoreFailure(status, "ключ не стёрт: ");
}

CommandReply NativeCommands::SetWindowBg(const json& arguments) {
  Arguments args("set_window_bg", arguments);
  std::optional<std::uint8_t> r = args.Byte("r");
  std::optional<std::uint8_t> g = args.Byte("g");
  std::optional<std::uint8_t> b = args.Byte("b");
  // Nothing is painted until all three channels have converted. If several are bad, the message
  // names the first in the order r, g, b.
  if (args.error()) return CommandReply::Error(*args.error());
  // Without a callback a valid colour still succeeds and has no effect.
  if (services_.set_window_background) services_.set_window_background(*r, *g, *b);
  return CommandReply::Nothing();
}

CommandReply NativeCommands::DeviceName() {
  std::optional<std::string> name = ComputerName(services_.environment, services_.host_name);
  return name ? CommandReply::Value(*name) : CommandReply::Nothing();
}

std::optional<std::string> ComputerName(
    const std::function<std::optional<std::string>(const char*)>& environment,
    const std::function<std::string()>& host_name) {
  // Both sources are queried while the list is built, even if the first name ends up being used.
  // An empty or malformed name moves on to the next; the UTF-8 test matters because the name goes
  // into a JSON reply, which could not be serialised otherwise.
  for (std::optional<std::string> name :
       {environment("COMPUTERNAME"), std::optional<std::string>(host_name())}) {
    if (name && !name->empty() && IsValidUtf8(*name)) return name;
  }
  return std::nullopt;
}

std::optional<std::string> ComputerName() {
  return ComputerName(&RealEnvironment, &RealHostName);
}

}  // namespace korvalen::host
