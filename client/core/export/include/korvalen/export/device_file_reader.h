// Reads the device's own copy of a file version out of the vault, one stored chunk at a time, so
// the archive never holds more than one chunk of a file in memory.
#pragma once

#include <memory>
#include <string_view>

#include "korvalen/export/byte_stream.h"
#include "korvalen/vault/vault.h"

namespace korvalen::data_export {

// The complete device copy of the version `variant_id`. Fails with "NOT_ON_DEVICE" when the vault
// holds no finished copy of it; a chunk that is missing or does not decrypt fails the read.
// Blocking: call off the engine loop. REQUIRES: `vault` is not null.
Result<std::unique_ptr<ByteReader>> OpenDeviceCopy(std::shared_ptr<vault::Vault> vault,
                                                   std::string_view variant_id);

}  // namespace korvalen::data_export
