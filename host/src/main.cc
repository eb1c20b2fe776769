// `korvalen`: the desktop app. Opens the one window; with --serve [--port N] it serves the same
// page and bridge on 127.0.0.1 instead, for machines without a display.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "korvalen/client/engine.h"
#include "korvalen/host/app_config.h"
#include "korvalen/host/content_table.h"
#include "korvalen/host/engine_link.h"
#include "korvalen/host/export_destination.h"
#include "korvalen/host/serve_server.h"
#include "korvalen/host/window_shell.h"
#include "korvalen/platform/libsecret_store.h"

namespace korvalen::host {
namespace {

constexpr std::size_t kContextStack = 0x800000;  // 8 MiB

struct AppContext {
  AppConfig config;
  const ContentTable* content = nullptr;
};

struct Launch {
  bool serve = false;
  std::uint16_t port = 0;
};

[[noreturn]] void Fail(std::string_view message) {
  std::cerr << "korvalen: " << message << "\n";
  std::exit(1);
}

Launch ParseArguments(int argc, char** argv) {
  Launch launch;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--serve") {
      launch.serve = true;
    } else if (arg == "--port" && i + 1 < argc) {
      char* end = nullptr;
      long port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) Fail("--port takes a number from 0 to 65535");
      launch.port = static_cast<std::uint16_t>(port);
    } else {
      Fail("usage: korvalen [--serve [--port N]]");
    }
  }
  return launch;
}

// Builds the context on a thread with an 8 MiB stack and waits for it.
AppContext BuildContext() {
  struct Job {
    AppContext context;
    bool ok = false;
  } job;
  pthread_attr_t attributes;
  pthread_t thread;
  if (pthread_attr_init(&attributes) != 0 ||
      pthread_attr_setstacksize(&attributes, kContextStack) != 0 ||
      pthread_create(
          &thread, &attributes,
          [](void* data) -> void* {
            auto* job = static_cast<Job*>(data);
            job->context.content = &ContentTable::Embedded();
            job->ok = job->context.content->Find("/index.html") != nullptr;
            return nullptr;
          },
          &job) != 0) {
    Fail("unable to create thread with 8MiB stack");
  }
  pthread_attr_destroy(&attributes);
  pthread_join(thread, nullptr);
  if (!job.ok) Fail("the application context failed during creation: no start page");
  return job.context;
}

// The engine and the credential store it shares with the host's secret commands.
struct Services {
  std::shared_ptr<platform::SecretStore> secrets = std::make_shared<platform::LibsecretStore>();
  std::shared_ptr<AppExportDestination> exports = std::make_shared<AppExportDestination>();
  std::unique_ptr<client::Engine> engine;
  std::unique_ptr<EngineLink> link;

  Services() {
    client::EngineOptions options;
    options.data_folder = client::DefaultDataFolder();
    options.backend.url = KORVALEN_BACKEND_URL;
    options.backend.api_key = KORVALEN_BACKEND_KEY;
    options.backend.file_service_url = KORVALEN_FILE_SERVICE_URL;
    options.backend.platform = "win";  // the version-policy code for a "Windows NT" user agent
    // A developer's build may point at another Backend without rebuilding.
    if (const char* url = std::getenv("KORVALEN_BACKEND_URL"); url != nullptr && *url != '\0') {
      options.backend.url = url;
    }
    // A self-hosted server whose certificate comes from its own authority.
    if (const char* ca = std::getenv("KORVALEN_CA_FILE"); ca != nullptr) {
      options.backend.ca_file = ca;
    }
    options.secrets = secrets;
    options.device_name = [] { return ComputerName(); };
    options.export_destination = exports;
    engine = std::make_unique<client::Engine>(std::move(options));
    link = std::make_unique<EngineAdapter<client::Engine>>(*engine);
  }

  // Before the front that carries the export's dialog and writer goes away: a running export is
  // cancelled and its delivery waited for.
  void StopExports() {
    engine->Call("export.cancel", nullptr, [](Result<nlohmann::json>) {});
    exports->Detach();
  }
};

int Serve(const AppContext& context, const Launch& launch, Services& services) {
  NativeCommands natives(NativeServices{services.secrets.get(), {}, {}, {}, {}});
  ServeServer server(*context.content, natives, services.link.get(), {launch.port, {}});
  // No native dialog reaches a page in a browser: archives go to the download folder.
  DownloadFolderDialog downloads(UserDownloadFolder());
  services.exports->Attach(downloads, natives.export_writer());
  // The server stops on SIGINT or SIGTERM, taken on a thread of its own.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::thread waiter([&] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    server.Stop();
  });
  std::cout << "korvalen is serving at " << server.address() << std::endl;
  server.Run();
  services.StopExports();
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  return 0;
}

int OpenWindow(const AppContext& context, Services& services) {
  std::string error;
  std::unique_ptr<WindowShell> shell = CreateGtkWindowShell(
      context.config, WindowServices{context.content, services.secrets.get(), services.link.get()},
      &error);
  if (!shell) Fail(error);
  services.exports->Attach(shell->archive_dialog(), shell->export_writer());
  const int status = shell->Run();
  services.StopExports();
  return status;
}

}  // namespace
}  // namespace korvalen::host

int main(int argc, char** argv) {
  using namespace korvalen::host;
  Launch launch = ParseArguments(argc, argv);
  AppContext context = BuildContext();
  Services services;
  return launch.serve ? Serve(context, launch, services) : OpenWindow(context, services);
}
