// What the desktop app spends per request: decompressing a file of the content table, and
// writing one 4 MiB export chunk through the bridge's raw-byte path.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "korvalen/host/bridge.h"
#include "korvalen/host/content_table.h"

namespace {

using korvalen::host::ContentTable;

void BM_ServeFromContentTable(benchmark::State& state, const char* path) {
  // Fetched before the loop, so getting the table is not part of the measured time.
  const ContentTable& table = ContentTable::Embedded();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::optional<korvalen::host::ServedFile> file = table.Serve(path);
    bytes += file->body.size();
    benchmark::DoNotOptimize(file);
  }
  // The library expects the total over all iterations, hence the running sum.
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK_CAPTURE(BM_ServeFromContentTable, start_page, "/tasks");
BENCHMARK_CAPTURE(BM_ServeFromContentTable, font, "/fonts/inter-400.otf");

void BM_ExportChunkThroughBridge(benchmark::State& state) {
  namespace fs = std::filesystem;
  using namespace korvalen::host;
  fs::path path = fs::temp_directory_path() / "korvalen-bench-export.bin";
  NativeCommands natives{NativeServices{}};
  // The executor runs each task at once on the calling thread, so work the bridge hands to it
  // finishes inside the timed call.
  Bridge bridge(natives, nullptr, [](std::function<void()> task) { task(); });
  auto respond = [](std::string) {};
  // dump() quotes and escapes the path, so a backslash or quote in it keeps the JSON valid.
  bridge.HandleText(R"({"id":1,"command":"export_begin","arguments":{"path":)" +
                        nlohmann::json(path.string()).dump() + "}}",
                    respond);
  // Big-endian header: 2 in four bytes, between the ids 1 and 3 of the text commands, then 12 in
  // two bytes, the length of "export_chunk".
  std::vector<std::uint8_t> frame = {0, 0, 0, 2, 0, 12};
  for (char c : std::string_view("export_chunk")) frame.push_back(static_cast<std::uint8_t>(c));
  // The payload follows 6 + 12 bytes of header and name, giving 4,194,322 bytes; the throughput
  // below counts only the payload.
  frame.resize(frame.size() + (4u << 20), 0x5a);
  for (auto _ : state) bridge.HandleBinary(frame, respond);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (4 << 20));
  bridge.HandleText(R"({"id":3,"command":"export_end"})", respond);
  // Removed only after export_end.
  fs::remove(path);
}
BENCHMARK(BM_ExportChunkThroughBridge)->Unit(benchmark::kMillisecond);

}  // namespace
