/*
 * Turns page messages, either JSON text or binary frames, into command runs and their outcomes
 * into reply texts. HandleText parses a message and gives it to Route, which picks the engine, a
 * download, a shell command or a native command by name; HandleBinary goes straight to the native
 * commands. Work finished on an engine or worker thread comes back through `post_`, so its
 * responder runs wherever that function runs its tasks. Engine events and download progress take
 * the same way to one shared sink.
 */
#include "korvalen/host/bridge.h"

#include "korvalen/items/error_text.h"
#include "worker_pool.h"

namespace korvalen::host {
namespace {

using nlohmann::json;

constexpr int kWorkerThreads = 4;
constexpr std::string_view kBadMessage = "неверное сообщение";

std::string Dump(const json& value) {
  // Text from outside (a host name, a file error) may hold malformed UTF-8: never let it throw.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

Bridge::Bridge(NativeCommands& natives, EngineLink* engine, Post post)
    : natives_(natives),
      engine_(engine),
      post_(std::move(post)),
      event_sink_(std::make_shared<std::function<void(const std::string&)>>()),
      workers_(std::make_unique<WorkerPool>(kWorkerThreads)) {
  if (engine_ != nullptr) {
    // The listener holds copies of `post_` and the sink pointer, not `this`, so a task still
    // queued when the bridge is destroyed has a valid sink to look at.
    subscription_ = engine_->Subscribe(
        [post = post_, sink = event_sink_](const std::string& event, const json& data) {
          post([sink, text = EventText(event, data)] {
            if (*sink) (*sink)(text);
          });
        });
  }
}

Bridge::~Bridge() {
  if (engine_ != nullptr) engine_->Unsubscribe(subscription_);
}

// Route looks for a dot and for "download" before it looks here, so a shell command under such a
// name is not reached. One named like a native command takes its place.
void Bridge::AddShellCommand(std::string name, ShellCommand command) {
  shell_commands_.emplace(std::move(name), std::move(command));
}

// Replaces the function inside the shared pointer, not the pointer, so lambdas that captured it
// earlier see the new sink. No lock guards it: call this on the thread that runs the posted tasks.
void Bridge::SetEventSink(std::function<void(const std::string&)> sink) {
  *event_sink_ = std::move(sink);
}

std::string Bridge::ReplyText(const json& id, const CommandReply& reply) {
  if (reply.ok) {
    // Written around the result rather than copying it into a message: a listing holds thousands
    // of rows.
    std::string text = R"({"id":)" + Dump(id) + R"(,"ok":true,"result":)";
    text += Dump(reply.result);
    text += '}';
    return text;
  }
  // What the user reads goes beside the code, so the page can show it while drawing.
  return Dump(json{{"id", id},
                   {"ok", false},
                   {"error", reply.error},
                   {"text", items::ToJson(items::ErrorText(reply.error))}});
}

std::string Bridge::EventText(const std::string& event, const json& data) {
  return Dump(json{{"event", event}, {"data", data}});
}

void Bridge::HandleText(std::string_view message, Respond respond) {
  // With exceptions off, bad JSON parses to a discarded value, which is not an object, so it is
  // refused together with messages of the wrong shape.
  json request = json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (!request.is_object() || !request.contains("id") || !request["id"].is_number_integer() ||
      !request.contains("command") || !request["command"].is_string()) {
    // A usable id is echoed even in a refusal, so the page can match it: {"id": 9, "command": 5}
    // is answered with 9, {"id": "1"} with null.
    json id = request.is_object() && request.contains("id") && request["id"].is_number_integer()
                  ? request["id"]
                  : json(nullptr);
    respond(ReplyText(id, CommandReply::Error(std::string(kBadMessage))));
    return;
  }
  json arguments = request.value("arguments", json::object());
  Route(request["id"], request["command"].get<std::string>(), arguments, std::move(respond));
}

// A frame is a 4-byte id and a 2-byte name length, both high byte first, then the name and the raw
// body.
void Bridge::HandleBinary(std::span<const std::uint8_t> message, Respond respond) {
  if (message.size() < 6) {
    respond(ReplyText(nullptr, CommandReply::Error(std::string(kBadMessage))));
    return;
  }
  // Widened before shifting: a plain byte promotes to int, where 0x80 << 24 would not fit.
  json id = (std::uint32_t{message[0]} << 24) | (std::uint32_t{message[1]} << 16) |
            (std::uint32_t{message[2]} << 8) | std::uint32_t{message[3]};
  std::size_t name_size = (std::size_t{message[4]} << 8) | message[5];
  // Must precede the reads below, which trust `name_size`. A frame of 18 bytes claiming a 200-byte
  // name would need 206 and is refused, with its id already known.
  if (message.size() < 6 + name_size) {
    respond(ReplyText(id, CommandReply::Error(std::string(kBadMessage))));
    return;
  }
  std::string command(reinterpret_cast<const char*>(message.data() + 6), name_size);
  std::optional<CommandInfo> info = FindNativeCommand(command);
  if (!info || !info->page_callable) {
    respond(ReplyText(id, CommandReply::Error(UnknownCommandText(command))));
    return;
  }
  respond(ReplyText(id, natives_.RunBytes(command, message.subspan(6 + name_size))));
}

void Bridge::Route(const json& id, const std::string& command, const json& arguments,
                   Respond respond) {
  // A dot marks an engine operation, such as "test.echo"; names without one stay in the host.
  if (command.find('.') != std::string::npos) {
    if (engine_ == nullptr) {
      respond(ReplyText(id, CommandReply::Error("UNAVAILABLE:engine")));
      return;
    }
    // The reply's text is made on the engine's thread: a large answer then never holds up the
    // thread that owns the window or the sockets.
    engine_->Call(command, arguments, [post = post_, id, respond](Result<json> result) mutable {
      const CommandReply reply = result.ok() ? CommandReply::Value(std::move(result.value()))
                                             : CommandReply::Error(result.status().message());
      post([respond = std::move(respond), text = ReplyText(id, reply)]() mutable {
        respond(std::move(text));
      });
    });
    return;
  }
  if (command == "download") return Download(id, arguments, std::move(respond));
  if (auto shell = shell_commands_.find(command); shell != shell_commands_.end()) {
    shell->second(arguments, [id, respond](CommandReply reply) { respond(ReplyText(id, reply)); });
    return;
  }
  // A missing command and one closed to the page get the same text, so the reply does not tell
  // them apart.
  std::optional<CommandInfo> info = FindNativeCommand(command);
  if (!info || !info->page_callable) {
    respond(ReplyText(id, CommandReply::Error(UnknownCommandText(command))));
    return;
  }
  // Runs off the calling thread, so a slow command does not hold it. Replies may therefore arrive
  // in another order than the requests; the id pairs them.
  if (info->kind == CommandKind::kAsync) {
    workers_->Run([this, post = post_, id, command, arguments, respond]() mutable {
      CommandReply reply = natives_.Run(command, arguments);
      post([id, respond = std::move(respond), reply = std::move(reply)] {
        respond(ReplyText(id, reply));
      });
    });
    return;
  }
  respond(ReplyText(id, natives_.Run(command, arguments)));
}

void Bridge::Download(const json& id, const json& arguments, Respond respond) {
  // Returns a pointer into `arguments`, or null when the field is absent or not text. It dies with
  // `arguments`, which is why the worker below captures copies of both strings.
  auto text = [&](const char* name) -> const json* {
    auto it = arguments.is_object() ? arguments.find(name) : arguments.end();
    return arguments.is_object() && it != arguments.end() && it->is_string() ? &*it : nullptr;
  };
  const json* url = text("url");
  const json* path = text("path");
  if (url == nullptr || path == nullptr) {
    respond(
        ReplyText(id, CommandReply::Error(std::string("команда download: аргумент ") +
                                          (url == nullptr ? "url" : "path") + " ожидался текст")));
    return;
  }
  std::vector<std::string> headers;
  if (arguments.contains("headers") && arguments["headers"].is_object()) {
    for (auto& [name, value] : arguments["headers"].items()) {
      // {"Accept": "text/html"} becomes "Accept: text/html"; values that are not text are skipped.
      if (value.is_string()) headers.push_back(name + ": " + value.get<std::string>());
    }
  }
  // The page's own transfer id, separate from the message id: progress events carry this one, the
  // final reply the other. The checks above ensure `arguments` is an object, without which value()
  // would throw.
  json transfer_id = arguments.value("id", json(nullptr));
  workers_->Run([this, post = post_, sink = event_sink_, id, transfer_id,
                 url = url->get<std::string>(), path = path->get<std::string>(), headers,
                 respond]() mutable {
    auto on_progress = [&](const DownloadProgress& progress) {
      std::string event =
          EventText("download.progress", {{"id", transfer_id},
                                          {"progress", progress.progress},
                                          {"progressTotal", progress.progress_total},
                                          {"total", progress.total},
                                          {"transferSpeed", progress.transfer_speed}});
      post([sink, event] {
        if (*sink) (*sink)(event);
      });
    };
    CommandReply reply =
        DownloadFile(url, path, headers, natives_.services().download, on_progress);
    post([id, respond = std::move(respond), reply = std::move(reply)] {
      respond(ReplyText(id, reply));
    });
  });
}

}  // namespace korvalen::host
