// Delivery of the export archive on the desktop: the user picks a place in the save dialog, then
// the archive stream goes to an export target (the host implements it over its export writer) in
// pieces of at least 4 MiB, each written before the next is pulled, and the target is closed
// whatever happens once it was opened.
//
// The engine runs collect -> build -> deliver; delivery blocks on the stream (file reads,
// downloads) and on the disk, so it runs on a worker thread, never on the engine's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "korvalen/export/archive.h"
#include "korvalen/model/status.h"
#include "korvalen/model/timestamp.h"

namespace korvalen::data_export {

// Bytes gathered before each write: 4 MiB, so a large archive costs few writer calls.
inline constexpr std::size_t kDeliveryPieceBytes = 4 * 1024 * 1024;

// The save dialog of the window: asks where to save the archive.
class SaveDialog {
 public:
  virtual ~SaveDialog() = default;
  // Shows the dialog with `default_name` and one filter "ZIP" (*.zip). Returns the chosen path,
  // or nullopt when the user cancelled.
  virtual std::optional<std::string> AskSavePath(std::string_view default_name) = 0;
};

// The streaming file writer the archive goes to, implemented by the platform (the desktop
// host's export_begin / export_chunk / export_end). Failures carry the writer's own text as
// detail.
class ExportTarget {
 public:
  virtual ~ExportTarget() = default;
  virtual Status Begin(const std::string& path) = 0;
  virtual Status Chunk(std::span<const std::uint8_t> bytes) = 0;
  virtual Status End() = 0;
};

// "korvalen-export-YYYY-MM-DD.zip" with the UTC day of `now`.
std::string ArchiveFileName(model::Instant now);

// Asks for a path and writes the whole `stream` there. Returns false when the user cancelled
// the dialog: then nothing is pulled from the stream (the caller drops it, which cancels it) and
// the writer is never opened. Returns true once every byte is written and the writer closed.
// A failure of the stream or of a write ends the delivery with that failure; the writer is
// closed all the same and the partly written file stays. A failed Begin is returned as it is.
// REQUIRES: called off the engine thread; `stream` has not been pulled yet.
Result<bool> DeliverArchive(ArchiveStream& stream, SaveDialog& dialog, ExportTarget& target,
                            model::Instant now);

// Where a finished archive goes on this platform.
class ArchiveDestination {
 public:
  virtual ~ArchiveDestination() = default;
  // Saves the whole `stream`, with DeliverArchive's contract: false when the user cancelled
  // before anything was pulled, true once every byte is written, else the failure.
  // REQUIRES: called off the engine thread.
  virtual Result<bool> Deliver(ArchiveStream& stream, model::Instant now) = 0;
};

// The desktop's destination: a save dialog, then the export writer.
// REQUIRES: `dialog` and `target` outlive it.
class DialogDestination final : public ArchiveDestination {
 public:
  DialogDestination(SaveDialog& dialog, ExportTarget& target) : dialog_(dialog), target_(target) {}
  Result<bool> Deliver(ArchiveStream& stream, model::Instant now) override {
    return DeliverArchive(stream, dialog_, target_, now);
  }

 private:
  SaveDialog& dialog_;
  ExportTarget& target_;
};

}  // namespace korvalen::data_export
