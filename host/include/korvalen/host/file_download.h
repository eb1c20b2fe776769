// The file transfer service: downloads an http(s) address straight into a local file, reporting
// progress as it goes. The file appears under its name only once every byte is on disk; a failed
// or cut download leaves nothing behind.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "korvalen/host/command_reply.h"

namespace korvalen::host {

struct DownloadProgress {
  std::uint64_t progress = 0;        // bytes of this step
  std::uint64_t progress_total = 0;  // bytes so far
  std::uint64_t total = 0;           // the announced length; 0 when unknown
  std::uint64_t transfer_speed = 0;  // bytes per second
};

struct DownloadOptions {
  std::string ca_file;                  // trusted certificates; empty: the system's
  std::vector<std::string> connect_to;  // libcurl connect-to entries, for tests
  std::chrono::milliseconds connect_limit{30000};
};

// Downloads `url` into `path` (`headers` as "Name: value" lines). Blocks: call it on a worker.
// Fails with "не скачано: <detail>" (a refused scheme, a network or HTTP failure, a disk error).
CommandReply DownloadFile(const std::string& url, const std::string& path,
                          const std::vector<std::string>& headers, const DownloadOptions& options,
                          const std::function<void(const DownloadProgress&)>& on_progress);

}  // namespace korvalen::host
