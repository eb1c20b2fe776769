// The real window under a virtual display: it loads the start page from the content table, the
// page's boot script runs under the page's policy, and calls cross the bridge both ways.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "korvalen/host/window_shell.h"

namespace korvalen::host {
namespace {

using nlohmann::json;

// Opens one window, runs one script in the loaded page, then reads one pixel and closes the
// window, which ends Run. The callbacks only store what they receive, and the checks follow after
// Run, because a failing ASSERT inside a callback would leave just that callback. The shell gets
// no services beyond the content table, so the secret and session calls are expected to be
// refused.
TEST(WindowSmokeTest, StartPagePaintsDarkAndCommandsRoundTrip) {
  // The process id keeps test runs going on at the same time from sharing one export file.
  std::filesystem::path export_path = std::filesystem::temp_directory_path() /
                                      ("korvalen-window-export-" + std::to_string(getpid()));
  AppConfig config;
  std::string error;
  std::unique_ptr<WindowShell> shell = CreateGtkWindowShell(
      config, WindowServices{&ContentTable::Embedded(), nullptr, nullptr}, &error);
  ASSERT_NE(shell, nullptr) << error;

  // These stay false if a callback never comes, so a timeout fails the checks below.
  bool script_ok = false, snapshot_ok = false;
  std::string script_result;
  Rgb pixel{0, 0, 0};
  // Each call expected to fail maps success to '' and failure to its message, so a call that
  // wrongly succeeds shows as an empty string. 300 lies just outside the 0 to 255 range of a
  // colour channel. The four chunk bytes are ASCII for "korv", which the exported file must hold
  // at the end.
  const std::string script = R"js(
    const ipc = window.korvalenIpc;
    const refused = await ipc.invoke('secret_get', {name: 'offline.key.ab'}).then(() => '', e => e.message);
    const badArgs = await ipc.invoke('set_window_bg', {r: 300, g: 0, b: 0}).then(() => '', e => e.message);
    await ipc.invoke('set_window_bg', {r: 15, g: 21, b: 28});
    await ipc.invoke('export_begin', {path: exportPath});
    await ipc.invoke('export_chunk', new Uint8Array([107, 111, 114, 118]));
    await ipc.invoke('export_end');
    return {
      kind: typeof ipc.invoke,
      background: getComputedStyle(document.documentElement).backgroundColor,
      bootSize: getComputedStyle(document.documentElement).getPropertyValue('--boot-size').trim(),
      userAgent: navigator.userAgent,
      deviceName: await ipc.invoke('device_name'),
      refused, badArgs,
      engine: await ipc.invoke('session.state').then(() => '', e => e.message),
    };
  )js";
  // Dumping the path as JSON gives a quoted string with its special characters escaped, which
  // JavaScript reads as a literal.
  shell->EvaluateWhenLoaded(
      "const exportPath = " + json(export_path.string()).dump() + ";" + script,
      [&](bool ok, std::string result) {
        script_ok = ok;
        script_result = std::move(result);
        shell->SnapshotPixel(10, 10, [&](bool ok, Rgb colour) {
          snapshot_ok = ok;
          pixel = colour;
          shell->Close();
        });
      });
  // Closes the window after 90 seconds if the script or the snapshot never answers, so that Run
  // returns. The plus sign turns the lambda into the plain function pointer that GLib takes.
  guint guard = g_timeout_add_seconds(
      90,
      +[](gpointer data) {
        static_cast<WindowShell*>(data)->Close();
        return G_SOURCE_REMOVE;
      },
      shell.get());
  shell->Run();
  g_source_remove(guard);

  ASSERT_TRUE(script_ok) << script_result;
  json result = json::parse(script_result);
  EXPECT_EQ(result["kind"], "function");
  EXPECT_EQ(result["bootSize"], "135px") << "the boot script ran under the policy";
  EXPECT_EQ(result["userAgent"], config.user_agent);
  // The extra zeroed byte keeps the name terminated even when it fills HOST_NAME_MAX.
  char host_name[HOST_NAME_MAX + 1] = {};
  gethostname(host_name, HOST_NAME_MAX);
  EXPECT_EQ(result["deviceName"], getenv("COMPUTERNAME") ? getenv("COMPUTERNAME") : host_name);
  EXPECT_EQ(result["refused"], "неизвестная команда: secret_get");
  EXPECT_EQ(result["badArgs"],
            "команда set_window_bg: аргумент r ожидалось целое число от 0 до 255");
  EXPECT_EQ(result["engine"], "UNAVAILABLE:engine");

  // The page follows the system's light or dark preference once the app runs; whichever it
  // chose, the window must show the page's own background.
  ASSERT_TRUE(snapshot_ok);
  // -1 is no colour value, so text that does not parse shows up as a mismatch. "rgb(15, 21, 28)"
  // gives 15, 21 and 28.
  std::array<int, 3> page_background{-1, -1, -1};
  std::sscanf(result["background"].get<std::string>().c_str(), "rgb(%d, %d, %d)",
              &page_background[0], &page_background[1], &page_background[2]);
  EXPECT_EQ((std::array<int, 3>{pixel.r, pixel.g, pixel.b}), page_background);

  std::ifstream exported(export_path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(exported)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "korv") << "raw bytes crossed the window's message handler";
  std::filesystem::remove(export_path);
}

}  // namespace
}  // namespace korvalen::host
