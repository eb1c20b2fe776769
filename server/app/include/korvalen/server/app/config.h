// Reading ServerSettings from the command line, the environment (KORVALEN_<OPTION> with "-" as
// "_", e.g. KORVALEN_DB_URL) and an optional config file (--config, "option = value" lines).
// Earlier sources win: flags over environment over file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "korvalen/model/status.h"
#include "korvalen/server/base/settings.h"

namespace korvalen::server {

struct CommandLine {
  ServerSettings settings;
  // "serve" (the default) or "admin"; for "admin" the words after it.
  std::string command = "serve";
  std::vector<std::string> admin_args;
  bool show_help = false;
  std::string help_text;
};

// Parses argv and the environment. Fails with "BAD_CONFIG:<reason>".
Result<CommandLine> ParseCommandLine(int argc, const char* const* argv);

// The default data folder: $XDG_DATA_HOME/korvalen-server or ~/.local/share/korvalen-server.
std::string DefaultDataDir();

}  // namespace korvalen::server
