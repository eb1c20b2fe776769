#include "korvalen/client/engine.h"

#include <unistd.h>

#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <set>

#include "korvalen/client/realtime.h"
#include "korvalen/client/session.h"
#include "korvalen/platform/curl_transport.h"
#include "korvalen/prefs/pref_store.h"
#include "korvalen/runtime/event_loop.h"
#include "korvalen/storage/local_store.h"
#include "korvalen/vault/vault_service.h"

namespace korvalen::client {

using nlohmann::json;

std::filesystem::path DefaultDataFolder() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  if (data_home != nullptr && *data_home != '\0') {
    base = data_home;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home != nullptr ? home : ".") / ".local" / "share";
  }
  return base / "com.korvalen.mac";
}

namespace {

EngineOptions WithDefaults(EngineOptions options) {
  if (!options.http) options.http = std::make_shared<platform::CurlTransport>();
  if (!options.websockets) options.websockets = platform::MakeBeastWebSocketTransport();
  if (!options.clock) options.clock = std::make_shared<platform::SystemClock>();
  if (!options.random) options.random = std::make_shared<platform::SystemRandom>();
  std::error_code ignored;
  std::filesystem::create_directories(options.data_folder, ignored);
  return options;
}

// Argument readers: a missing or mistyped argument fails the call with "BAD_ARG:<name>".
struct BadArg {
  std::string name;
};
std::string StringArg(const json& args, const char* name) {
  if (!args.contains(name) || !args[name].is_string()) throw BadArg{name};
  return args[name].get<std::string>();
}
std::string OptionalStringArg(const json& args, const char* name) {
  if (!args.contains(name) || args[name].is_null()) return {};
  return StringArg(args, name);
}
// The local-storage keys the page may read and write itself; the session, the status cache,
// the preference sets and the device bookkeeping stay with the engine.
bool PageKey(const std::string& key) {
  static const std::set<std::string> kKeys = {
      "i18n.pre",      "map.lastView",     "map.guessedCity",
      "offline.files", "offline.filesAny", "offline.filesLimitGb",
  };
  return kKeys.contains(key) || key.starts_with("route.");
}

bool BoolArg(const json& args, const char* name, bool fallback) {
  if (!args.contains(name) || args[name].is_null()) return fallback;
  if (!args[name].is_boolean()) throw BadArg{name};
  return args[name].get<bool>();
}

}  // namespace

struct Engine::Impl {
  using Handler = std::function<void(const json& args, Reply reply)>;

  explicit Impl(EngineOptions o)
      : options(WithDefaults(std::move(o))),
        instance_id(platform::NewUuid(*options.random)),
        loop(options.workers),
        local(options.data_folder / "local-storage.json", &loop),
        backend(loop, options.http, options.clock, options.backend, instance_id),
        vaults(loop, local, options.secrets, options.random, options.data_folder / "vault"),
        prefs(local, backend),
        session({loop, local, backend, vaults, prefs, options.secrets, options.clock,
                 options.random, options.device_name}),
        realtime(loop, options.websockets, options.random,
                 {.backend_url = options.backend.url, .api_key = options.backend.api_key}) {
    Register();
    realtime.OnNotice([this](const std::string& event, const json& payload) {
      Emit("realtime.notice", {{"event", event}, {"payload", payload}});
    });
    realtime.OnSubscribed([this](bool again) {
      Emit(again ? "realtime.resubscribed" : "realtime.subscribed", json::object());
    });
    prefs.OnData([this](const json& data) { Emit("prefs.changed", {{"data", data}}); });
    prefs.OnHeldSections([this](const std::set<std::string>& sections) {
      Emit("prefs.heldSections", {{"sections", sections}});
    });
    session.OnChange([this](const json& state) {
      FollowSession(state);
      Emit("session.changed", state);
    });
    loop.Post([this] {
      prefs.Start();
      session.Start();
      RefreshPrefsPeriodically();
    });
  }

