/*
 * Exercises the export writer on real files in a folder made anew for each test. The tests cover
 * the normal order of calls, calls out of order, a second begin while a file is open, and failures
 * to open or write. They compare error texts as well as results, because the text tells a closed
 * file from a failed write.
 */
#include "korvalen/host/export_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace korvalen::host {
namespace {

namespace fs = std::filesystem;

// A view without a copy: a temporary string passed in lives until the Chunk call around it has
// returned.
std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ExportWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("korvalen-export-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same folder name may have left.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  ExportWriter writer_;
};

TEST_F(ExportWriterTest, ChunksLandInCallOrderAndEndClosesTheFile) {
  fs::path path = dir_ / "archive.zip";
  ASSERT_TRUE(writer_.Begin(path).ok);
  ASSERT_TRUE(writer_.Chunk(Bytes("PK\x03\x04")).ok);
  // One mebibyte between two short chunks, so the file must hold 4 + 1048576 + 3 bytes in that
  // order.
  ASSERT_TRUE(writer_.Chunk(Bytes(std::string(1 << 20, 'x'))).ok);
  ASSERT_TRUE(writer_.Chunk(Bytes("end")).ok);
  ASSERT_TRUE(writer_.End().ok);
  EXPECT_EQ(ReadFile(path), "PK\x03\x04" + std::string(1 << 20, 'x') + "end");

  // End has dropped the descriptor, so a late chunk is refused instead of reaching the finished
  // file.
  CommandReply after = writer_.Chunk(Bytes("late"));
  EXPECT_EQ(after.error, "файл не открыт");
  EXPECT_TRUE(writer_.End().ok) << "ending twice is not an error";
}

TEST_F(ExportWriterTest, ChunkWithoutBeginFailsAndEndWithoutFileSucceeds) {
  EXPECT_EQ(writer_.Chunk(Bytes("x")).error, "файл не открыт");
  EXPECT_TRUE(writer_.End().ok);
}

TEST_F(ExportWriterTest, BeginTruncatesAnExistingFile) {
  fs::path path = dir_ / "old.zip";
  std::ofstream(path) << "previous contents";
  ASSERT_TRUE(writer_.Begin(path).ok);
  // Checked before End, which shows that Begin itself empties the file.
  EXPECT_EQ(fs::file_size(path), 0u);
  ASSERT_TRUE(writer_.End().ok);
}

TEST_F(ExportWriterTest, SecondBeginReplacesTheOpenFileWhichKeepsItsBytes) {
  ASSERT_TRUE(writer_.Begin(dir_ / "first.zip").ok);
  ASSERT_TRUE(writer_.Chunk(Bytes("one")).ok);
  ASSERT_TRUE(writer_.Begin(dir_ / "second.zip").ok);
  ASSERT_TRUE(writer_.Chunk(Bytes("two")).ok);
  ASSERT_TRUE(writer_.End().ok);
  EXPECT_EQ(ReadFile(dir_ / "first.zip"), "one");
  EXPECT_EQ(ReadFile(dir_ / "second.zip"), "two");
}

TEST_F(ExportWriterTest, BeginInAMissingFolderFailsAndKeepsTheOpenFile) {
  ASSERT_TRUE(writer_.Begin(dir_ / "kept.zip").ok);
  // The open fails before the writer's state is touched, so kept.zip remains the current file.
  CommandReply failed = writer_.Begin(dir_ / "no-such-folder" / "x.zip");
  EXPECT_FALSE(failed.ok);
  EXPECT_TRUE(failed.error.starts_with("файл не создан: ")) << failed.error;
  // A text longer than the prefix shows that the system's reason was appended.
  EXPECT_GT(failed.error.size(), std::string("файл не создан: ").size());
  EXPECT_TRUE(writer_.Chunk(Bytes("still here")).ok);
  ASSERT_TRUE(writer_.End().ok);
  EXPECT_EQ(ReadFile(dir_ / "kept.zip"), "still here");
}

TEST_F(ExportWriterTest, FailedWriteReportsTheReasonAndLeavesTheFileOpen) {
  // /dev/full accepts the open and refuses every write with "No space left on device".
  ASSERT_TRUE(writer_.Begin("/dev/full").ok);
  CommandReply failed = writer_.Chunk(Bytes("data"));
  EXPECT_FALSE(failed.ok);
  EXPECT_TRUE(failed.error.starts_with("не записано: ")) << failed.error;
  // The second chunk meets the write error again rather than "файл не открыт", so the descriptor
  // was kept.
  EXPECT_EQ(writer_.Chunk(Bytes("again")).error.rfind("не записано: ", 0), 0u) << "still open";
  // Syncing this device reports EINVAL, which End does not count as a failure.
  EXPECT_TRUE(writer_.End().ok);
}

}  // namespace
}  // namespace korvalen::host
