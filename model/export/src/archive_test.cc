// The archive stream, read back with Python's zipfile and `unzip -t`.
#include "korvalen/export/archive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "korvalen/export/formats.h"
#include "test_support.h"

namespace korvalen::data_export {
namespace {

using testing::TempDir;

// The odd second and the non-zero milliseconds are useful here: they show which outputs keep the
// full precision and which ones round.
constexpr Instant kWrittenAt{std::chrono::milliseconds(1797399677123)};  // 2026-12-16T05:41:17.123Z

// Writes the archive to `path`, checks it with `unzip -t` and returns what zipfile read.
json WriteAndRead(ArchiveStream& stream, const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  FdSink sink(fd);
  const Status written = WriteArchive(stream, sink);
  ::close(fd);
  EXPECT_TRUE(written.ok()) << written.message();
  // The redirect sends what unzip prints on standard output to standard error.
  const auto tested = testing::Run("unzip -tqq '" + path.string() + "' 1>&2");
  EXPECT_EQ(tested.exit_code, 0) << "unzip -t rejected the archive";
  const auto read = testing::RunPythonReader("read_archive.py", path);
  EXPECT_EQ(read.exit_code, 0) << read.output;
  // After a failed run the output is an error text that json::parse would throw on. The empty
  // object lets the caller continue to its own check for entries.
  return read.exit_code == 0 ? json::parse(read.output) : json::object();
}

// The last option is the piece size. With 1000 bytes, the 3000-byte file passes through the stream
// in several pieces, and its size and hash must still come out right.
TEST(ArchiveTest, HoldsEveryEntryInOrderWithInventoryAndAttributes) {
  const ExportData data = testing::SampleExport();
  TempDir dir;
  auto stream = BuildArchive(data, {kWrittenAt, testing::PatternOpener(), nullptr, 1000});
  const json read = WriteAndRead(*stream, dir.path() / "export.zip");
  ASSERT_TRUE(read.contains("entries"));

  std::vector<std::string> names;
  for (const json& entry : read["entries"]) names.push_back(entry["name"]);
  // korvalen.json has to be last: it lists the size and hash of the entries before it, and a
  // stream cannot go back to fill them in.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "README.txt", "notes/Work_Stuff/Plan.md", "notes/Work_Stuff/Plan (2).md",
                       "notes/Work_Stuff/PLAN (3).md", "notes/Идеи.md", "checklists/Покупки.md",
                       "tasks.csv", "calendar.ics", "contacts.vcf", "places.csv", "places.geojson",
                       "mail/2026-02-03 Привет из отпуска.eml",
                       "mail/Inbox/2026-01-31 Quarterly report.eml", "files/Docs/Report.pdf",
                       "files/Docs/Report (V2).docx", "files/Photo.JPG", "korvalen.json"}));
  for (const json& entry : read["entries"]) {
    SCOPED_TRACE(entry.dump());
    EXPECT_EQ(entry["compress_type"], 0);                     // stored
    // 0x808 is 0x800 for the UTF-8 name plus 0x008 for the data descriptor. Both bits must be set,
    // while other bits are left open. The descriptor lets the checksum follow the data, as it is
    // not known when the header goes out.
    EXPECT_EQ(entry["flag_bits"].get<int>() & 0x808, 0x808);  // data descriptor, UTF-8 name
    // Octal 0100000 marks a regular file and 0664 holds its permissions.
    EXPECT_EQ(entry["mode"], 0100664);
    EXPECT_EQ(entry["create_system"], 3);  // Unix, so the mode is honoured
  }
  // Texts carry the time of writing (DOS time has two-second steps), files their version's time.
  EXPECT_EQ(read["entries"][0]["date_time"], json::array({2026, 12, 16, 5, 41, 16}));
  // Entry 13, counted from the readme as 0, is files/Docs/Report.pdf.
  EXPECT_EQ(read["entries"][13]["date_time"], json::array({2026, 3, 1, 12, 34, 56}));
  EXPECT_EQ(read["entries"][13]["size"], 3000);

  const json& manifest = read["manifest"];
  EXPECT_EQ(manifest["format"], "korvalen-export");
  EXPECT_EQ(manifest["format_version"], 1);
  EXPECT_EQ(manifest["exported_at"], "2026-12-16T05:41:17.123Z");
  EXPECT_EQ(manifest["user_id"], "u1");
  EXPECT_EQ(manifest["relations"], data.relations);
  // The main file cannot hold its own hash, so it leaves itself out: 17 names in the archive give
  // 16 entries here.
  ASSERT_EQ(manifest["entries"].size(), names.size() - 1);
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(manifest["entries"][i]["path"], names[i]);
    // The manifest's values were computed while streaming, the others by the reader from the
    // finished file, so a match means both saw the same bytes.
    EXPECT_EQ(manifest["entries"][i]["size"], read["entries"][i]["size"]);
    EXPECT_EQ(manifest["entries"][i]["sha256"], read["entries"][i]["sha256"]);
  }
}

