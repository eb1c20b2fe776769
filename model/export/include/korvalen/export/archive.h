// The "download my data" archive: a ZIP of everything the user owns, produced as a pull stream
// so that entries are generated only as fast as the consumer takes them. Memory holds about one
// piece of one file version at a time, plus the collected data and the central directory.
//
// Entry order: README.txt, notes/, checklists/, tasks.csv, calendar.ics, contacts.vcf,
// places.csv, places.geojson, mail/, files/ (every exported variant in item order), and
// korvalen.json last with the inventory and SHA-256 of every earlier entry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "korvalen/export/byte_stream.h"
#include "korvalen/export/export_data.h"
#include "korvalen/export/zip_writer.h"

namespace korvalen::data_export {

struct ArchiveProgress {
  std::string_view phase;   // "data", "files" or "done"
  std::size_t done = 0;     // file variants written
  std::size_t total = 0;    // file variants to write
  std::uint64_t bytes = 0;  // bytes of file variants written
};

struct ArchiveOptions {
  Instant written_at;          // the time of writing (README, korvalen.json, entry times)
  VariantOpener open_variant;  // required when the export holds file variants
  std::function<void(const ArchiveProgress&)> on_progress;  // optional
  std::size_t piece_size = 1 << 20;  // bytes read from a file version at a time
};

class ArchiveStream {
 public:
  virtual ~ArchiveStream() = default;
  // The next piece of the archive, valid until the next call; an empty piece once the archive
  // is complete. A failure (a file that cannot be read) ends the stream: every later call
  // returns it again. Dropping the stream cancels it and closes any open file.
  virtual Result<std::string_view> Next() = 0;
};

// REQUIRES: `data` outlives the stream and does not change while it runs.
std::unique_ptr<ArchiveStream> BuildArchive(const ExportData& data, ArchiveOptions options);

// Pulls the whole stream into `sink`; stops at the first failure of either.
Status WriteArchive(ArchiveStream& stream, ByteSink& sink);

// The fixed bilingual README; `item_count` exported items.
std::string ReadmeText(Instant written_at, std::size_t item_count);

}  // namespace korvalen::data_export
