// Delivery of a real archive through the host's export writer into a temporary folder, read back
// with `unzip -t` and Python's zipfile.
#include "korvalen/export/archive_delivery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "korvalen/host/export_destination.h"
#include "test_support.h"

namespace korvalen::data_export {
namespace {

using testing::TempDir;

// A fixed moment, so the file name offered by the dialog is known in advance: its UTC day gives
// "korvalen-export-2026-12-16.zip".
const model::Instant kNow = *model::ParseInstant("2026-12-16T23:41:17.123Z");
// 9,449,529 bytes: more than two pieces of 4 MiB (8,388,608), with an uneven rest for a last,
// smaller piece.
constexpr std::uint64_t kBigFile = 9 * 1024 * 1024 + 12345;

// A dialog that answers with a fixed path, or cancels when it has none.
class AnsweringDialog : public SaveDialog {
 public:
  explicit AnsweringDialog(std::optional<std::string> path) : path_(std::move(path)) {}
  std::optional<std::string> AskSavePath(std::string_view default_name) override {
    // Kept even when the answer is a cancel, so a test can see which name was offered.
    asked_name = std::string(default_name);
    return path_;
  }
  std::string asked_name;

 private:
  std::optional<std::string> path_;
};

// The real writer, with a log of the calls it received.
class LoggedTarget : public ExportTarget {
 public:
  Status Begin(const std::string& path) override {
    // Logged before the real call, so a Begin that fails still shows up in the log.
    log.push_back("begin");
    return real_.Begin(path);
  }
  Status Chunk(std::span<const std::uint8_t> bytes) override {
    // Chunks are recorded by size and kept out of `log`, so comparing the log does not depend on
    // the number of pieces.
    chunk_sizes.push_back(bytes.size());
    return real_.Chunk(bytes);
  }
  Status End() override {
    log.push_back("end");
    return real_.End();
  }
  // True when the writer holds no open file any more.
  bool Closed() { return writer_.Chunk({}).error == "файл не открыт"; }

  std::vector<std::string> log;
  std::vector<std::size_t> chunk_sizes;

 private:
  host::ExportWriter writer_;
  // Takes `writer_`, which therefore has to be declared first. Closed() asks that same writer
  // directly, past the log.
  host::WriterExportTarget real_{writer_};
};

// The sample account with its current report version grown past two delivery pieces.
ExportData DataWithBigFile() {
  ExportData data = testing::SampleExport();
  // The size also serves as the mark by which the tests below pick out this variant, so no other
  // one may have it.
  data.variants["f1"][0]["size_bytes"] = kBigFile;
  return data;
}

// Serves every variant's pattern bytes, except that the big one fails after `fail_after` bytes
// as a download answering 502 would.
class FailingReader : public ByteReader {
 public:
  FailingReader(std::unique_ptr<ByteReader> inner, std::uint64_t fail_after, Status failure)
      : inner_(std::move(inner)), left_(fail_after), failure_(std::move(failure)) {}
  Result<std::size_t> Read(std::span<char> buffer) override {
    // Checked before reading, so the failure comes on the call after the last permitted byte, and
    // on each call from then on.
    if (left_ == 0) return failure_;
    // The buffer is clipped to what is left, so the bytes handed out stop exactly at the limit
    // even when it falls inside a buffer.
    auto read = inner_->Read(buffer.first(std::min<std::uint64_t>(buffer.size(), left_)));
    // Subtracts what was really read, which may be less than was asked for.
    if (read.ok()) left_ -= read.value();
    return read;
  }

 private:
  std::unique_ptr<ByteReader> inner_;
  std::uint64_t left_;
  Status failure_;
};

// The second case is the telling one: 23:30 at two hours behind UTC is 01:30 UTC on the next day,
// so the name says the 17th.
TEST(ArchiveDeliveryTest, NamesTheArchiveByTheUtcDay) {
  const struct {
    const char* now;
    const char* name;
  } kCases[] = {
      {"2026-12-16T23:59:59.999Z", "korvalen-export-2026-12-16.zip"},
      {"2026-12-16T23:30:00.000-02:00", "korvalen-export-2026-12-17.zip"},
      {"2027-01-01T00:00:00.000Z", "korvalen-export-2027-01-01.zip"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.now);
    EXPECT_EQ(ArchiveFileName(*model::ParseInstant(c.now)), c.name);
  }
}

TEST(ArchiveDeliveryTest, WritesAReadableArchiveInPiecesOfAtLeastFourMebibytes) {
  const ExportData data = DataWithBigFile();
  TempDir dir;
  const auto path = dir.path() / "chosen.zip";
  AnsweringDialog dialog(path.string());
  LoggedTarget target;
  auto stream = BuildArchive(data, {kNow, testing::PatternOpener(), nullptr, 1 << 20});

  const Result<bool> delivered = DeliverArchive(*stream, dialog, target, kNow);
  ASSERT_TRUE(delivered.ok()) << delivered.status().message();
  // True means the archive was written; a cancelled dialog gives false, which is not an error
  // either.
  EXPECT_TRUE(delivered.value());
  EXPECT_EQ(dialog.asked_name, "korvalen-export-2026-12-16.zip");
  EXPECT_EQ(target.log, (std::vector<std::string>{"begin", "end"}));
  EXPECT_TRUE(target.Closed());

  // Fewer than three pieces would mean the big file was gathered into larger blocks than expected.
  ASSERT_GE(target.chunk_sizes.size(), 3u);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < target.chunk_sizes.size(); ++i) {
    SCOPED_TRACE(i);
    // Only the last piece may fall below the minimum, and even that one must not be empty.
    if (i + 1 < target.chunk_sizes.size()) {
      EXPECT_GE(target.chunk_sizes[i], kDeliveryPieceBytes);
    }
    EXPECT_GT(target.chunk_sizes[i], 0u);
    total += target.chunk_sizes[i];
  }
  // The pieces add up to the file on disk, so none was lost or written twice.
  EXPECT_EQ(total, std::filesystem::file_size(path));