TEST(ArchiveTest, MainFileDescribesEveryItem) {
  const ExportData data = testing::SampleExport();
  TempDir dir;
  auto stream = BuildArchive(data, {kWrittenAt, testing::PatternOpener(), nullptr});
  const json manifest = WriteAndRead(*stream, dir.path() / "export.zip")["manifest"];
  ASSERT_EQ(manifest["items"].size(), data.items.size());
  // Keyed by id, so the checks below do not depend on the order of the items in the main file.
  std::map<std::string, json> items;
  for (const json& item : manifest["items"]) items[item["id"]] = item;

  EXPECT_EQ(items["n4"]["hidden"], true);
  EXPECT_EQ(items["n4"]["in_trash"], true);
  EXPECT_EQ(items["n1"]["comments"].size(), 2u);
  EXPECT_EQ(items["n2"]["comments"], json::array());
  EXPECT_TRUE(items["n1"]["icon"].is_null());
  EXPECT_EQ(items["e1"]["exceptions"].size(), 3u);
  EXPECT_FALSE(items["e2"].contains("occurrences"));
  EXPECT_EQ(items["k1"]["occurrences"].size(), 1u);
  // The storage path is left out of the exported fields, while the original file name stays.
  EXPECT_FALSE(items["f1"]["fields"].contains("storage_path"));
  EXPECT_EQ(items["f1"]["fields"]["original_filename"], "report.pdf");

  // Versions run from the newest to the oldest. The purged first version is still listed, so the
  // history has no gap, but it is marked deleted and has a null path because the archive holds no
  // bytes for it.
  const json& versions = items["f1"]["versions"];
  ASSERT_EQ(versions.size(), 3u);
  EXPECT_EQ(versions[0]["number"], 3);
  EXPECT_EQ(versions[0]["current"], true);
  EXPECT_EQ(versions[0]["path"], "files/Docs/Report.pdf");
  EXPECT_EQ(versions[1]["current"], false);
  EXPECT_EQ(versions[1]["path"], "files/Docs/Report (V2).docx");
  EXPECT_EQ(versions[2]["deleted"], true);
  EXPECT_TRUE(versions[2]["path"].is_null());
  EXPECT_EQ(items["f2"]["versions"][0]["max_side"], 1920);
}

TEST(ArchiveTest, EmptyAccountGetsReadmeAndMainFileOnly) {
  ExportData data;
  data.user_id = "nobody";
  TempDir dir;
  // With no files to export the opener is never needed, so a null one is accepted here. A null
  // opener fails only once a file's bytes are wanted, as FailedSourceEndsTheStream shows.
  auto stream = BuildArchive(data, {kWrittenAt, nullptr, nullptr});
  const json read = WriteAndRead(*stream, dir.path() / "empty.zip");
  ASSERT_EQ(read["entries"].size(), 2u);
  EXPECT_EQ(read["entries"][0]["name"], "README.txt");
  EXPECT_EQ(read["entries"][1]["name"], "korvalen.json");
  EXPECT_EQ(read["manifest"]["items"], json::array());
  ASSERT_EQ(read["manifest"]["entries"].size(), 1u);
  EXPECT_EQ(read["manifest"]["entries"][0]["path"], "README.txt");
}

