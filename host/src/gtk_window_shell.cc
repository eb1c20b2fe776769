// The window shell on GTK 4 and WebKitGTK 6.0.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <openssl/crypto.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "korvalen/host/bridge.h"
#include "korvalen/host/link_opener.h"
#include "korvalen/host/serve_server.h"
#include "korvalen/host/window_shell.h"

namespace korvalen::host {
namespace {

using nlohmann::json;

// The glue script is looked up in the content table under this path and injected into pages when
// the window is built.
constexpr char kGluePath[] = "/__korvalen/ipc.js";
// A POST to this path is a call for the bridge; other requests of the scheme are looked up as
// files.
constexpr char kIpcPath[] = "/__korvalen/ipc";
// Marks the place in the glue script that Build fills with the channel key.
constexpr char kChannelKeySlot[] = "@KORVALEN_CHANNEL_KEY@";

// Gives back one GObject reference. A GPtr therefore owns just the reference it was built with,
// and objects that took their own keep the target alive after it.
template <typename T>
struct GDeleter {
  void operator()(T* object) const { g_object_unref(object); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GDeleter<T>>;

// Runs `task` on the GTK main loop.
void PostToMain(std::function<void()> task) {
  // May be called from any thread. The task is moved to the heap because it runs after this call
  // has returned, and the destroy callback frees it once its source is removed.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Removes the source, so the task runs once.
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Maps 0..255 to 0..1, so a channel of 51 becomes 0.2; the colour is fully opaque.
GdkRGBA ToRgba(Rgb colour) {
  return GdkRGBA{colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, 1.0f};
}

// Declared ahead because the dialog refers to the shell while the shell holds the dialog by value.
class GtkWindowShell;

// The export archive's save dialog: the engine's export thread asks and waits while the dialog
// runs on the GTK loop. Closing answers a pending ask, and every later one, as cancelled.
class ArchiveSaveDialog final : public data_export::SaveDialog {
 public:
  explicit ArchiveSaveDialog(GtkWindowShell& shell) : shell_(shell) {}
  std::optional<std::string> AskSavePath(std::string_view default_name) override;
  void Close();

 private:
  // Shared by the waiting thread and the dialog's callback, so it outlives whichever finishes
  // first. given with no path means cancelled; without given, no answer has come yet.
  struct Answer {
    bool given = false;
    std::optional<std::string> path;
  };
  // The first answer counts; later ones for the same ask are ignored.
  void Give(const std::shared_ptr<Answer>& answer, std::optional<std::string> path);

  GtkWindowShell& shell_;
  std::mutex mutex_;
  std::condition_variable given_;
  // Guarded by mutex_, and stays true once set.
  bool closed_ = false;
  // The ask now waiting, kept so that Close can answer it.
  std::shared_ptr<Answer> pending_;
};

// Owns the window, the web view and the bridge behind the page. Build must run before the methods
// that use them, because it creates the loop, the window, the view and the style provider. Signal
// handlers and lambdas hold this object's address, so it has to stay in place while they can run.
class GtkWindowShell final : public WindowShell {
 public:
  // The config and the content table are kept by reference and must outlive the shell. The colour
  // callback needs the style provider, which exists only after Build.
  GtkWindowShell(const AppConfig& config, WindowServices services)
      : config_(config),
        content_(*services.content),
        natives_(NativeServices{services.secrets,
                                [this](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
                                  SetBackground({r, g, b});
                                },
                                {},
                                {},
                                {}}),
        bridge_(natives_, services.engine, &PostToMain) {}

  ~GtkWindowShell() override {
    // Null when the window is already gone. Otherwise destroying it runs the "destroy" handler,
    // which still needs loop_ and window_, and both are alive in this body.
    if (window_ != nullptr) gtk_window_destroy(GTK_WINDOW(window_));
  }

  // The scheme, scripts, signal handlers and shell commands are all set up before the load at the
  // end, so the first page already finds them.
  void Build() {
    loop_ = g_main_loop_new(nullptr, FALSE);
    window_ = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window_), config_.width, config_.height);
    gtk_widget_add_css_class(window_, "korvalen-main");
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       auto* shell = static_cast<GtkWindowShell*>(self);
                       // Cleared so that neither Close nor the destructor destroys the window a
                       // second time; quitting the loop then lets Run return.
                       shell->window_ = nullptr;
                       g_main_loop_quit(shell->loop_);
                     }),
                     this);
    // The provider applies to the whole display, but its rule matches only the class given to this
    // window. SetBackground fills it in.
    background_css_ = gtk_css_provider_new();
    gtk_style_context_add_provider_for_display(gdk_display_get_default(),
                                               GTK_STYLE_PROVIDER(background_css_),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    std::string data_dir =
        std::string(g_get_user_data_dir()) + "/" + std::string(config_.identifier);
    std::string cache_dir =
        std::string(g_get_user_cache_dir()) + "/" + std::string(config_.identifier);
    GPtr<WebKitNetworkSession> session(
        webkit_network_session_new(data_dir.c_str(), cache_dir.c_str()));
    GPtr<WebKitWebContext> context(webkit_web_context_new());
    std::string scheme(config_.scheme);
    // The shell is passed as plain user data with no destroy callback, so it must outlive the
    // requests made through this context.
    webkit_web_context_register_uri_scheme(context.get(), scheme.c_str(), &ServeRequest, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    GPtr<WebKitUserContentManager> scripts(webkit_user_content_manager_new());
    // The path is compared as well, so the script is used only if the table answered with that
    // very file and not with another in its place.
    if (std::optional<ServedFile> glue = content_.Serve(kGluePath);
        glue && glue->path == kGluePath) {
      std::string source = glue->body;
      if (std::size_t slot = source.find(kChannelKeySlot); slot != std::string::npos) {
        // The key goes into this copy of the script; FromOwnPage later expects it back with each
        // call.
        source.replace(slot, std::strlen(kChannelKeySlot), channel_key_);
      }
      // Runs in the top frame before the page's own scripts. The two null lists set no limit on
      // addresses, so other sites get the script too, which is why FromOwnPage also looks at the
      // page's address.
      WebKitUserScript* script =
          webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(scripts.get(), script);
      webkit_user_script_unref(script);
    }
    webkit_user_content_manager_register_script_message_handler_with_reply(scripts.get(),
                                                                           "korvalen", nullptr);
    g_signal_connect(scripts.get(), "script-message-with-reply-received::korvalen",
                     G_CALLBACK(&OnMessage), this);

    GPtr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_user_agent(settings.get(), std::string(config_.user_agent).c_str());

    // The session, context and content manager can be set only while the view is being
    // constructed, hence one g_object_new call with all of them.
    view_ = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session.get(),
                                    "web-context", context.get(), "user-content-manager",
                                    scripts.get(), "settings", settings.get(), nullptr));
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&OnDecidePolicy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&OnLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(&OnLoadFailed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&OnWebProcessTerminated), this);
    gtk_window_set_child(GTK_WINDOW(window_), view_);