  // Preference data counts as stale after 5 minutes; while signed in it is read again.
  void RefreshPrefsPeriodically() {
    loop.RunAfter(std::chrono::minutes(5), [this] {
      if (!session.State()["user"].is_null()) prefs.Load();
      RefreshPrefsPeriodically();
    });
  }

  // The realtime channel runs while an approved account that is not being deleted is signed in
  // with its second factor done; it leaves on sign-out and follows a change of user.
  void FollowSession(const json& state) {
    const json& status = state["status"];
    const bool active = state["user"].is_object() && !state["mfa"].get<bool>() &&
                        status.is_object() && status.value("approved", false) == true &&
                        (!status.contains("deleted_at") || status["deleted_at"].is_null());
    if (!active) return realtime.SetSession("", "");
    realtime.SetSession(state["user"]["id"].get<std::string>(), session.AccessToken());
  }

  void Emit(const std::string& event, const json& data) {
    std::vector<Listener> copy;
    {
      std::lock_guard lock(listeners_mutex);
      for (const auto& [id, listener] : listeners) copy.push_back(listener);
    }
    for (const auto& listener : copy) listener(event, data);
  }

  void Dispatch(const std::string& op, const json& args, Reply reply) {
    const auto it = ops.find(op);
    if (it == ops.end()) return reply(Status("UNKNOWN_OPERATION", op));
    if (!args.is_object()) return reply(Status("BAD_ARG", "arguments"));
    try {
      it->second(args, reply);
    } catch (const BadArg& bad) {
      reply(Status("BAD_ARG", bad.name));
    } catch (const json::exception& e) {
      reply(Status("BAD_ARG", e.what()));
    }
  }

  // Adapts a callback of Result<json> or Status to the reply.
  static std::function<void(Status)> StatusReply(Reply reply) {
    return [reply](Status s) { reply(s.ok() ? Result<json>(json(nullptr)) : Result<json>(s)); };
  }

