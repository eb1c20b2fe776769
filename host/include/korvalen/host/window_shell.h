// The native window that carries the page: one window with one web view, the content table served
// under the app's own scheme, the bridge on the web view's script message handler, the link
// opener and the file dialogs. GTK 4 + WebKitGTK today; another platform adds its own shell.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "korvalen/export/archive_delivery.h"
#include "korvalen/host/app_config.h"
#include "korvalen/host/content_table.h"
#include "korvalen/host/engine_link.h"
#include "korvalen/host/native_commands.h"

namespace korvalen::host {

class WindowShell {
 public:
  virtual ~WindowShell() = default;

  // Runs the event loop until the window is closed; returns the process exit status.
  // REQUIRES: the thread that created the shell.
  virtual int Run() = 0;
  // Closes the window, which ends Run().
  virtual void Close() = 0;
  // Paints the native window's background (set_window_bg); the web view keeps its own colour.
  virtual void SetBackground(Rgb colour) = 0;

  // The save dialog of the export archive over this window. Its asks may come from any thread
  // but the shell's, which they wait for; once Run() has returned they answer as cancelled.
  virtual data_export::SaveDialog& archive_dialog() = 0;
  // The writer behind export_begin / export_chunk / export_end.
  virtual ExportWriter& export_writer() = 0;

  // Diagnostics for tests, on the shell's thread: runs a script in the page once it has loaded
  // and answers its (awaited) JSON-serialisable result or the exception text; and reads the
  // colour of one pixel of the web view's rendering.
  virtual void EvaluateWhenLoaded(std::string script,
                                  std::function<void(bool ok, std::string result)> done) = 0;
  virtual void SnapshotPixel(int x, int y, std::function<void(bool ok, Rgb colour)> done) = 0;
};

struct WindowServices {
  const ContentTable* content = nullptr;
  platform::SecretStore* secrets = nullptr;
  EngineLink* engine = nullptr;  // may be null
};

// Creates the GTK window. Returns null with `error` set when no display can be opened.
std::unique_ptr<WindowShell> CreateGtkWindowShell(const AppConfig& config, WindowServices services,
                                                  std::string* error);

}  // namespace korvalen::host