    // The event is placed in the script without quotes, so it must be JSON text: {"a":1} arrives
    // in the page as the object detail.a == 1.
    bridge_.SetEventSink([this](const std::string& event) {
      std::string script =
          "window.dispatchEvent(new CustomEvent('korvalen-ipc-event',{detail:" + event + "}))";
      webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view_), script.c_str(), -1, nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    });
    AddShellCommands();

    // The start-up hook: dark window and web view before the first frame, both best effort.
    SetBackground(config_.startup_background);
    GdkRGBA rgba = ToRgba(config_.startup_background);
    // The style rule colours only the window; the web view paints a background of its own and
    // needs the colour separately.
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view_), &rgba);

    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), std::string(config_.start_url).c_str());
    gtk_window_present(GTK_WINDOW(window_));
  }

  // Blocks until the window is destroyed. The dialog is closed after that because the loop no
  // longer runs to deliver its answer, and an export thread could otherwise wait in AskSavePath
  // for good.
  int Run() override {
    g_main_loop_run(loop_);
    archive_dialog_.Close();
    return 0;
  }

  data_export::SaveDialog& archive_dialog() override { return archive_dialog_; }
  ExportWriter& export_writer() override { return natives_.export_writer(); }

  // The save dialog with one filter "ZIP" (*.zip). REQUIRES: the shell's thread.
  void ShowArchiveDialog(const std::string& name, std::function<void(CommandReply)> done) {
    ShowDialog(GTK_FILE_CHOOSER_ACTION_SAVE, false, name, std::move(done), "ZIP", "*.zip");
  }

  void Close() override {
    // The "destroy" handler does the rest: it clears window_ and ends the loop.
    if (window_ != nullptr) gtk_window_destroy(GTK_WINDOW(window_));
  }

  void SetBackground(Rgb colour) override {
    // With three-digit channels the rule takes 60 characters and a terminator, so 96 bytes are
    // enough.
    char css[96];
    std::snprintf(css, sizeof css, "window.korvalen-main { background-color: rgb(%d,%d,%d); }",
                  colour.r, colour.g, colour.b);
    gtk_css_provider_load_from_data(background_css_, css, -1);
  }

  // The script is the body of an async function, so it must use return to give a result, and a
  // returned promise is awaited. done receives the result as JSON text, or the error message with
  // ok false.
  void EvaluateWhenLoaded(std::string script,
                          std::function<void(bool ok, std::string result)> done) override {
    auto run = [this, script = std::move(script), done = std::move(done)] {
      // WebKit finishes after this call has returned, so done is copied to the heap; the callback
      // below takes ownership and frees it on every path.
      auto* callback = new std::function<void(bool, std::string)>(done);
      webkit_web_view_call_async_javascript_function(
          WEBKIT_WEB_VIEW(view_), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
          +[](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(bool, std::string)>> done(
                static_cast<std::function<void(bool, std::string)>*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(view), result, &error);
            // No value means that the script threw or could not run, and error is then set.
            if (value == nullptr) {
              std::string text = error->message;
              g_error_free(error);
              return (*done)(false, text);
            }
            char* json_text = jsc_value_to_json(value, 0);
            // An undefined result has no JSON form, so a script that returns nothing reports
            // "null".
            std::string text = json_text != nullptr ? json_text : "null";
            g_free(json_text);
            g_object_unref(value);
            (*done)(true, text);
          },
          callback);
    };
    if (loaded_) {
      run();
    } else {
      // Kept until the first load finishes; OnLoadChanged then runs the queue in the order of the
      // calls.
      on_loaded_.push_back(std::move(run));
    }
  }

  // Reports the colour of one pixel of the visible page. The snapshot is asynchronous, so the
  // coordinates and done travel in a heap record that the callback frees.
  void SnapshotPixel(int x, int y, std::function<void(bool ok, Rgb colour)> done) override {
    struct Pending {
      int x, y;
      std::function<void(bool, Rgb)> done;
    };
    webkit_web_view_get_snapshot(
        WEBKIT_WEB_VIEW(view_), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
        nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
          auto& done = pending->done;
          GdkTexture* texture =
              webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
          // No texture means the snapshot failed; black is only a filler beside ok false.
          if (texture == nullptr) return done(false, Rgb{0, 0, 0});
          int width = gdk_texture_get_width(texture), height = gdk_texture_get_height(texture);
          // Four bytes for each pixel and rows without padding, matching the stride passed to the
          // download.
          std::vector<guchar> pixels(static_cast<std::size_t>(width) * height * 4);
          gdk_texture_download(texture, pixels.data(), static_cast<gsize>(width) * 4);
          g_object_unref(texture);
          // GDK_MEMORY_DEFAULT: B, G, R, A bytes.
          if (pending->x >= width || pending->y >= height) return done(false, Rgb{0, 0, 0});
          // Rows come first: in a texture 800 wide, x 10 and y 2 give (2 * 800 + 10) * 4 = 6440,
          // with blue at 6440 and red at 6442.
          std::size_t at = (static_cast<std::size_t>(pending->y) * width + pending->x) * 4;
          done(true, Rgb{pixels[at + 2], pixels[at + 1], pixels[at]});
        },
        new Pending{x, y, std::move(done)});
  }

 private:
  // True when a message carries this launch's channel key and the window shows the app's own
  // page (a page the user navigated to elsewhere gets the script but never the bridge).
  bool FromOwnPage(std::string_view key) const {
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view_));
    // The slash at the end matters: without it an address whose host merely begins with "app"
    // would match as well.
    std::string origin = std::string(config_.scheme) + "://app/";
    // Sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
    // sides. Its running time does not depend on where they differ.
    return key.size() == channel_key_.size() &&
           CRYPTO_memcmp(key.data(), channel_key_.data(), key.size()) == 0 && uri != nullptr &&
           std::string_view(uri).starts_with(origin);
  }

  // A raw-bytes call posted to the app's scheme; the reply is the response body.
  void ServeBytesCall(WebKitURISchemeRequest* request) {
    // Must be called exactly once for a request, as it drops the reference taken below. The text
    // moves to a heap string that the GBytes frees when its last user is done.
    auto finish = [request](std::string text) {
      auto* body = new std::string(std::move(text));
      GBytes* bytes = g_bytes_new_with_free_func(
          body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
          body);
      GPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
      WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(
          stream.get(), static_cast<gint64>(g_bytes_get_size(bytes)));
      g_bytes_unref(bytes);
      webkit_uri_scheme_response_set_content_type(response, "application/json");
      webkit_uri_scheme_request_finish_with_response(request, response);
      g_object_unref(response);
      g_object_unref(request);
    };
    // The bridge may answer after this function has returned, so the request is kept alive until
    // finish.
    g_object_ref(request);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* key =
        headers != nullptr ? soup_message_headers_get_one(headers, "X-Korvalen-Key") : nullptr;
    if (!FromOwnPage(key != nullptr ? key : "")) {
      // A refused call still gets a normal response whose body carries the error, so the page can
      // read the reason.
      return finish(Bridge::ReplyText(nullptr, CommandReply::Error("неверное сообщение")));
    }
    std::vector<std::uint8_t> body;
    // A request without a body has no stream and reaches the bridge as an empty byte list.
    if (GInputStream* stream = webkit_uri_scheme_request_get_http_body(request)) {
      std::uint8_t chunk[65536];
      gssize read = 0;
      while ((read = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr)) > 0) {
        body.insert(body.end(), chunk, chunk + read);
      }
      g_object_unref(stream);
    }
    bridge_.HandleBinary(body, finish);
  }

  static void ServeRequest(WebKitURISchemeRequest* request, gpointer self) {
    auto* shell = static_cast<GtkWindowShell*>(self);
    if (std::string_view(webkit_uri_scheme_request_get_http_method(request)) == "POST" &&
        std::string_view(webkit_uri_scheme_request_get_path(request)) == kIpcPath) {
      return shell->ServeBytesCall(request);
    }
    std::optional<ServedFile> file =
        shell->content_.Serve(webkit_uri_scheme_request_get_path(request));
    if (!file) {
      // Ends the request as a failed load instead of sending a page with a 404 status.
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    // WebKit reads the stream after this function returns, so the body moves to a heap string
    // owned by the GBytes. The other fields of file are still used below.
    auto* body = new std::string(std::move(file->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
        body);
    GPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes)));
    g_bytes_unref(bytes);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (auto& [name, value] : ResponseHeaders(*file)) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    // The response takes over the headers, so they are not freed here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_response_set_content_type(response, std::string(file->mime).c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }

  // Handles a text call from the page. It returns TRUE on each path because the reply object has
  // been taken over, whether it is answered now or later by the bridge.
  static gboolean OnMessage(WebKitUserContentManager*, JSCValue* message,
                            WebKitScriptMessageReply* reply, gpointer self) {
    auto* shell = static_cast<GtkWindowShell*>(self);
    webkit_script_message_reply_ref(reply);
    JSCContext* context = jsc_value_get_context(message);
    // The context belongs to the message value, so it needs its own reference to last until the
    // answer.
    g_object_ref(context);
    // Releases the reply and the context after answering, so it must be called exactly once.
    auto respond = [reply, context](std::string text) {
      JSCValue* value = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    // {"key": <channel key>, "message": <request text>} from the app's own top-level page.
    std::string text;
    if (jsc_value_is_string(message)) {
      char* raw = jsc_value_to_string(message);
      text = raw;
      g_free(raw);
    }
    // Parsing without exceptions: malformed text, or the empty text left by a message that is no
    // string, gives a value that is not an object.
    nlohmann::json envelope = nlohmann::json::parse(text, nullptr, false);
    // The key is checked first, so "message" is looked up only in an envelope that passed. A
    // missing "message" reads as null and is refused too.
    if (!shell->FromOwnPage(envelope.is_object() ? envelope.value("key", "") : "") ||
        !envelope["message"].is_string()) {
      respond(Bridge::ReplyText(nullptr, CommandReply::Error("неверное сообщение")));
      return TRUE;
    }
    shell->bridge_.HandleText(envelope["message"].get<std::string>(), respond);
    return TRUE;
  }

  // The link opener: primary clicks without Meta or Alt on links that open a new window or are
  // held with Ctrl or Shift leave the app when their scheme is http, https, mailto or tel. The
  // app never opens a second window.
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // FALSE leaves other decisions, such as those about responses, to WebKit's default.
      return FALSE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    guint modifiers = webkit_navigation_action_get_modifiers(action);
    Navigation navigation;
    navigation.url = uri != nullptr ? uri : "";
    navigation.new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    navigation.link_click =
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    navigation.button = static_cast<int>(webkit_navigation_action_get_mouse_button(action));
    navigation.ctrl = (modifiers & GDK_CONTROL_MASK) != 0;
    navigation.shift = (modifiers & GDK_SHIFT_MASK) != 0;
    navigation.alt = (modifiers & GDK_ALT_MASK) != 0;
    navigation.meta = (modifiers & GDK_META_MASK) != 0;
    // Ignoring the decision stops the navigation, and TRUE says it was handled. kStay falls
    // through to FALSE, and WebKit carries on as usual.
    switch (DecideNavigation(navigation)) {
      case LinkDecision::kOpenExternally:
        static_cast<GtkWindowShell*>(self)->OpenExternal(uri);
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case LinkDecision::kDrop:
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case LinkDecision::kStay:
        break;
    }
    return FALSE;
  }

  // WebKit reports a load as finished even when it failed, so waiting scripts run in that case
  // too.
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* shell = static_cast<GtkWindowShell*>(self);
    if (event != WEBKIT_LOAD_FINISHED) return;
    shell->loaded_ = true;
    // Emptied before the tasks run, so a later load does not repeat them. With loaded_ already
    // set, a script requested by one of these tasks runs at once instead of being queued.
    auto waiting = std::move(shell->on_loaded_);
    for (auto& task : waiting) task();
  }

  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                               gpointer) {
    g_printerr("korvalen: %s did not load: %s\n", uri, error->message);
    // FALSE lets WebKit go on with its own handling of the failure.
    return FALSE;
  }

  static void OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                     gpointer) {
    g_printerr("korvalen: the web view's process ended (%d)\n", static_cast<int>(reason));
  }

  void OpenExternal(const char* uri) { gtk_show_uri(GTK_WINDOW(window_), uri, GDK_CURRENT_TIME); }

  // Shell services the page may call beside the native commands.
  void AddShellCommands() {
    bridge_.AddShellCommand("open_external", [this](const json& arguments, auto done) {
      // The type is checked before the conversion to a string, which throws for other JSON types.
      if (!arguments.is_object() || !arguments.contains("url") || !arguments["url"].is_string()) {
        return done(CommandReply::Error("команда open_external: аргумент url ожидался текст"));
      }
      std::string url = arguments["url"];
      // The page chooses this address, so its scheme is checked before the desktop is asked to
      // open it.
      if (!IsExternalScheme(url)) return done(CommandReply::Error("недопустимый адрес"));
      OpenExternal(url.c_str());
      // Means the request was handed over; gtk_show_uri returns nothing that would tell whether it
      // opened.
      done(CommandReply::Nothing());
    });
    bridge_.AddShellCommand("dialog_open", [this](const json& arguments, auto done) {
      // The object test comes first because value() throws on other JSON types; without arguments
      // one file is chosen.
      bool multiple = arguments.is_object() && arguments.value("multiple", false);
      ShowDialog(GTK_FILE_CHOOSER_ACTION_OPEN, multiple, "", std::move(done));
    });
    bridge_.AddShellCommand("dialog_save", [this](const json& arguments, auto done) {
      // A missing or non-text defaultPath gives an empty name, and ShowDialog then suggests none.
      std::string name = arguments.is_object() && arguments.contains("defaultPath") &&
                                 arguments["defaultPath"].is_string()
                             ? arguments["defaultPath"].get<std::string>()
                             : "";
      ShowDialog(GTK_FILE_CHOOSER_ACTION_SAVE, false, name, std::move(done));
    });
    bridge_.AddShellCommand("dialog_folder", [this](const json&, auto done) {
      ShowDialog(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, false, "", std::move(done));
    });
  }

  // The toolkit's native (portal-aware) dialog. Answers the chosen path (a list when `multiple`),
  // or null when cancelled; a cancel is never an error.
  void ShowDialog(GtkFileChooserAction action, bool multiple, const std::string& name,
                  std::function<void(CommandReply)> done, const char* filter_name = nullptr,
                  const char* filter_pattern = nullptr) {
    // No toolkit window owns a native dialog, so this reference keeps it alive until the response
    // handler drops it.
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(nullptr, GTK_WINDOW(window_), action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (multiple) gtk_file_chooser_set_select_multiple(chooser, TRUE);
    if (filter_name != nullptr) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, filter_name);
      gtk_file_filter_add_pattern(filter, filter_pattern);
      gtk_file_chooser_add_filter(chooser, filter);
      g_object_unref(filter);
    }
    if (!name.empty()) {
      // Only the part after the last slash or backslash is suggested: "/home/u/a.zip" and "a.zip"
      // both give "a.zip".
      std::string base = name.substr(
          name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1);
      gtk_file_chooser_set_current_name(chooser, base.c_str());
    }
    struct Pending {
      bool multiple;
      std::function<void(CommandReply)> done;
    };
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, int response, gpointer data) {
          auto* pending = static_cast<Pending*>(data);
          // Stays null unless the user accepts, which is how a cancel is answered.
          json result = nullptr;
          if (response == GTK_RESPONSE_ACCEPT) {
            GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(native));
            json paths = json::array();
            for (guint i = 0; i < g_list_model_get_n_items(files); ++i) {
              auto* file = static_cast<GFile*>(g_list_model_get_item(files, i));
              // A choice without a local path, such as some remote files, gives null and is left
              // out.
              if (char* path = g_file_get_path(file)) {
                paths.push_back(path);
                g_free(path);
              }
              g_object_unref(file);
            }
            g_object_unref(files);
            if (pending->multiple) {
              // A list even for one file: ["/a"] here, but "/a" when a single choice was asked
              // for.
              result = paths;
            } else if (!paths.empty()) {
              result = paths[0];
            }
          }
          // done runs before the dialog's reference is dropped, because freeing the dialog also
          // frees pending.
          pending->done(CommandReply::Value(result));
          g_object_unref(native);
        }),
        new Pending{multiple, std::move(done)},
        +[](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
    // Returns at once; the answer arrives later through done on the GTK loop.
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

  const AppConfig& config_;
  const ContentTable& content_;
  // Declared before bridge_, which is constructed from it and destroyed first.
  NativeCommands natives_;
  Bridge bridge_;
  GMainLoop* loop_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  GtkCssProvider* background_css_ = nullptr;
  // Made anew for each shell; Build writes it into the glue script.
  std::string channel_key_ = NewToken();
  // Set by the first finished load and not reset by later ones.
  bool loaded_ = false;
  std::vector<std::function<void()>> on_loaded_;
  ArchiveSaveDialog archive_dialog_{*this};
};

