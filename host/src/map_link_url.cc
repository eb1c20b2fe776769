/*
 * Wraps libcurl's URL parser so that the rest of the resolver works with plain ParsedUrl values.
 * ParseUrl and ResolveUrl each load a temporary handle, and Describe copies the parts out before
 * the handle is released, so results hold no libcurl memory. FormDecode stands apart and decodes
 * query names and values.
 */
#include "map_link_url.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "korvalen/host/content_table.h"

namespace korvalen::host {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// libcurl allocates the string it hands out, so it is copied and then released with curl_free. An
// absent part and a failed read both come back as an empty string.
std::string Part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return {};
  std::string out(value);
  curl_free(value);
  return out;
}

std::string Lower(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes above 0x7F would be where char is signed.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

ParsedUrl Describe(CURLU* url) {
  ParsedUrl parsed;
  parsed.text = Part(url, CURLUPART_URL);
  parsed.scheme = Lower(Part(url, CURLUPART_SCHEME));
  parsed.host = Lower(Part(url, CURLUPART_HOST));
  parsed.path = Part(url, CURLUPART_PATH);
  if (parsed.path.empty()) parsed.path = "/";
  parsed.query = Part(url, CURLUPART_QUERY);
  return parsed;
}

// Lets addresses parse even when this libcurl cannot transfer their scheme. Callers therefore have
// to test the scheme themselves, as IsMapLink does.
constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME;

}  // namespace

std::optional<ParsedUrl> ParseUrl(std::string_view text) {
  UrlHandle url(curl_url());
  if (!url) return std::nullopt;
  if (curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), kParseFlags) != CURLUE_OK) {
    return std::nullopt;
  }
  return Describe(url.get());
}

std::optional<ParsedUrl> ResolveUrl(std::string_view base, std::string_view reference,
                                    std::string* error) {
  UrlHandle url(curl_url());
  if (!url) {
    *error = curl_url_strerror(CURLUE_OUT_OF_MEMORY);
    return std::nullopt;
  }
  CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, std::string(base).c_str(), kParseFlags);
  if (code == CURLUE_OK) {
    code = curl_url_set(url.get(), CURLUPART_URL, std::string(reference).c_str(), kParseFlags);
  }
  if (code != CURLUE_OK) {
    *error = curl_url_strerror(code);
    return std::nullopt;
  }
  return Describe(url.get());
}

std::string FormDecode(std::string_view text) {
  std::string spaced(text);
  // Must come before the percent decoding; otherwise a plus sign sent as "%2B" would be turned
  // into a space as well.
  std::replace(spaced.begin(), spaced.end(), '+', ' ');
  return PercentDecode(spaced);
}

}  // namespace korvalen::host