  // Two independent readers: unzip tests the stored checksums, and the Python script lists the
  // entries.
  EXPECT_EQ(testing::Run("unzip -tqq '" + path.string() + "' 1>&2").exit_code, 0);
  const auto read = testing::RunPythonReader("read_archive.py", path);
  ASSERT_EQ(read.exit_code, 0) << read.output;
  const json archive = json::parse(read.output);
  // Without this flag the loop would pass silently if the report were missing from the archive.
  bool found_big = false;
  for (const json& entry : archive["entries"]) {
    if (entry["name"] == "files/Docs/Report.pdf") found_big = entry["size"] == kBigFile;
  }
  EXPECT_TRUE(found_big);
  // The account's JSON has to be the last entry, after the files.
  EXPECT_EQ(archive["entries"].back()["name"], "korvalen.json");
}

TEST(ArchiveDeliveryTest, CancellingTheDialogWritesNothingAndNeverPullsTheStream) {
  const ExportData data = DataWithBigFile();
  TempDir dir;
  AnsweringDialog dialog(std::nullopt);
  LoggedTarget target;
  int progress_reports = 0;
  // Counts opened variants. The stream is built before the dialog is asked, so zero also shows
  // that BuildArchive opens nothing by itself.
  int opened = 0;
  ArchiveOptions options{kNow, nullptr, [&](const ArchiveProgress&) { ++progress_reports; }};
  options.open_variant = [&](const json& item, const json& variant) {
    ++opened;
    return testing::PatternOpener()(item, variant);
  };
  auto stream = BuildArchive(data, std::move(options));

  const Result<bool> delivered = DeliverArchive(*stream, dialog, target, kNow);
  ASSERT_TRUE(delivered.ok());
  EXPECT_FALSE(delivered.value());
  EXPECT_TRUE(target.log.empty());
  EXPECT_EQ(progress_reports, 0);
  EXPECT_EQ(opened, 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ArchiveDeliveryTest, AFailedDownloadMidStreamStillClosesTheWriter) {
  const ExportData data = DataWithBigFile();
  TempDir dir;
  const auto path = dir.path() / "partial.zip";
  AnsweringDialog dialog(path.string());
  LoggedTarget target;
  const VariantOpener opener = [](const json& item,
                                  const json& variant) -> Result<std::unique_ptr<ByteReader>> {
    auto inner = testing::PatternOpener()(item, variant);
    // Passes on other variants, and any failure to open, untouched; only the big file gets the
    // failing reader.
    if (!inner.ok() || SizeBytes(variant) != kBigFile) return inner;
    // 6 MiB lies past the first 4 MiB piece but short of a second, which is why exactly one chunk
    // is expected below.
    return std::unique_ptr<ByteReader>(std::make_unique<FailingReader>(
        std::move(inner).value(), 6 * 1024 * 1024, DownloadFailure(item, variant, 502)));
  };
  auto stream = BuildArchive(data, {kNow, opener, nullptr, 1 << 20});

  const Result<bool> delivered = DeliverArchive(*stream, dialog, target, kNow);
  ASSERT_FALSE(delivered.ok());
  EXPECT_EQ(delivered.status().code(), "DOWNLOAD_FAILED");
  // "end" must follow even though the stream failed, or the file would stay open.
  EXPECT_EQ(target.log, (std::vector<std::string>{"begin", "end"}));
  EXPECT_TRUE(target.Closed());
  // What was written before the failure stays on disk.
  ASSERT_EQ(target.chunk_sizes.size(), 1u);
  // Bytes read after the first piece, before the failure, do not reach the file.
  EXPECT_EQ(std::filesystem::file_size(path), target.chunk_sizes[0]);
}

// A writer that opened must be ended even if its first write fails; one whose Begin failed gets no
// End, so its log stops at "begin".
TEST(ArchiveDeliveryTest, WriterFailuresAreReportedAndAnOpenedWriterIsClosed) {
  const struct {
    const char* name;
    std::string path;
    const char* error_prefix;
    std::vector<std::string> log;
  } kCases[] = {
      // A full disk: the file opens, the first piece cannot be written.
      {"full disk", "/dev/full", "EXPORT_WRITE:не записано: ", {"begin", "end"}},
      {"missing folder", "/nonexistent-korvalen/x.zip", "EXPORT_WRITE:файл не создан: ", {"begin"}},
  };
  const ExportData data = DataWithBigFile();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    AnsweringDialog dialog(c.path);
    LoggedTarget target;
    auto stream = BuildArchive(data, {kNow, testing::PatternOpener(), nullptr, 1 << 20});
    const Result<bool> delivered = DeliverArchive(*stream, dialog, target, kNow);
    ASSERT_FALSE(delivered.ok());
    // rfind from position 0 tests for a prefix; the text after it is left unchecked but is printed
    // on failure.
    EXPECT_EQ(delivered.status().message().rfind(c.error_prefix, 0), 0u)
        << delivered.status().message();
    EXPECT_EQ(target.log, c.log);
    EXPECT_TRUE(target.Closed());
  }
}

}  // namespace
}  // namespace korvalen::data_export
