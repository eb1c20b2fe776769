// The web content compiled into the app (the start page, the captcha page, the built client,
// icons and fonts) and the rules by which a request path finds its file. Files are stored
// Brotli-compressed and decompressed on each request; the table itself is read-only.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvalen::host {

// One stored file. The views point into storage that outlives the table (the executable's
// read-only data, or a test's fixture).
struct ContentEntry {
  std::string_view path;    // request path, beginning with "/"
  std::string_view mime;    // Content-Type
  std::string_view policy;  // Content-Security-Policy for pages; empty for other files
  std::span<const unsigned char> compressed;
  std::size_t size = 0;  // decompressed length
};

// A file ready to send.
struct ServedFile {
  std::string path;  // the table path that answered, e.g. "/index.html" for a client route
  std::string_view mime;
  std::string_view policy;
  std::string body;
};

class ContentTable {
 public:
  explicit ContentTable(std::vector<ContentEntry> entries);

  // The table compiled into this executable.
  static const ContentTable& Embedded();

  // The entry stored under exactly `path`, or nullptr.
  const ContentEntry* Find(std::string_view path) const;

  // Serves a request path (query and fragment are ignored): one trailing "/" removed, the path
  // percent-decoded; the empty path is "index.html"; then the path, the path + ".html", the
  // path + "/index.html" and finally "index.html" are tried in turn. Returns nullopt only when
  // nothing answers (a table without "/index.html") or a stored file fails to decompress.
  std::optional<ServedFile> Serve(std::string_view request_path) const;

  std::span<const ContentEntry> entries() const { return entries_; }

 private:
  std::vector<ContentEntry> entries_;  // sorted by path
};

// The response headers every transport sends with a served file: type, no sniffing, the page's
// policy, and caching (hashed modules under "/assets/" forever, everything else never).
std::vector<std::pair<std::string, std::string>> ResponseHeaders(const ServedFile& file);

// Percent-decodes `text`; a "%" not followed by two hex digits stays as it is.
std::string PercentDecode(std::string_view text);

}  // namespace korvalen::host
