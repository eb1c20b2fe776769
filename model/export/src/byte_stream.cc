/*
 * Turns a failed download into a status that names the file by title, or by id if the title is
 * empty, and writes bytes to a file descriptor until all are out or an error occurs.
 */
#include "korvalen/export/byte_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "korvalen/export/export_data.h"

namespace korvalen::data_export {

Status DownloadFailure(const json& item, const json& variant, int http_status) {
  std::string name = Text(item, "title");
  if (name.empty()) name = Text(item, "id");
  return Status("DOWNLOAD_FAILED", "file " + name + " (V" + Text(variant, "ordinal") + "): HTTP " +
                                       std::to_string(http_status));
}

Status FdSink::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    // write may accept only part of the bytes, so the rest is offered again.
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      // A signal interrupted the call before anything was written.
      if (errno == EINTR) continue;
      return Status("IO_ERROR", std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return Status::Ok();
}

}  // namespace korvalen::data_export
