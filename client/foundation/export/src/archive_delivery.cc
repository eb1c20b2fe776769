#include "korvalen/export/archive_delivery.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace korvalen::data_export {
namespace {

std::span<const std::uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Pulls the stream and hands it to the target in pieces of at least kDeliveryPieceBytes; only
// the last may be shorter.
Status Pump(ArchiveStream& stream, ExportTarget& target) {
  std::string piece;
  piece.reserve(kDeliveryPieceBytes + (1 << 20));
  for (;;) {
    Result<std::string_view> next = stream.Next();
    if (!next.ok()) return next.status();
    const bool finished = next.value().empty();
    piece.append(next.value());
    if (piece.size() >= kDeliveryPieceBytes || (finished && !piece.empty())) {
      if (Status written = target.Chunk(AsBytes(piece)); !written.ok()) return written;
      piece.clear();
    }
    if (finished) return Status::Ok();
  }
}

}  // namespace

std::string ArchiveFileName(model::Instant now) {
  const std::chrono::year_month_day day(std::chrono::floor<std::chrono::days>(now));
  char name[40];
  std::snprintf(name, sizeof name, "korvalen-export-%04d-%02u-%02u.zip",
                static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                static_cast<unsigned>(day.day()));
  return name;
}

Result<bool> DeliverArchive(ArchiveStream& stream, SaveDialog& dialog, ExportTarget& target,
                            model::Instant now) {
  const std::optional<std::string> path = dialog.AskSavePath(ArchiveFileName(now));
  if (!path) return false;
  if (Status begun = target.Begin(*path); !begun.ok()) return begun;
  const Status pumped = Pump(stream, target);
  // The writer is closed after a failure too, so the next export finds it free.
  const Status ended = target.End();
  if (!pumped.ok()) return pumped;
  if (!ended.ok()) return ended;
  return true;
}

}  // namespace korvalen::data_export
