/*
 * Downloads a URL over HTTP or HTTPS into a file, blocking until it is done. libcurl hands each
 * piece of the body to a callback that writes it to a ".part" file and reports progress through a
 * shared Transfer record. After a complete transfer the data is synced and the file renamed to its
 * final path. If a later step fails, the partial file is removed and the reason returned as text.
 */
#include "korvalen/host/file_download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace korvalen::host {
namespace {

struct Transfer {
  int fd = -1;
  // The errno of a failed write, kept because libcurl itself reports only that the callback
  // failed.
  int write_errno = 0;
  std::uint64_t written = 0;
  const std::function<void(const DownloadProgress&)>* on_progress = nullptr;
  CURL* curl = nullptr;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t length = size * count;
  for (size_t done = 0; done < length;) {
    ssize_t n = ::write(transfer->fd, data + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      transfer->write_errno = errno;
      // Any count other than the length received makes libcurl abort the transfer.
      return 0;
    }
    done += static_cast<size_t>(n);
  }
  transfer->written += length;
  if (*transfer->on_progress) {
    DownloadProgress progress;
    // progress is the size of this piece and progress_total the running sum: pieces of 16384 and
    // 1000 bytes report 1000 and 17384 at the second call.
    progress.progress = length;
    progress.progress_total = transfer->written;
    curl_off_t total = 0, speed = 0;
    curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    curl_easy_getinfo(transfer->curl, CURLINFO_SPEED_DOWNLOAD_T, &speed);
    // libcurl gives -1 when the server sent no length; callers see 0 for unknown.
    progress.total = total > 0 ? static_cast<std::uint64_t>(total) : 0;
    progress.transfer_speed = speed > 0 ? static_cast<std::uint64_t>(speed) : 0;
    (*transfer->on_progress)(progress);
  }
  return length;
}

CommandReply Failed(const std::string& detail) {
  return CommandReply::Error("не скачано: " + detail);
}

}  // namespace

CommandReply DownloadFile(const std::string& url, const std::string& path,
                          const std::vector<std::string>& headers, const DownloadOptions& options,
                          const std::function<void(const DownloadProgress&)>& on_progress) {
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return Failed("curl_easy_init failed");
  curl_slist* header_list = nullptr;
  for (const std::string& header : headers)
    header_list = curl_slist_append(header_list, header.c_str());
  // libcurl keeps only the pointer to a list, so both lists must live until the transfer has
  // ended.
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> header_guard(header_list,
                                                                  &curl_slist_free_all);
  curl_slist* connect_to = nullptr;
  for (const std::string& entry : options.connect_to)
    connect_to = curl_slist_append(connect_to, entry.c_str());
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> connect_guard(connect_to,
                                                                   &curl_slist_free_all);

  // Written beside the target and renamed into place once complete and on disk.
  const std::string partial = path + ".part";
  Transfer transfer;
  transfer.fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (transfer.fd < 0) return Failed(std::strerror(errno));
  // An empty function is allowed, since OnBody tests it before calling.
  transfer.on_progress = &on_progress;
  transfer.curl = curl.get();

  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // Turns a status of 400 or above into an error, so an error page is not saved as the file.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from using signals for timeouts, which matters in a program with threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_limit.count()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  if (connect_to != nullptr) curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to);
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  CURLcode code = curl_easy_perform(c);

  // errno is read here because the close below may change it.
  int sync_error = code == CURLE_OK && ::fsync(transfer.fd) != 0 ? errno : 0;
  ::close(transfer.fd);
  std::string detail;
  // The write error comes first: libcurl then also returns an error code, but a vaguer one.
  if (transfer.write_errno != 0) {
    detail = std::strerror(transfer.write_errno);
  } else if (code != CURLE_OK) {
    detail = error[0] != '\0' ? error : curl_easy_strerror(code);
  } else if (sync_error != 0) {
    // The rename is reached only when writing, transfer and sync all succeeded; it replaces a file
    // already at the path.
    detail = std::strerror(sync_error);
  } else if (std::rename(partial.c_str(), path.c_str()) != 0) {
    detail = std::strerror(errno);
  }
  if (!detail.empty()) {
    ::unlink(partial.c_str());
    return Failed(detail);
  }
  return CommandReply::Nothing();
}

}  // namespace korvalen::host
