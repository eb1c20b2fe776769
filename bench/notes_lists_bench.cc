// Notes and checklists. Sanitising a note of 50 000 UTF-16 units written as the editor writes
// them (target: under 2 ms), and set_list of 1 000 rows on SQLite over loopback, one call after
// another, each flipping one row (target: p99 under 20 ms), with the CPU time of this process per
// call (server and client threads).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "korvalen/model/note_html.h"
#include "korvalen/model/text.h"
#include "korvalen/server/testing/test_server.h"
#include "latency_measures.h"

namespace korvalen {
namespace {

using nlohmann::json;

// Editor-made HTML of exactly `units` UTF-16 units: paragraphs with marks, links, item
// references and list items, Cyrillic and Latin text, topped up with a plain paragraph.
std::string EditorNote(std::size_t units) {
  const std::string block =
      "<p>Встреча с <strong>командой</strong> в <em>пятницу</em>, см. <a target=\"_blank\" "
      "rel=\"noopener noreferrer\" href=\"https://example.org/plan?a=1&amp;b=2\">план</a> и "
      "<a data-item=\"0b7e6c1e-5a4f-4c1a-9e43-1f2a3b4c5d6e\" data-label=\"Отчёт\">Отчёт</a>"
      "</p><ul><li><p>first <code>x &lt; y</code></p></li><li><p>second <s>old</s></p></li></ul>";
  const std::size_t block_units = *model::Utf16Length(block);
  std::string html;
  while (*model::Utf16Length(html) + block_units + 7 <= units) html += block;
  html += "<p>" + std::string(units - *model::Utf16Length(html) - 7, 'x') + "</p>";
  return html;
}

void BM_SanitizeNote50k(benchmark::State& state) {
  const std::string note = EditorNote(model::kMaxNoteBodyLength);
  for (auto _ : state) {
    auto out = model::SanitizeNoteHtml(note);
    if (!out || *out != note) return state.SkipWithError("the note did not pass unchanged");
    benchmark::DoNotOptimize(out);
  }
  state.counters["units"] = static_cast<double>(*model::Utf16Length(note));
}
BENCHMARK(BM_SanitizeNote50k)->Unit(benchmark::kMillisecond);

void BM_SetList1000Rows(benchmark::State& state) {
  server::testing::TestDatabase db("sqlite");
  server::testing::TestServer server(db);
  const auto user = server.SignUpConfirmed("bench@example.com");
  const auto created =
      server.Rpc("create_item", {{"p_type", "list"}, {"p_title", "Groceries"}}, user.access_token);
  if (created.status != 200) return state.SkipWithError("create_item failed");
  const std::string id = created.json().get<std::string>();
  json rows = json::array();
  for (int i = 0; i < 1000; ++i) {
    rows.push_back({{"id", "r" + std::to_string(i)},
                    {"text", "Купить продукты к ужину, пункт " + std::to_string(i)},
                    {"done", i % 3 == 0},
                    {"priority", 1 + i % 3}});
  }
  int64_t version = 1;
  std::vector<double> ms, cpu_ms;
  for (auto _ : state) {
    rows[ms.size() % 1000]["done"] = !rows[ms.size() % 1000]["done"].get<bool>();
    const json args = {
        {"p_id", id}, {"p_expected_version", version}, {"p_rows", rows}, {"p_title", nullptr}};
    const double cpu0 = bench::ProcessCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = server.Rpc("set_list", args, user.access_token);
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    cpu_ms.push_back(bench::ProcessCpuMs() - cpu0);
    if (r.status != 200) return state.SkipWithError("set_list failed");
    version = r.json().get<int64_t>();
  }
  state.counters["p50_ms"] = bench::Percentile(ms, 50);
  state.counters["p99_ms"] = bench::Percentile(ms, 99);
  state.counters["cpu_p50_ms"] = bench::Percentile(cpu_ms, 50);
  state.counters["cpu_p99_ms"] = bench::Percentile(cpu_ms, 99);
}
BENCHMARK(BM_SetList1000Rows)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvalen
