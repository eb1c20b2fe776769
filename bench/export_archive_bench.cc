// Writing the export archive of a large account to disk: 10 000 items and 2 GiB of file bytes,
// against plain sequential writing of the same number of bytes to the same disk in the same run.
// Reports throughput, the ratio of the two, and the resident memory the archive needs beyond the
// collected data.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "korvalen/export/archive.h"

namespace korvalen::data_export {
namespace {

constexpr std::size_t kItems = 10000;
constexpr std::size_t kFiles = 512;
constexpr std::uint64_t kFileSize = std::uint64_t{4} << 20;  // 512 x 4 MiB = 2 GiB
// Also the size of the random block and the gathering threshold. It has to stay a multiple of 8
// for the fill loop in RandomBlock and divide the 2 GiB total, or the raw benchmark writes more
// than it counts.
constexpr std::size_t kPiece = std::size_t{4} << 20;         // what the desktop writer takes

// Carries the result of the raw benchmark to the archive benchmark; 0 means the raw one has not
// run, and the share is then left out.
double raw_bytes_per_second = 0;

// Bytes of random data, shared by every source so generating them costs nothing per run.
const std::string& RandomBlock() {
  static const std::string block = [] {
    std::string bytes(kPiece, '\0');
    std::mt19937_64 random(42);
    for (std::size_t i = 0; i < bytes.size(); i += 8) {
      const std::uint64_t value = random();
      std::memcpy(bytes.data() + i, &value, 8);
    }
    return bytes;
  }();
  return block;
}

// A file version held by the device copy: read in pieces, as from a cached file.
class BlockReader : public ByteReader {
 public:
  explicit BlockReader(std::uint64_t size) : left_(size) {}
  Result<std::size_t> Read(std::span<char> buffer) override {
    // Each read starts again at the head of the block and is capped by what is left: with a 1 MiB
    // buffer a 4 MiB file gives four full reads, then 0 for the end.
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>({buffer.size(), left_, RandomBlock().size()}));
    std::memcpy(buffer.data(), RandomBlock().data(), n);
    left_ -= n;
    return n;
  }

 private:
  std::uint64_t left_;
};

ExportData LargeAccount() {
  static constexpr const char* kTypes[] = {"note",  "task", "event", "contact",
                                           "place", "mail", "list"};
  ExportData data;
  data.user_id = "bench";
  for (std::size_t i = 0; i < kItems; ++i) {
    const std::string id = "item-" + std::to_string(i);
    const bool file = i < kFiles;
    // Items 0 to 511 are files; the rest cycle through the seven types, so item 512 is a "task"
    // (512 % 7 = 1).
    const std::string type = file ? "file" : kTypes[i % std::size(kTypes)];
    json fields = {{"body", "<p>Paragraph " + id + " with <strong>some</strong> text.</p>"},
                   {"status", "todo"},
                   {"starts_at", "2026-03-02T08:00:00.000Z"},
                   {"rrule", "FREQ=WEEKLY"},
                   {"timezone", "Europe/Berlin"},
                   {"emails", {"a@example.org"}},
                   {"lat", 55.75},
                   {"lng", 37.61},
                   {"rows", {{{"id", "r0001"}, {"text", "row"}, {"done", false}}}}};
    // Titles repeat every 2000 items, so each occurs five times and the export meets equal titles.
    data.items.push_back({{"id", id},
                          {"type", type},
                          {"title", "Title " + std::to_string(i % 2000)},
                          {"created_at", "2026-01-01T00:00:00.000Z"},
                          {"fields", std::move(fields)}});
    if (file) {
      // Only the size is recorded, no content: the opener in BM_ExportArchive makes a reader of
      // that length, so the 2 GiB are not held in memory as part of the account.
      data.variants[id] = {{{"variant_id", id + "-v"},
                            {"ordinal", 1},
                            {"is_head", true},
                            {"storage_path", "bench/" + id},
                            {"size_bytes", kFileSize},
                            {"original_filename", "data.bin"},
                            {"created_at", "2026-01-01T00:00:00.000Z"}}};
    }
  }
  return data;
}

// Resident memory in bytes, from /proc/self/statm.
std::uint64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0, resident = 0;
  statm >> pages >> resident;
  // statm counts pages, the second number being the resident ones: 25 600 pages of 4096 bytes are
  // 100 MiB. If the file can't be read, the result is 0.
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

std::filesystem::path OutputPath(std::string_view name) {
  return std::filesystem::temp_directory_path() / ("korvalen-bench-" + std::string(name));
}

// Gathers pieces into writes of at least 4 MiB, as the desktop's export writer receives them.
class GatheringSink : public ByteSink {
 public:
  explicit GatheringSink(int fd) : file_(fd) {}
  Status Write(std::string_view bytes) override {
    pending_.append(bytes);
    // The check comes after the append, so a write can exceed 4 MiB: 3 MiB pending plus a 2 MiB
    // piece goes out as 5 MiB. A smaller rest stays in pending_ until the caller flushes, which
    // must happen before the descriptor is closed.
    return pending_.size() >= kPiece ? Flush() : Status::Ok();
  }
  Status Flush() {
    Status written = file_.Write(pending_);
    pending_.clear();
    return written;
  }

