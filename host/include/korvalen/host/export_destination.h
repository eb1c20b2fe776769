// Where the engine's "download my data" archive goes in the desktop app. The engine is made before
// the front that shows the page (the window, or --serve), so the front attaches its save dialog
// and its export writer once it runs and detaches them before it goes away.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "korvalen/export/archive_delivery.h"
#include "korvalen/host/export_writer.h"

namespace korvalen::host {

// The process-wide export writer as the engine's export target; its error texts become
// "EXPORT_WRITE:<text>". REQUIRES: `writer` outlives the target.
class WriterExportTarget final : public data_export::ExportTarget {
 public:
  explicit WriterExportTarget(ExportWriter& writer) : writer_(writer) {}
  Status Begin(const std::string& path) override;
  Status Chunk(std::span<const std::uint8_t> bytes) override;
  Status End() override;

 private:
  ExportWriter& writer_;
};

class AppExportDestination final : public data_export::ArchiveDestination {
 public:
  // Makes `dialog` and `writer` the destination's. REQUIRES: both outlive the attachment.
  void Attach(data_export::SaveDialog& dialog, ExportWriter& writer);
  // Waits for a running delivery to end, then forgets the front: later deliveries fail with
  // "UNAVAILABLE". Cancel the engine's export first so the wait is short.
  void Detach();

  // DeliverArchive through the attached dialog and writer; "UNAVAILABLE" without a front.
  Result<bool> Deliver(data_export::ArchiveStream& stream, model::Instant now) override;

 private:
  std::mutex mutex_;  // held for a whole delivery, so Detach never pulls the front from under it
  data_export::SaveDialog* dialog_ = nullptr;
  ExportWriter* writer_ = nullptr;
};

// The save "dialog" of --serve: a page in a browser cannot be shown a native dialog, and a path
// the page sent would let it write anywhere. So the archive goes, unasked, into the user's
// download folder under its default name, with " (2)", " (3)"... before ".zip" when the name is
// taken; it never overwrites a file.
class DownloadFolderDialog final : public data_export::SaveDialog {
 public:
  explicit DownloadFolderDialog(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::optional<std::string> AskSavePath(std::string_view default_name) override;

 private:
  std::filesystem::path folder_;
};

// The user's download folder: XDG_DOWNLOAD_DIR of user-dirs.dirs, else ~/Downloads when it
// exists, else the home folder.
std::filesystem::path UserDownloadFolder();

}  // namespace korvalen::host
