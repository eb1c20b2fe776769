// Whole-file replacement that survives a crash at any point: afterwards the file holds either
// the old bytes or the new ones, never a mix.
#pragma once

#include <filesystem>
#include <string_view>

#include "korvalen/model/status.h"

namespace korvalen::storage {

// Writes `bytes` to a temporary file beside `file`, flushes it to disk, renames it over `file`
// and flushes the folder. Fails with "IO:<what failed>" and leaves `file` as it was. Blocking.
Status ReplaceFileAtomically(const std::filesystem::path& file, std::string_view bytes);

}  // namespace korvalen::storage