// Must not be called on the GTK thread: it blocks until an answer comes, and the dialog needs that
// thread's loop to run.
std::optional<std::string> ArchiveSaveDialog::AskSavePath(std::string_view default_name) {
  auto answer = std::make_shared<Answer>();
  {
    std::lock_guard lock(mutex_);
    // Checked under the same lock that registers the ask, so either this call sees the close or
    // Close sees the pending ask.
    if (closed_) return std::nullopt;
    pending_ = answer;
  }
  // The name is copied because Close can release the caller before this task runs, and the view
  // may then point at nothing.
  PostToMain([this, answer, name = std::string(default_name)] {
    shell_.ShowArchiveDialog(name, [this, answer](CommandReply reply) {
      // A cancelled dialog answers null rather than a string, which becomes an empty optional.
      Give(answer,
           reply.result.is_string() ? std::optional<std::string>(reply.result) : std::nullopt);
    });
  });
  std::unique_lock lock(mutex_);
  // The condition covers spurious wake-ups and an answer that came before the wait began.
  given_.wait(lock, [&] { return answer->given; });
  pending_.reset();
  return answer->path;
}

void ArchiveSaveDialog::Give(const std::shared_ptr<Answer>& answer,
                             std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  // A dialog may still respond after Close has answered for it; that late response changes
  // nothing.
  if (answer->given) return;
  answer->given = true;
  answer->path = std::move(path);
  given_.notify_all();
}

void ArchiveSaveDialog::Close() {
  std::shared_ptr<Answer> pending;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    pending = pending_;
  }
  // Called after the lock is released, because Give locks the same mutex, which is not recursive.
  if (pending) Give(pending, std::nullopt);
}

}  // namespace

// Returns null and fills error when GTK finds no display; error is written only then and must
// point to a string. Call it on the thread that will run the loop.
std::unique_ptr<WindowShell> CreateGtkWindowShell(const AppConfig& config, WindowServices services,
                                                  std::string* error) {
  if (!gtk_init_check()) {
    *error = "no display could be opened; run `korvalen --serve` instead";
    return nullptr;
  }
  auto shell = std::make_unique<GtkWindowShell>(config, services);
  // Done after construction, when the shell has its final heap address, because Build hands that
  // address to the signal handlers.
  shell->Build();
  return shell;
}

}  // namespace korvalen::host
