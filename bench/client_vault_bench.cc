// Vault throughput for 4 MiB file chunks and a 10 000-row "core" blob, each reported beside
// raw AES-256-GCM over the same bytes in the same run (counter "vs_raw_gcm"; the aim is at
// least 0.6). Blob values are JSON, so the blob benchmarks also report the ratio to JSON text
// conversion plus raw GCM ("vs_json_gcm"), the floor for any store of JSON values. Writes are
// durable (fsync per transaction). The vault lives in a temporary folder.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "korvalen/platform/memory_secret_store.h"
#include "korvalen/vault/vault.h"

namespace korvalen::vault {
namespace {

using Clock = std::chrono::steady_clock;
constexpr char kUser[] = "0b5c7d1e-2f3a-4b5c-8d9e-0f1a2b3c4d5e";

// Raw AES-256-GCM seal of `bytes` (what the vault must do at the least), in bytes per second.
double RawGcmBytesPerSecond(const std::vector<uint8_t>& bytes) {
  uint8_t key[32] = {1};
  uint8_t iv[12] = {2};
  // GCM ciphertext is as long as its input, so the extra 16 bytes hold the tag, written at offset
  // bytes.size().
  std::vector<uint8_t> out(bytes.size() + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  size_t done = 0;
  const auto start = Clock::now();
  // The clock is checked between whole passes, so the last one runs past 300 ms; the rate
  // therefore divides by the time measured after the loop, not by 300 ms.
  while (Clock::now() - start < std::chrono::milliseconds(300)) {
    int n = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, iv);
    EVP_EncryptUpdate(ctx, out.data(), &n, bytes.data(), static_cast<int>(bytes.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &n);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + bytes.size());
    benchmark::DoNotOptimize(out.data());
    done += bytes.size();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EVP_CIPHER_CTX_free(ctx);
  return static_cast<double>(done) / seconds;
}

class VaultFixture {
 public:
  // The process id keeps parallel runs of the program apart, but fixtures within one process share
  // the folder, so only one may live at a time: a second would delete the first one's files.
  VaultFixture()
      : dir_(std::filesystem::temp_directory_path() /
             ("korvalen-vault-bench-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(dir_);
    auto random = std::make_shared<platform::SystemRandom>();
    Result<VaultKey> key = LoadVaultKey(secrets_, *random, kUser);
    vault_ = Vault::Open(dir_, kUser, *key, random).value();
  }
  ~VaultFixture() {
    // Members are destroyed only after this body, so the vault is closed by hand first; otherwise
    // the folder would be removed under an open vault.
    vault_.reset();
    std::filesystem::remove_all(dir_);
  }
  Vault& vault() { return *vault_; }

 private:
  std::filesystem::path dir_;
  platform::MemorySecretStore secrets_;
  std::unique_ptr<Vault> vault_;
};

// Times the loop by hand so the ratio to raw GCM compares like with like.
template <typename Body>
double RunThroughput(benchmark::State& state, size_t bytes_per_op, double raw_bytes_per_second,
                     Body body) {
  size_t ops = 0;
  // Callers work out the raw rate as an argument, before this clock starts, so that measurement
  // stays outside the timed span.
  const auto start = Clock::now();
  for (auto _ : state) {
    body();
    ++ops;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // 100 operations of 4 MiB in 0.5 s give 800 MiB/s; against a raw rate of 1000 MiB/s vs_raw_gcm
  // is 0.8. The rate is returned so the blob benchmarks can also divide it by their JSON floor.
  const double rate = static_cast<double>(ops * bytes_per_op) / seconds;
  state.SetBytesProcessed(static_cast<int64_t>(ops * bytes_per_op));
  state.counters["raw_gcm_MiBps"] = raw_bytes_per_second / (1024 * 1024);
  state.counters["vs_raw_gcm"] = rate / raw_bytes_per_second;
  return rate;
}

// Bytes per second of `convert` (JSON text conversion of the blob) followed by raw GCM.
template <typename Convert>
double JsonGcmBytesPerSecond(size_t bytes, double raw_bytes_per_second, Convert convert) {
  size_t ops = 0;
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::milliseconds(300)) {
    convert();
    ++ops;
  }
  const double json_seconds =
      std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(ops);
  // The two steps run one after the other, so their times add, not their rates: 2 MiB with 10 ms
  // of JSON work and a raw rate of 1000 MiB/s takes 10 + 2 ms, about 167 MiB/s.
  return static_cast<double>(bytes) /
         (json_seconds + static_cast<double>(bytes) / raw_bytes_per_second);
}

LocalFileRecord ChunkRecord() {
  LocalFileRecord record;
  record.id = "bench-variant";
  record.itemId = "bench-item";
  record.path = "bench/path";
  // Room for chunk indexes 0 to 63, the range the write benchmark cycles through; keep the two in
  // step.
  record.size = 64 * kChunkBytes;
  record.salt = {1, 2, 3, 4, 5, 6, 7, 8};
  return record;
}

void BM_VaultChunkWrite(benchmark::State& state) {
  VaultFixture fixture;
  const std::vector<uint8_t> chunk(kChunkBytes, 0x5a);
  const LocalFileRecord record = ChunkRecord();
  uint32_t index = 0;
  RunThroughput(state, chunk.size(), RawGcmBytesPerSecond(chunk), [&] {
    // Index 64 wraps to 0, so a long run goes over the same 64 chunk numbers again instead of
    // running past the record's size.
    if (!fixture.vault().PutChunk(record, index++ % 64, chunk, false).ok())
      state.SkipWithError("put");
  });
}

void BM_VaultChunkRead(benchmark::State& state) {
  VaultFixture fixture;
  const std::vector<uint8_t> chunk(kChunkBytes, 0x5a);
  const LocalFileRecord record = ChunkRecord();
  // Reads cycle over these 8 indexes, so each asks for a chunk put here before timing began.
  for (uint32_t i = 0; i < 8; ++i) (void)fixture.vault().PutChunk(record, i, chunk, false);
  uint32_t index = 0;
  RunThroughput(state, chunk.size(), RawGcmBytesPerSecond(chunk), [&] {
    Result<std::vector<uint8_t>> bytes = fixture.vault().GetChunk(record, index++ % 8, false);
    if (!bytes.ok()) state.SkipWithError("get");
    benchmark::DoNotOptimize(bytes);
  });
}

nlohmann::json CoreRows() {
  nlohmann::json rows = nlohmann::json::array();
  for (int i = 0; i < 10'000; ++i) {
    // Adding i to a 12-digit base keeps the last group at 12 digits, from 100000000000 to
    // 100000009999, so the ids are distinct and equally long.
    rows.push_back({{"id", "0b5c7d1e-2f3a-4b5c-8d9e-" + std::to_string(100000000000 + i)},
                    {"type", "task"},
                    {"title", "Task number " + std::to_string(i)},
                    {"version", i % 17},
                    {"created_at", "2026-12-16T05:41:17.123Z"},
                    {"due_at", nullptr},
                    {"my_level", 4}});
  }
  return rows;
}

void BM_VaultCoreBlobWrite(benchmark::State& state) {
  VaultFixture fixture;
  const nlohmann::json blobs = {{"core", CoreRows()}};
  // The length of this text is the byte count behind each rate here, so the vault, raw GCM and
  // JSON figures refer to the same amount of data.
  const std::string text = blobs["core"].dump();
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  const double raw = RawGcmBytesPerSecond(bytes);
  const double floor = JsonGcmBytesPerSecond(
      bytes.size(), raw, [&] { benchmark::DoNotOptimize(blobs["core"].dump()); });
  const double rate = RunThroughput(state, bytes.size(), raw, [&] {
    if (!fixture.vault().PutBlobs(blobs).ok()) state.SkipWithError("put");
  });
  state.counters["vs_json_gcm"] = rate / floor;
}

void BM_VaultCoreBlobRead(benchmark::State& state) {
  VaultFixture fixture;
  const nlohmann::json core = CoreRows();
  (void)fixture.vault().PutBlobs({{"core", core}});
  const std::string text = core.dump();
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  const double raw = RawGcmBytesPerSecond(bytes);
  // A read turns text back into values, so the floor here times parsing, where the write benchmark
  // times dump().
  const double floor = JsonGcmBytesPerSecond(
      bytes.size(), raw, [&] { benchmark::DoNotOptimize(nlohmann::json::parse(text)); });
  const double rate = RunThroughput(state, bytes.size(), raw, [&] {
    auto value = fixture.vault().GetBlob("core");
    if (!value.ok()) state.SkipWithError("get");
    benchmark::DoNotOptimize(value);
  });
  state.counters["vs_json_gcm"] = rate / floor;
}

// Wall time sets the iteration count and the reported rate; CPU time would leave out the waits for
// fsync.
BENCHMARK(BM_VaultChunkWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VaultChunkRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VaultCoreBlobWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VaultCoreBlobRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace korvalen::vault
