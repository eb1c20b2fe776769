// An archive whose file entry passes 4 GiB, streamed to a temporary file and read back: the
// entry needs ZIP64 sizes, the entry after it a ZIP64 offset, the archive ZIP64 end records.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "korvalen/export/archive.h"
#include "test_support.h"

namespace korvalen::data_export {
namespace {

// Streams one file just past 4 GiB and a small one after it, then reads the result with two
// separate tools.
TEST(LargeArchiveTest, EntryPastFourGibibytesReadsBack) {
  // 4 GiB + 1 MiB + 7 = 4'296'015'879 bytes. Cut to 32 bits this would read 1'048'583, so losing
  // the high half shows up in the size checks.
  constexpr std::uint64_t kBig = (std::uint64_t{4} << 30) + (1 << 20) + 7;
  ExportData data;
  data.user_id = "u";
  data.items = json::parse(R"([
    {"id": "big", "type": "file", "title": "disk.img", "fields": {}},
    {"id": "small", "type": "file", "title": "after.txt", "fields": {}}
  ])");
  // `size_bytes` makes the writer begin this entry with ZIP64 sizes; without it AddData would fail
  // at 4 GiB.
  data.variants["big"] = {{{"variant_id", "b"},
                           {"ordinal", 1},
                           {"is_head", true},
                           {"storage_path", "u/big"},
                           {"size_bytes", kBig},
                           {"original_filename", "disk.img"}}};
  data.variants["small"] = {{{"variant_id", "s"},
                             {"ordinal", 1},
                             {"is_head", true},
                             {"storage_path", "u/small"},
                             {"size_bytes", 10},
                             {"original_filename", "after.txt"}}};

  // Entries are stored uncompressed, so the directory needs more than 4 GiB free.
  testing::TempDir dir(testing::RoomiestScratchDir());
  const auto path = dir.path() / "big.zip";
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    FdSink sink(fd);
    auto stream = BuildArchive(data, {Instant(std::chrono::milliseconds(1797399677123)),
                                      testing::PatternOpener(), nullptr, std::size_t{4} << 20});
    // Checked only after the close, because a failed ASSERT leaves the test at once and FdSink
    // does not own the descriptor.
    const Status written = WriteArchive(*stream, sink);
    ::close(fd);
    ASSERT_TRUE(written.ok()) << written.message();
  }
  // zipfile checks every CRC and the test every SHA-256; unzip reads the ZIP64 directory.
  const auto listed = testing::Run("unzip -l '" + path.string() + "'");
  EXPECT_EQ(listed.exit_code, 0);
  EXPECT_NE(listed.output.find(std::to_string(kBig)), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("files/after.txt"), std::string::npos) << listed.output;
  const auto read = testing::RunPythonReader("read_archive.py", path);
  ASSERT_EQ(read.exit_code, 0) << read.output;
  const json result = json::parse(read.output);
  const json& entries = result["entries"];
  // README.txt, the two files and korvalen.json; the tables are left out because the data holds
  // only files.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[1]["name"], "files/disk.img");
  EXPECT_EQ(entries[1]["size"], kBig);
  EXPECT_EQ(entries[2]["name"], "files/after.txt");
  const json& inventory = result["manifest"]["entries"];
  // One fewer than the archive, since the manifest does not list itself. It comes last, so the
  // indexes of the others match those in `entries`.
  ASSERT_EQ(inventory.size(), 3u);
  EXPECT_EQ(inventory[1]["size"], kBig);
  EXPECT_EQ(inventory[1]["sha256"], entries[1]["sha256"]);
  EXPECT_EQ(inventory[2]["sha256"], entries[2]["sha256"]);
}

}  // namespace
}  // namespace korvalen::data_export
