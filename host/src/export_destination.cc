/*
 * Carries an export archive to its file: calls to begin, add a chunk and end go through to an
 * ExportWriter, whose replies become Status values. Attach, Detach and Deliver share one mutex, so
 * Detach returns only after a running delivery is over; the dialog and writer must live until
 * then. Without a front, a free path in a download folder is picked instead of asking.
 */
#include "korvalen/host/export_destination.h"

#include <glib.h>

#include <cstdlib>

namespace korvalen::host {
namespace {

Status FromReply(const CommandReply& reply) {
  if (reply.ok) return Status::Ok();
  return Status("EXPORT_WRITE", reply.error);
}

}  // namespace

Status WriterExportTarget::Begin(const std::string& path) {
  return FromReply(writer_.Begin(path));
}

Status WriterExportTarget::Chunk(std::span<const std::uint8_t> bytes) {
  return FromReply(writer_.Chunk(bytes));
}

Status WriterExportTarget::End() {
  return FromReply(writer_.End());
}

void AppExportDestination::Attach(data_export::SaveDialog& dialog, ExportWriter& writer) {
  std::lock_guard lock(mutex_);
  dialog_ = &dialog;
  writer_ = &writer;
}

void AppExportDestination::Detach() {
  std::lock_guard lock(mutex_);
  dialog_ = nullptr;
  writer_ = nullptr;
}

Result<bool> AppExportDestination::Deliver(data_export::ArchiveStream& stream, model::Instant now) {
  std::lock_guard lock(mutex_);
  if (dialog_ == nullptr || writer_ == nullptr) return Status("UNAVAILABLE");
  WriterExportTarget target(*writer_);
  return data_export::DeliverArchive(stream, *dialog_, target, now);
}

std::optional<std::string> DownloadFolderDialog::AskSavePath(std::string_view default_name) {
  const std::string name(default_name);
  // The last dot splits the name, so that the number lands before the extension: a taken "a.zip"
  // gives "a (2).zip", and a taken "a" gives "a (2)".
  const std::size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
  std::filesystem::path path = folder_ / name;
  std::error_code error;
  std::filesystem::create_directories(folder_, error);  // a failure shows when the file is made
  // symlink_status does not follow links, so a dangling link also counts as a taken name.
  for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(path, error)); ++n) {
    path = folder_ / (stem + " (" + std::to_string(n) + ")" + extension);
  }
  return path.string();
}

std::filesystem::path UserDownloadFolder() {
  // GLib returns null when no download folder is configured.
  if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
      folder != nullptr && *folder != '\0') {
    return folder;
  }
  const std::filesystem::path home = g_get_home_dir();
  std::error_code error;
  if (std::filesystem::is_directory(home / "Downloads", error)) return home / "Downloads";
  return home;
}

}  // namespace korvalen::host
