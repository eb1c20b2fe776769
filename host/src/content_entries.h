// The layout of the generated content table (host/tools/make_content_table.py).
#pragma once

#include <cstddef>
#include <span>

namespace korvalen::host::internal {

struct EmbeddedEntry {
  const char* path;
  const char* mime;
  const char* policy;
  std::size_t offset;  // into EmbeddedBlob()
  std::size_t compressed_size;
  std::size_t size;
};

std::span<const EmbeddedEntry> EmbeddedEntries();
const unsigned char* EmbeddedBlob();

}  // namespace korvalen::host::internal
