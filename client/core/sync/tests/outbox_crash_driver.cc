// A process the crash test kills at random moments. "queue <folder> <first>" queues edits of one
// item with titles "t<first>", "t<first+1>", ... forever, printing "acked <n>" once the engine
// answered edit n; "dump <folder>" prints the queued titles, one a line, in queue order. The
// Backend is never reached (no session), so every edit stays queued on the device.
#include <cstdio>
#include <future>
#include <string>

#include "korvalen/client/backend.h"
#include "korvalen/platform/curl_transport.h"
#include "korvalen/platform/libsecret_store.h"
#include "korvalen/runtime/event_loop.h"
#include "korvalen/storage/local_store.h"
#include "korvalen/sync/sync_service.h"
#include "korvalen/vault/vault_service.h"

using namespace korvalen;
using nlohmann::json;

constexpr char kUser[] = "0b0c0d0e-0000-4000-8000-00000000c0de";
constexpr char kItem[] = "1b0c0d0e-0000-4000-8000-00000000beef";

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  const std::string mode = argv[1];
  const std::filesystem::path folder = argv[2];
  runtime::EventLoop loop(2);
  storage::LocalStore local(folder / "local-storage.json", &loop);
  auto random = std::make_shared<platform::SystemRandom>();
  auto clock = std::make_shared<platform::SystemClock>();
  vault::VaultService vaults(loop, local, std::make_shared<platform::LibsecretStore>(), random,
                             folder / "vault");
  client::BackendSettings settings;
  settings.url = "http://127.0.0.1:9";
  client::Backend backend(loop, std::make_shared<platform::CurlTransport>(), clock, settings, "x");
  sync::SyncService service({loop, backend, vaults, clock, random, [] { return false; }});

  std::promise<int> finished;
  loop.Post([&] {
    service.Activate(kUser, [&](Status opened) {
      if (!opened.ok()) {
        std::fprintf(stderr, "open: %s\n", opened.message().c_str());
        return finished.set_value(1);
      }
      if (mode == "dump") {
        for (const auto& [group, op] : service.outbox().OpsInQueueOrder()) {
          std::printf("%s\n", op->args.value("p_title", "").c_str());
        }
        std::fflush(stdout);
        return finished.set_value(0);
      }
      auto next = std::make_shared<std::function<void(long)>>();
      *next = [&, next](long n) {
        service.router().Call("update_item",
                              {{"p_id", kItem}, {"p_title", "t" + std::to_string(n)}},
                              [next, n](Result<json> answer) {
                                if (!answer.ok()) std::_Exit(3);
                                std::printf("acked %ld\n", n);
                                std::fflush(stdout);
                                (*next)(n + 1);
                              });
      };
      (*next)(std::stol(argv[3]));
    });
  });
  const int code = finished.get_future().get();
  loop.Stop();
  return code;
}
