// The two ends the export archive plugs into: readers that hand over a file version's bytes in
// pieces (from the device copy or a download), and sinks that take the archive's bytes (the
// desktop's export writer, a file). Neither ever needs a whole file in memory.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "korvalen/model/status.h"

namespace korvalen::data_export {

// A source of bytes read front to back.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Fills the front of `buffer`; returns how many bytes it wrote, 0 at the end, or a failure.
  virtual Result<std::size_t> Read(std::span<char> buffer) = 0;
};

// Where the archive's bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes all of `bytes` or fails.
  virtual Status Write(std::string_view bytes) = 0;
};

// Opens the bytes of one exported file variant (`item` is the file item, `variant` its
// FileVariant row). A download that does not succeed is reported with DownloadFailure.
using VariantOpener = std::function<Result<std::unique_ptr<ByteReader>>(
    const nlohmann::json& item, const nlohmann::json& variant)>;

// "DOWNLOAD_FAILED:file <title or id> (V<n>): HTTP <status>".
Status DownloadFailure(const nlohmann::json& item, const nlohmann::json& variant, int http_status);

// A sink writing to an open file descriptor, which it does not own.
class FdSink : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  Status Write(std::string_view bytes) override;

 private:
  int fd_;
};

}  // namespace korvalen::data_export
