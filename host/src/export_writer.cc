/*
 * Writes an export to disk through one open descriptor, in the order begin, chunks, end. Every
 * step takes a Guard, which holds the mutex and refuses work once an exception has escaped an
 * earlier step. A failed chunk leaves the file open until it is ended, replaced or the writer is
 * destroyed.
 */
#include "korvalen/host/export_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

namespace korvalen::host {
namespace {

std::string ErrnoText(int error) {
  return std::strerror(error);
}

}  // namespace

class ExportWriter::Guard {
 public:
  // The count is stored so that a Guard made during unwinding reacts only to a new exception.
  explicit Guard(ExportWriter& writer)
      : writer_(writer), lock_(writer.mutex_), exceptions_(std::uncaught_exceptions()) {}
  // This body runs before lock_ is released, so poisoned_ is set under the mutex.
  ~Guard() {
    if (std::uncaught_exceptions() > exceptions_) writer_.poisoned_ = true;
  }
  bool usable() const { return !writer_.poisoned_; }

 private:
  ExportWriter& writer_;
  std::lock_guard<std::mutex> lock_;
  int exceptions_;
};

ExportWriter::~ExportWriter() {
  if (fd_ >= 0) ::close(fd_);
}

CommandReply ExportWriter::Begin(const std::string& path) {
  // Created before the lock is taken, as the caller sees it: a busy writer leaves an empty file.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return CommandReply::Error("файл не создан: " + ErrnoText(errno));
  Guard guard(*this);
  if (!guard.usable()) {
    ::close(fd);
    return CommandReply::Error("занято");
  }
  // A file left open by an earlier Begin is closed here and keeps the bytes it has.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return CommandReply::Nothing();
}

CommandReply ExportWriter::Chunk(std::span<const std::uint8_t> bytes) {
  Guard guard(*this);
  if (!guard.usable()) return CommandReply::Error("занято");
  if (fd_ < 0) return CommandReply::Error("файл не открыт");
  while (!bytes.empty()) {
    ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return CommandReply::Error("не записано: " + ErrnoText(errno));
    }
    // write may take fewer bytes than asked, so the rest goes round again.
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return CommandReply::Nothing();
}

CommandReply ExportWriter::End() {
  Guard guard(*this);
  if (!guard.usable()) return CommandReply::Error("занято");
  if (fd_ < 0) return CommandReply::Nothing();
  int fd = fd_;
  // Cleared first, so the writer has no open file whatever fsync and close report.
  fd_ = -1;
  // A finished export must survive a crash right after the client reports it saved.
  int sync_error = ::fsync(fd) == 0 ? 0 : errno;
  int close_error = ::close(fd) == 0 ? 0 : errno;
  // fsync gives EINVAL for files that cannot be synced, such as /dev/full.
  if (sync_error != 0 && sync_error != EINVAL)
    return CommandReply::Error("не записано: " + ErrnoText(sync_error));
  if (close_error != 0 && close_error != EINTR)
    return CommandReply::Error("не записано: " + ErrnoText(close_error));
  return CommandReply::Nothing();
}

}  // namespace korvalen::host