TEST(ArchiveTest, ReadmeIsTheFixedText) {
  const std::string readme = ReadmeText(kWrittenAt, 7);
  EXPECT_TRUE(
      readme.starts_with("korvalen — экспорт ваших данных / your data export\n"
                         "Дата / Date: 2026-12-16T05:41:17.123Z\n\n"));
  EXPECT_NE(
      readme.find("\n  files/        файлы по папкам, старые версии с пометкой (V2) / files by "
                  "folder, older versions marked (V2)\n\n"),
      std::string::npos);
  // The item count passed in ends the text, with no line break after it.
  EXPECT_TRUE(readme.ends_with("for personal purposes only.\n\nОбъектов / Items: 7"));
}

// Counts how far the sources were opened and read, to see that nothing runs ahead.
struct Probe {
  // Goes up once per call of the opener, however many reads follow.
  int opened = 0;
  std::vector<ArchiveProgress> progress;
};

TEST(ArchiveTest, ProducesFileBytesOnlyAsTheyArePulled) {
  const ExportData data = testing::SampleExport();
  Probe probe;
  // Both callbacks refer to the probe, which is declared before the stream and so outlives it. The
  // piece size of 512 is smaller than the first file, so that file cannot arrive in a single pull.
  ArchiveOptions options{kWrittenAt,
                         [&](const json& item, const json& variant) {
                           ++probe.opened;
                           return testing::PatternOpener()(item, variant);
                         },
                         [&](const ArchiveProgress& p) { probe.progress.push_back(p); }, 512};
  auto stream = BuildArchive(data, std::move(options));

  std::uint64_t pulled = 0;
  // Pulls the entries that come before the files. The loop ends after the very call during which
  // the first source was opened.
  while (probe.opened == 0) {
    auto piece = stream->Next();
    ASSERT_TRUE(piece.ok());
    ASSERT_FALSE(piece->empty());
    pulled += piece->size();
  }
  // The first file was opened, but none of its bytes produced until asked for.
  ASSERT_EQ(probe.progress.size(), 2u);
  EXPECT_EQ(probe.progress[1].phase, "files");
  auto piece = stream->Next();
  ASSERT_TRUE(piece.ok());
  // The file has 3000 bytes, so most of it is still unread after this piece.
  EXPECT_EQ(piece->size(), 512u) << "one piece of the file at a time";
  EXPECT_EQ(probe.opened, 1);

  for (;;) {
    auto next = stream->Next();
    ASSERT_TRUE(next.ok());
    if (next->empty()) break;
  }
  EXPECT_EQ(probe.opened, 3);
  std::vector<std::tuple<std::string, std::size_t, std::size_t, std::uint64_t>> seen;
  for (const auto& p : probe.progress) seen.emplace_back(p.phase, p.done, p.total, p.bytes);
  // Inside the files phase a report follows each finished file, not each piece, and the byte count
  // is a running sum: 3000, then 3000 + 2000 = 5000, then 5000 + 1500 = 6500.
  EXPECT_EQ(seen, (decltype(seen){{"data", 0, 3, 0},
                                  {"files", 0, 3, 0},
                                  {"files", 1, 3, 3000},
                                  {"files", 2, 3, 5000},
                                  {"files", 3, 3, 6500},
                                  {"done", 3, 3, 6500}}));
  // An empty piece is the end mark, so a caller may ask again and gets the same answer instead of
  // an error or a restart.
  EXPECT_TRUE(stream->Next()->empty()) << "a finished stream stays finished";
}

// The first read reports a full buffer and the second one fails, so the error strikes when part of
// the file has already left the stream.
class FailingReader : public ByteReader {
 public:
  Result<std::size_t> Read(std::span<char> buffer) override {
    // The buffer's contents are left as they are; only the count matters to this test.
    if (calls_++ == 0) return buffer.size();
    return Status("IO_ERROR", "device copy unreadable");
  }

 private:
  int calls_ = 0;
};

