// The host's native commands: the credential store for the vault keys, the streaming export
// writer, the window background colour, the computer's name and the map-link resolver. Each
// command takes one JSON argument object (export_chunk: raw bytes) and answers a JSON value or
// one fixed Russian error text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "korvalen/host/command_reply.h"
#include "korvalen/host/export_writer.h"
#include "korvalen/host/file_download.h"
#include "korvalen/host/map_link.h"
#include "korvalen/platform/secret_store.h"

namespace korvalen::host {

// True for a credential-store key name: 13 to 80 UTF-8 bytes, "offline.key." followed only by
// hexadecimal digits and "-".
bool IsValidKeyName(std::string_view name);

// How a command is run.
enum class CommandKind {
  kSync,   // on the caller's thread, at once
  kAsync,  // may block on the network: the caller runs it on a worker thread
  kBytes,  // takes the raw bytes of the call body instead of an argument object
};

struct CommandInfo {
  CommandKind kind;
  // False for the credential-store commands: they serve the engine in-process, and a script in
  // the page must never read a vault key.
  bool page_callable;
};

// The command's kind and reach, or nullopt for a name that is not a native command.
std::optional<CommandInfo> FindNativeCommand(std::string_view name);

struct NativeServices {
  // The credential store; null means no store is available on this machine.
  platform::SecretStore* secrets = nullptr;
  // Paints the native window's background; empty when there is no window (--serve).
  std::function<void(std::uint8_t r, std::uint8_t g, std::uint8_t b)> set_window_background;
  // The process environment and the host name; replaced in tests.
  std::function<std::optional<std::string>(const char* name)> environment;
  std::function<std::string()> host_name;
  MapLinkResolverOptions resolver;
  DownloadOptions download;
};

class NativeCommands {
 public:
  // Missing environment and host-name functions default to the real ones.
  explicit NativeCommands(NativeServices services);

  // Runs a command with its argument object; kAsync commands block here. Unknown names and
  // arguments that do not convert fail without running the command.
  CommandReply Run(std::string_view name, const nlohmann::json& arguments);
  // Runs a command with a raw-bytes body (export_chunk).
  CommandReply RunBytes(std::string_view name, std::span<const std::uint8_t> body);

  const NativeServices& services() const { return services_; }
  // The process-wide export writer; the engine's archive delivery writes through it too, so the
  // page's export commands and the engine never hold two files open.
  ExportWriter& export_writer() { return export_writer_; }

 private:
  CommandReply SecretGet(const nlohmann::json& arguments);
  CommandReply SecretSet(const nlohmann::json& arguments);
  CommandReply SecretDelete(const nlohmann::json& arguments);
  CommandReply SetWindowBg(const nlohmann::json& arguments);
  CommandReply DeviceName();

  NativeServices services_;
  ExportWriter export_writer_;
};

// The computer's name: "COMPUTERNAME" where it is set to valid non-empty text, else the host
// name; nullopt when neither is usable.
std::optional<std::string> ComputerName(
    const std::function<std::optional<std::string>(const char*)>& environment,
    const std::function<std::string()>& host_name);
// The same from the real process environment.
std::optional<std::string> ComputerName();

// The text a failed call of an unknown or unreachable command answers.
std::string UnknownCommandText(std::string_view name);

}  // namespace korvalen::host
