// The streaming file writer behind export_begin / export_chunk / export_end: one process-wide
// export file at a time, appended to in call order, with no buffering in the host.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "korvalen/host/command_reply.h"

namespace korvalen::host {

class ExportWriter {
 public:
  ExportWriter() = default;
  ExportWriter(const ExportWriter&) = delete;
  ExportWriter& operator=(const ExportWriter&) = delete;
  // Process end closes an open file; what was written stays on disk.
  ~ExportWriter();

  // Creates or truncates `path` and makes it the open export file, closing a previous one.
  // Fails with "файл не создан: <detail>" (nothing changes) or "занято".
  CommandReply Begin(const std::string& path);
  // Appends every byte to the open file. Fails with "занято", "файл не открыт" or
  // "не записано: <detail>"; after a failed write the file stays open.
  CommandReply Chunk(std::span<const std::uint8_t> bytes);
  // Flushes the open file to the disk and closes it; no open file is not an error. Fails with
  // "занято", or "не записано: <detail>" when the data could not be made durable (the file is
  // closed all the same).
  CommandReply End();

 private:
  // Holds the lock; marks it unusable when the holder unwinds with an exception.
  class Guard;

  std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  int fd_ = -1;            // guarded by mutex_
};

}  // namespace korvalen::host
