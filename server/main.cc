// korvalen-server: the Backend of korvalen. Serves until SIGINT or SIGTERM, or runs one admin
// command ("korvalen-server admin ...") and exits.
#include <csignal>
#include <filesystem>
#include <iostream>

#include "korvalen/server/app/admin_cli.h"
#include "korvalen/server/app/app.h"
#include "korvalen/server/app/config.h"
#include "korvalen/server/base/log.h"

using namespace korvalen::server;

namespace {

LogLevel ParseLevel(const char* env) {
  // An unset variable, an empty value and an unknown word all give kInfo.
  const std::string v = env ? env : "";
  if (v == "debug") return LogLevel::kDebug;
  if (v == "warn") return LogLevel::kWarn;
  if (v == "error") return LogLevel::kError;
  return LogLevel::kInfo;
}

}  // namespace

int main(int argc, char** argv) {
  auto cmd = ParseCommandLine(argc, argv);
  if (!cmd.ok()) {
    std::cerr << "korvalen-server: " << cmd.status().message() << "\n(see --help)\n";
    return 2;
  }
  if (cmd->show_help) {
    std::cout << cmd->help_text;
    return 0;
  }
  std::string level;
  // Reads argv directly. The bound i + 1 < argc guarantees a value after the flag, and the last
  // --log-level wins. If none is given, the environment decides.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--log-level") level = argv[i + 1];
  }
  SetLogLevel(ParseLevel(level.empty() ? std::getenv("KORVALEN_LOG_LEVEL") : level.c_str()));

  if (cmd->command == "admin") {
    std::filesystem::create_directories(cmd->settings.data_dir);
    auto db = OpenDatabase(cmd->settings.database_url, {.pool_size = 1});
    if (!db.ok()) {
      std::cerr << "korvalen-server: " << db.status().message() << "\n";
      return 1;
    }
    // Migrating first lets an admin command run on a database that no server has opened yet.
    if (auto s = (*db)->Migrate(); !s.ok()) {
      std::cerr << "korvalen-server: " << s.message() << "\n";
      return 1;
    }
    return RunAdminCommand(**db, cmd->admin_args, std::cout, std::cerr);
  }

  // Block the stop signals in every thread; the main thread waits for them below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Threads inherit the mask of the thread that makes them, so this has to come before App::Create
  // and Start. A thread with these signals unblocked could take one and end the process without
  // Stop.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // Writing to a connection the peer has closed then fails with EPIPE instead of killing the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  // Both are declared before app, which is handed references to them, so they are destroyed after
  // it.
  SystemClock clock;
  SystemRandom random;
  auto app = App::Create(cmd->settings, clock, random);
  if (!app.ok()) {
    LogError("start_failed", {{"reason", app.status().message()}});
    return 1;
  }
  if (auto s = (*app)->Start(); !s.ok()) {
    LogError("start_failed", {{"reason", s.message()}});
    return 1;
  }
  int sig = 0;
  sigwait(&stop_signals, &sig);
  LogInfo("stopping", {{"signal", sig == SIGINT ? "SIGINT" : "SIGTERM"}});
  (*app)->Stop();
  LogInfo("stopped");
  return 0;
}