TEST(ArchiveTest, FailedSourceEndsTheStream) {
  const ExportData data = testing::SampleExport();
  struct Case {
    std::string name;
    VariantOpener opener;
    std::string want;
  } cases[] = {
      {"download refused",
       [](const json& item, const json& variant) -> Result<std::unique_ptr<ByteReader>> {
         // The newest version is opened before this one, so the refusal comes after one file has
         // already succeeded. The message names the item by its title and the version by its
         // ordinal.
         if (variant["ordinal"] == 2) return DownloadFailure(item, variant, 404);
         return testing::PatternOpener()(item, variant);
       },
       "DOWNLOAD_FAILED:file Report.pdf (V2): HTTP 404"},
      {"read fails midway",
       [](const json&, const json&) -> Result<std::unique_ptr<ByteReader>> {
         return std::unique_ptr<ByteReader>(std::make_unique<FailingReader>());
       },
       "IO_ERROR:device copy unreadable"},
      {"no source", nullptr, "FAILED_PRECONDITION:no source for file bytes"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The opener is moved out of the case, which is why the loop takes the cases by non-const
    // reference.
    auto stream = BuildArchive(data, {kWrittenAt, std::move(c.opener), nullptr});
    // The starting value is a successful empty piece, which looks just like the end of a stream.
    // The loop therefore has to pull once before it tests the condition.
    Result<std::string_view> piece = std::string_view();
    do {
      piece = stream->Next();
    } while (piece.ok() && !piece->empty());
    ASSERT_FALSE(piece.ok()) << "a failed file must not give a complete archive";
    EXPECT_EQ(piece.status().message(), c.want);
    // The failure sticks: another pull repeats the same status and does not skip to the next file.
    EXPECT_EQ(stream->Next().status().message(), c.want);
  }
}

class FullSink : public ByteSink {
 public:
  Status Write(std::string_view) override { return Status("NO_SPACE", "disk full"); }
};

// WriteArchive hands back the sink's own status, code and text included, so the caller can tell a
// full disk from a failed source.
TEST(ArchiveTest, SinkFailureStopsWriting) {
  const ExportData data = testing::SampleExport();
  auto stream = BuildArchive(data, {kWrittenAt, testing::PatternOpener(), nullptr});
  FullSink sink;
  EXPECT_EQ(WriteArchive(*stream, sink).message(), "NO_SPACE:disk full");
}

// A 16-bit counter would wrap to 70000 - 65536 = 4464 entries. Reading the archive back with two
// tools shows that the larger records are present and understood.
TEST(ZipWriterTest, ManyEntriesUseZip64EndRecords) {
  TempDir dir;
  const auto path = dir.path() / "many.zip";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  FdSink sink(fd);
  ZipWriter zip;
  std::string out;
  constexpr int kEntries = 70000;  // past the 65 535 entries a plain end record can count
  for (int i = 0; i < kEntries; ++i) {
    const std::string text = std::to_string(i);
    zip.BeginEntry(out, "e/" + text, kWrittenAt, text.size());
    out += text;
    // AddData is not given the output buffer: the caller appends the bytes itself and passes the
    // same bytes here for the entry's bookkeeping. Both must happen between BeginEntry and
    // EndEntry, or the recorded size and checksum would not match the data.
    ASSERT_TRUE(zip.AddData(text).ok());
    (void)zip.EndEntry(out);
    // Writes the buffer out once it passes 1 MiB, which keeps memory low. The buffer starts again
    // at zero, so entry offsets have to come from the writer's own count and not from the buffer's
    // length.
    if (out.size() > (1 << 20)) {
      ASSERT_TRUE(sink.Write(out).ok());
      out.clear();
    }
  }
  // Appends the closing directory, so it comes after the last entry, and the remaining buffer
  // still has to be written.
  zip.Finish(out);
  ASSERT_TRUE(sink.Write(out).ok());
  ::close(fd);
  EXPECT_EQ(testing::Run("unzip -tqq '" + path.string() + "' 1>&2").exit_code, 0);
  // Reads the last entry by name as well as counting, so an entry beyond the 16-bit range is shown
  // to be reachable.
  const auto count = testing::Run(
      "/usr/bin/python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
      "print(len(z.infolist()), z.read(\"e/69999\").decode())' '" +
      path.string() + "'");
  EXPECT_EQ(count.output, "70000 69999\n");
}

}  // namespace
}  // namespace korvalen::data_export
