/*
 * Replaces a file by writing a temporary neighbour, flushing it and renaming it into place. Until
 * the rename, each failure closes and removes the temporary file and leaves the target as it was.
 */
#include "korvalen/storage/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace korvalen::storage {
namespace {

// Reads errno, so call it right after the failing call; the close and unlink of the clean-up could
// overwrite it.
Status IoError(std::string_view what, const std::filesystem::path& path) {
  return Status("IO", std::string(what) + " " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

Status ReplaceFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
  // In the same folder because rename cannot cross file systems. The name is fixed: a leftover is
  // simply truncated, but two calls for one file must not overlap.
  const std::filesystem::path temp = file.string() + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return IoError("cannot create", temp);
  size_t written = 0;
  while (written < bytes.size()) {
    // write() may take only part of the bytes, so each round continues at `written`. Empty input
    // skips the loop and gives an empty file.
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Status status = IoError("cannot write", temp);
      ::close(fd);
      ::unlink(temp.c_str());
      return status;
    }
    written += static_cast<size_t>(n);
  }
  // Must precede the rename, or a crash could leave the new name pointing at bytes that never
  // reached the disk.
  if (::fsync(fd) != 0) {
    Status status = IoError("cannot flush", temp);
    ::close(fd);
    ::unlink(temp.c_str());
    return status;
  }
  ::close(fd);
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    Status status = IoError("cannot replace", file);
    ::unlink(temp.c_str());
    return status;
  }
  // The rename itself is durable only once the folder is flushed.
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return Status::Ok();
}

}  // namespace korvalen::storage
