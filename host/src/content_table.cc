/*
 * Looks up packed files by path and hands them out decompressed. A table sorts its entries once
 * when built, and Find's binary search relies on that order. Serve normalises the request path,
 * tries a few candidates and unpacks the first one present; ResponseHeaders then derives the HTTP
 * headers from the result. Entries point at compressed bytes the table does not own, so those must
 * outlive it.
 */
#include "korvalen/host/content_table.h"

#include <brotli/decode.h>

#include <algorithm>

#include "content_entries.h"

namespace korvalen::host {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> Decompress(const ContentEntry& entry) {
  std::string out(entry.size, '\0');
  // Goes in as the buffer's capacity and comes back as the bytes written; a result shorter than
  // the recorded size is refused too.
  std::size_t out_size = out.size();
  if (BrotliDecoderDecompress(entry.compressed.size(), entry.compressed.data(), &out_size,
                              reinterpret_cast<std::uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      out_size != entry.size) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Needs two characters after the sign, so "100%" stays as it is. Decoding is a single pass:
    // "%2541" gives "%41", not "A".
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

ContentTable::ContentTable(std::vector<ContentEntry> entries) : entries_(std::move(entries)) {
  std::sort(entries_.begin(), entries_.end(),
            [](const ContentEntry& a, const ContentEntry& b) { return a.path < b.path; });
}

const ContentTable& ContentTable::Embedded() {
  static const ContentTable table = [] {
    std::vector<ContentEntry> entries;
    const unsigned char* blob = internal::EmbeddedBlob();
    for (const internal::EmbeddedEntry& e : internal::EmbeddedEntries()) {
      entries.push_back({e.path, e.mime, e.policy, {blob + e.offset, e.compressed_size}, e.size});
    }
    return ContentTable(std::move(entries));
  }();
  return table;
}

const ContentEntry* ContentTable::Find(std::string_view path) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [](const ContentEntry& e, std::string_view p) { return e.path < p; });
  // lower_bound may stop at the next greater path, hence the comparison.
  return it != entries_.end() && it->path == path ? &*it : nullptr;
}

std::optional<ServedFile> ContentTable::Serve(std::string_view request_path) const {
  // Cut before decoding, so an encoded "%3F" stays part of the name.
  request_path = request_path.substr(0, request_path.find_first_of("?#"));
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = PercentDecode(request_path);
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) path = "index.html";

  // "/docs/" is reduced to "docs" and tries "/docs", "/docs.html", then "/docs/index.html". The
  // last candidate answers client routes such as "/tasks".
  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                    "/index.html"};
  for (const std::string& candidate : candidates) {
    const ContentEntry* entry = Find(candidate);
    if (entry == nullptr) continue;
    std::optional<std::string> body = Decompress(*entry);
    // An entry that fails to unpack ends the search; going on could hide it behind the start page.
    if (!body) return std::nullopt;
    return ServedFile{candidate, entry->mime, entry->policy, std::move(*body)};
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> ResponseHeaders(const ServedFile& file) {
  std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Type", std::string(file.mime)},
      {"X-Content-Type-Options", "nosniff"},
      {"Cache-Control", file.path.starts_with("/assets/") ? "public, max-age=31536000, immutable"
                                                          : "no-store, must-revalidate"},
  };
  if (!file.policy.empty()) headers.emplace_back("Content-Security-Policy", file.policy);
  return headers;
}

}  // namespace korvalen::host