 private:
  FdSink file_;
  std::string pending_;
};

void BM_RawSequentialWrite(benchmark::State& state) {
  const auto path = OutputPath("raw");
  const std::uint64_t total = kFiles * kFileSize;
  double seconds = 0;
  for (auto _ : state) {
    // The span runs from open to close with fdatasync inside it, so the time to get data out of
    // the page cache is counted. The archive benchmark ends its span the same way.
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    FdSink sink(fd);
    for (std::uint64_t written = 0; written < total; written += kPiece) {
      if (!sink.Write(RandomBlock()).ok()) state.SkipWithError("write failed");
    }
    ::fdatasync(fd);
    ::close(fd);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
  raw_bytes_per_second = static_cast<double>(state.iterations() * total) / seconds;
}

void BM_ExportArchive(benchmark::State& state) {
  // Built before the loop, so its cost is in neither the time nor the memory figure, whose
  // baseline is taken with the data already resident.
  const ExportData data = LargeAccount();
  const auto path = OutputPath("archive.zip");
  std::uint64_t archive_bytes = 0;
  std::uint64_t peak_extra = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t baseline = ResidentBytes();
    ArchiveOptions options{
        Instant(std::chrono::milliseconds(1797399677123)),
        [](const json&, const json& variant) -> Result<std::unique_ptr<ByteReader>> {
          return std::unique_ptr<ByteReader>(std::make_unique<BlockReader>(SizeBytes(variant)));
        },
        nullptr, std::size_t{1} << 20};
    auto stream = BuildArchive(data, std::move(options));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    GatheringSink sink(fd);
    std::size_t pieces = 0;
    for (;;) {
      auto piece = stream->Next();
      if (!piece.ok()) {
        state.SkipWithError(piece.status().message().c_str());
        break;
      }
      // An empty piece marks the normal end of the stream.
      if (piece->empty()) break;
      archive_bytes += piece->size();
      if (!sink.Write(*piece).ok()) state.SkipWithError("write failed");
      // Reading /proc is itself timed, so memory is sampled only at pieces 16, 32 and so on; a
      // short spike between two samples goes unseen.
      if (++pieces % 16 == 0) peak_extra = std::max(peak_extra, ResidentBytes() - baseline);
    }
    (void)sink.Flush();
    peak_extra = std::max(peak_extra, ResidentBytes() - baseline);
    ::fdatasync(fd);
    ::close(fd);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(static_cast<std::int64_t>(archive_bytes));
  // Share of the raw sequential write speed measured just before (target: at least 0.7).
  if (raw_bytes_per_second > 0) {
    // 2 GiB in 2 s against a raw 1.25 GiB/s gives 0.8.
    state.counters["share_of_raw_speed"] =
        static_cast<double>(archive_bytes) / seconds / raw_bytes_per_second;
  }
  state.counters["resident_extra_MiB"] = static_cast<double>(peak_extra) / (1 << 20);
}

}  // namespace
}  // namespace korvalen::data_export

// Benchmarks run in the order they are registered, so the raw one has to stay first for the share
// to be reported.
BENCHMARK(korvalen::data_export::BM_RawSequentialWrite)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(korvalen::data_export::BM_ExportArchive)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
