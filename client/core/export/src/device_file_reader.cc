/*
 * Finds the finished record of a file version in the vault's index and wraps it in a reader that
 * loads a chunk when the previous one is used up. The reader shares ownership of the vault, so it
 * stays usable after the caller drops its own pointer.
 */
#include "korvalen/export/device_file_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace korvalen::data_export {
namespace {

class DeviceCopyReader : public ByteReader {
 public:
  DeviceCopyReader(std::shared_ptr<vault::Vault> vault, vault::LocalFileRecord record)
      : vault_(std::move(vault)), record_(std::move(record)) {}

  Result<std::size_t> Read(std::span<char> buffer) override {
    // A loop rather than a single test, so an empty chunk is passed over instead of being returned
    // as 0, which means the end.
    while (offset_ == chunk_.size()) {
      if (next_ >= record_.chunks) return std::size_t{0};
      const bool last = next_ + 1 == record_.chunks;
      Result<std::vector<std::uint8_t>> chunk =
          vault_->GetChunk(record_, static_cast<std::uint32_t>(next_), last);
      if (!chunk.ok()) return chunk.status();
      chunk_ = std::move(*chunk);
      offset_ = 0;
      ++next_;
    }
    // A read stops at the chunk's edge: with 32-byte chunks and a 7-byte buffer the sizes are 7,
    // 7, 7, 7, 4.
    const std::size_t n = std::min(buffer.size(), chunk_.size() - offset_);
    std::memcpy(buffer.data(), chunk_.data() + offset_, n);
    offset_ += n;
    return n;
  }

 private:
  std::shared_ptr<vault::Vault> vault_;
  vault::LocalFileRecord record_;
  std::vector<std::uint8_t> chunk_;
  std::size_t offset_ = 0;
  std::int64_t next_ = 0;
};

}  // namespace

Result<std::unique_ptr<ByteReader>> OpenDeviceCopy(std::shared_ptr<vault::Vault> vault,
                                                   std::string_view variant_id) {
  Result<std::vector<vault::LocalFileRecord>> records = vault->FileIndex();
  if (!records.ok()) return records.status();
  for (auto& record : *records) {
    if (record.id != variant_id || !record.done) continue;
    return std::unique_ptr<ByteReader>(
        std::make_unique<DeviceCopyReader>(std::move(vault), std::move(record)));
  }
  return Status("NOT_ON_DEVICE");
}

}  // namespace korvalen::data_export