  void Register() {
    ops["engine.info"] = [this](const json&, Reply reply) {
      reply(json{{"version", options.backend.version},
                 {"instance", instance_id},
                 {"vaultAvailable", vaults.Available()}});
    };

    ops["prefs.get"] = [this](const json& args, Reply reply) {
      reply(prefs.Get(StringArg(args, "key")));
    };
    ops["prefs.all"] = [this](const json&, Reply reply) {
      reply(json{{"data", prefs.data()},
                 {"ready", prefs.ready()},
                 {"heldSections", prefs.HeldSections()}});
    };
    ops["prefs.set"] = [this](const json& args, Reply reply) {
      if (!args.contains("value")) throw BadArg{"value"};
      prefs.Set(StringArg(args, "key"), args["value"], StatusReply(reply));
    };
    ops["prefs.load"] = [this](const json&, Reply reply) { prefs.Load(StatusReply(reply)); };
    ops["prefs.applyHeld"] = [this](const json& args, Reply reply) {
      prefs.ApplyHeld(StringArg(args, "section"));
      reply(json(nullptr));
    };
    ops["prefs.environment"] = [this](const json& args, Reply reply) {
      auto& env = prefs.environment();
      env.system_prefers_light = BoolArg(args, "systemLight", env.system_prefers_light);
      if (std::string lang = OptionalStringArg(args, "lang"); !lang.empty())
        env.interface_lang = lang;
      reply(json(nullptr));
    };

    ops["storage.get"] = [this](const json& args, Reply reply) {
      const std::string key = StringArg(args, "key");
      if (!PageKey(key) && key != "navState.v1") throw BadArg{"key"};
      storage::LocalStore& store = key == "navState.v1" ? session_store : local;
      const std::optional<std::string> value = store.Get(key);
      reply(value ? json(*value) : json());
    };
    ops["storage.set"] = [this](const json& args, Reply reply) {
      const std::string key = StringArg(args, "key");
      if (!PageKey(key) && key != "navState.v1") throw BadArg{"key"};
      storage::LocalStore& store = key == "navState.v1" ? session_store : local;
      if (args.contains("value") && args["value"].is_null()) {
        store.Remove(key);
      } else {
        store.Set(key, StringArg(args, "value"));
      }
      reply(json(nullptr));
    };

    ops["session.state"] = [this](const json&, Reply reply) { reply(session.State()); };
    ops["session.signIn"] = [this](const json& args, Reply reply) {
      session.SignIn(StringArg(args, "email"), StringArg(args, "password"),
                     OptionalStringArg(args, "captcha"), reply);
    };
    ops["session.signUp"] = [this](const json& args, Reply reply) {
      session.SignUp(StringArg(args, "email"), StringArg(args, "password"), StringArg(args, "name"),
                     OptionalStringArg(args, "captcha"), OptionalStringArg(args, "lang"), reply);
    };
    ops["session.recoverPassword"] = [this](const json& args, Reply reply) {
      session.RecoverPassword(OptionalStringArg(args, "email"), OptionalStringArg(args, "captcha"),
                              reply);
    };
    ops["session.openLink"] = [this](const json& args, Reply reply) {
      session.OpenLink(StringArg(args, "url"), reply);
    };
    ops["session.updatePassword"] = [this](const json& args, Reply reply) {
      session.UpdatePassword(StringArg(args, "password"), reply);
    };
    ops["session.verifyAppCode"] = [this](const json& args, Reply reply) {
      session.VerifyAppCode(StringArg(args, "code"), reply);
    };
    ops["session.useBackupCode"] = [this](const json& args, Reply reply) {
      session.UseBackupCode(StringArg(args, "code"), reply);
    };
    ops["session.acceptLegal"] = [this](const json&, Reply reply) { session.AcceptLegal(reply); };
    ops["session.cancelDeletion"] = [this](const json&, Reply reply) {
      session.CancelDeletion(reply);
    };
    ops["session.refreshStatus"] = [this](const json&, Reply reply) {
      session.LoadStatus();
      reply(json(nullptr));
    };
    ops["session.signOut"] = [this](const json& args, Reply reply) {
      session.SignOut(BoolArg(args, "wipe", true), reply);
    };
  }

  EngineOptions options;
  std::string instance_id;
  runtime::EventLoop loop;
  storage::LocalStore local;
  storage::LocalStore session_store;  // session-scoped keys: gone when the process ends
  Backend backend;
  vault::VaultService vaults;
  prefs::PrefStore prefs;
  Session session;
  RealtimeClient realtime;
  std::map<std::string, Handler> ops;
  std::mutex listeners_mutex;
  std::map<int, Listener> listeners;
  int next_listener = 1;
};

Engine::Engine(EngineOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Engine::~Engine() {
  // Let what is queued run, then put the local store on disk before the loop stops.
  auto flushed = std::make_shared<std::promise<void>>();
  std::future<void> written = flushed->get_future();
  impl_->loop.Post(
      [this, flushed] { impl_->local.Flush([flushed](Status) { flushed->set_value(); }); });
  written.wait_for(std::chrono::seconds(10));
  if (auto* curl = dynamic_cast<platform::CurlTransport*>(impl_->options.http.get())) {
    curl->CancelAll();
  }
  impl_->loop.Stop();
}

void Engine::Call(std::string op, json args, Reply reply) {
  if (args.is_null()) args = json::object();
  impl_->loop.Post([this, op = std::move(op), args = std::move(args), reply = std::move(reply)] {
    impl_->Dispatch(op, args, reply);
  });
}

int Engine::Subscribe(Listener listener) {
  std::lock_guard lock(impl_->listeners_mutex);
  const int id = impl_->next_listener++;
  impl_->listeners.emplace(id, std::move(listener));
  return id;
}

void Engine::Unsubscribe(int id) {
  std::lock_guard lock(impl_->listeners_mutex);
  impl_->listeners.erase(id);
}

}  // namespace korvalen::client
