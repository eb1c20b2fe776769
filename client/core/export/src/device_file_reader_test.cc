// Reading a file version's device copy back out of a real vault, chunk by chunk.
#include "korvalen/export/device_file_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "korvalen/platform/random.h"

namespace korvalen::data_export {
namespace {

constexpr char kUser[] = "0a1b2c3d-0000-4000-8000-000000000001";

// Gives each test a new, empty vault with a new key, in a temporary directory named after the
// process id so that parallel processes do not share it.
class DeviceFileReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears what an earlier run with the same process id may have left behind.
    std::filesystem::remove_all(dir_);
    auto key = vault::VaultKey::FromBase64(vault::VaultKey::NewBase64(*random_));
    ASSERT_TRUE(key.ok());
    auto opened = vault::Vault::Open(dir_, kUser, *key, random_);
    ASSERT_TRUE(opened.ok()) << opened.status().message();
    vault_ = std::move(*opened);
  }
  void TearDown() override {
    // The vault is released before its directory is deleted beneath it.
    vault_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Stores `bytes` as a copy of `id` in chunks of `chunk` bytes; `done` marks it complete.
  vault::LocalFileRecord Store(const std::string& id, const std::string& bytes, int64_t chunk,
                               bool done) {
    vault::LocalFileRecord record;
    record.id = id;
    record.itemId = "item";
    record.path = "u/" + id;
    record.size = static_cast<int64_t>(bytes.size());
    record.chunk = chunk;
    // Rounds up: 100 bytes in chunks of 32 give (100 + 31) / 32 = 4, and no bytes give 31 / 32 =
    // 0.
    record.chunks = (record.size + chunk - 1) / chunk;
    record.done = done;
    EXPECT_TRUE(vault_->PutFileRecord(record).ok());
    for (int64_t i = 0; i < record.chunks; ++i) {
      // substr cuts the last part short; for 100 bytes the part at 96 has 4 bytes.
      const std::string part = bytes.substr(i * chunk, chunk);
      EXPECT_TRUE(vault_
                      ->PutChunk(record, static_cast<uint32_t>(i),
                                 {reinterpret_cast<const uint8_t*>(part.data()), part.size()},
                                 i + 1 == record.chunks)
                      .ok());
    }
    return record;
  }

  // Everything the reader gives, read through a small buffer.
  Result<std::string> ReadAll(const std::string& id) {
    auto reader = OpenDeviceCopy(vault_, id);
    if (!reader.ok()) return reader.status();
    std::string out;
    // Seven does not divide 32, so reads end both inside chunks and at their edges.
    char buffer[7];
    for (;;) {
      Result<std::size_t> n = (*reader)->Read(buffer);
      if (!n.ok()) return n.status();
      if (*n == 0) return out;
      out.append(buffer, *n);
    }
  }

  std::filesystem::path dir_ = std::filesystem::temp_directory_path() /
                               ("korvalen-device-reader-" + std::to_string(::getpid()));
  std::shared_ptr<platform::Random> random_ = std::make_shared<platform::SystemRandom>();
  std::shared_ptr<vault::Vault> vault_;
};

// Covers a copy whose last chunk is short, and an empty one with no chunks, where the first read
// already reports the end.
TEST_F(DeviceFileReaderTest, ReadsACompleteCopyAcrossItsChunks) {
  std::string bytes;
  for (int i = 0; i < 100; ++i) bytes += static_cast<char>('a' + i % 26);
  Store("v1", bytes, 32, true);
  Store("empty", "", 32, true);
  EXPECT_EQ(*ReadAll("v1"), bytes);
  EXPECT_EQ(*ReadAll("empty"), "");
}

// The first two ids fail when the copy is opened. "lost" has a finished record, so it opens and
// fails at its first Read.
TEST_F(DeviceFileReaderTest, UnfinishedOrDamagedCopiesAreNotRead) {
  Store("partial", "0123456789", 4, false);
  vault::LocalFileRecord lost = Store("lost", "0123456789", 4, true);
  ASSERT_TRUE(vault_->DropFile(lost).ok());
  // The count Store worked out for ten bytes in chunks of 4: (10 + 3) / 4 = 3.
  lost.chunks = 3;
  ASSERT_TRUE(vault_->PutFileRecord(lost).ok());  // the record without its chunks

  EXPECT_EQ(ReadAll("partial").status().code(), "NOT_ON_DEVICE");
  EXPECT_EQ(ReadAll("unknown").status().code(), "NOT_ON_DEVICE");
  EXPECT_EQ(ReadAll("lost").status().code(), "CHUNK_MISSING");
}

}  // namespace
}  // namespace korvalen::data_export
