// A streaming ZIP writer (PKWARE APPNOTE): stored entries, each followed by a data descriptor
// with its CRC-32 and sizes, so no entry's size has to be known before its bytes are written.
// ZIP64 extra fields and end records appear only when an entry or the archive reaches 4 GiB.
// Names are UTF-8 with the UTF-8 flag set; entries carry the Unix mode 0664.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "korvalen/model/status.h"

namespace korvalen::data_export {

using Instant = std::chrono::sys_time<std::chrono::milliseconds>;

// One finished entry: its name, size and the SHA-256 of its bytes (lower-case hex).
struct ZipEntryInfo {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;
};

// Produces the archive's bytes into caller-owned buffers. Header bytes are appended to `out`;
// entry data is appended by the caller and announced with AddData, so large data need not be
// copied. REQUIRES: calls in the order (BeginEntry AddData* EndEntry)* Finish; one thread.
class ZipWriter {
 public:
  ZipWriter();
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Starts an entry modified at `modified` (written as its UTC wall clock). An entry whose
  // `expected_size` reaches 4 GiB carries ZIP64 sizes from the start.
  void BeginEntry(std::string& out, std::string_view name, Instant modified,
                  std::uint64_t expected_size);

  // Counts and hashes bytes of the current entry that the caller writes right after what the
  // writer produced so far. Fails with "TOO_LARGE" when an entry begun without ZIP64 sizes
  // grows to 4 GiB; the archive is then unusable.
  Status AddData(std::string_view bytes);

  // Appends the data descriptor and returns the finished entry.
  ZipEntryInfo EndEntry(std::string& out);

  // Appends the central directory and the end records.
  void Finish(std::string& out);

  // Bytes of archive produced so far.
  std::uint64_t offset() const { return offset_; }

 private:
  struct Central;
  struct Hash;

  std::uint64_t offset_ = 0;
  std::vector<Central> central_;
  std::unique_ptr<Hash> hash_;
};

}  // namespace korvalen::data_export
