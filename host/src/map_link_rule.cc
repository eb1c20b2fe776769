/*
 * Decides whether a text is an https link to Google Maps, and extracts the target that a Google
 * consent page carries in its query. IsMapLink checks length and white space on the raw text, then
 * parses it once and matches the lower-cased host and the path against the accepted forms.
 * ConsentContinue does not judge the target it returns, so a caller that needs a maps address has
 * to put the result through IsMapLink. Neither function keeps state or touches the network.
 */
#include <cstdint>

#include "korvalen/host/map_link.h"
#include "map_link_url.h"

namespace korvalen::host {
namespace {

// The code points with the Unicode White_Space property.
bool IsWhiteSpace(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes UTF-8 leniently (a malformed byte counts as itself): only the white-space test needs
// the code points, and malformed input fails the URL parse anyway.
bool HasWhiteSpace(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    // Number of continuation bytes announced by the lead byte; 0xE3 is 1110 0011 in binary, so it
    // announces two.
    std::size_t extra = lead < 0x80           ? 0
                        : (lead >> 5) == 0x06 ? 1
                        : (lead >> 4) == 0x0E ? 2
                        : (lead >> 3) == 0x1E ? 3
                                              : 0;
    // A sequence cut off by the end of the text is read as a single byte, which keeps text[i + k]
    // below inside the view.
    if (i + extra >= text.size()) extra = 0;
    // The mask keeps the payload bits of the lead: 0x1F, 0x0F or 0x07 for one, two or three extra
    // bytes. E3 80 80 starts as 3, becomes 0xC0 and then 0x3000, the ideographic space.
    std::uint32_t c = extra == 0 ? lead : lead & (0x3Fu >> extra);
    for (std::size_t k = 1; k <= extra; ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (IsWhiteSpace(c)) return true;
    i += 1 + extra;
  }
  return false;
}

// An empty label passes, so IsCountrySuffix tests the length first.
bool IsLowerLetters(std::string_view label) {
  for (char c : label) {
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

// One or more labels of 2 or 3 lower-case ASCII letters, 1 to 6 characters in all.
bool IsCountrySuffix(std::string_view suffix) {
  if (suffix.empty() || suffix.size() > 6) return false;
  // Takes one label per turn: "co.uk" passes "co", then "uk". A trailing or doubled dot leaves an
  // empty label, which the length test refuses.
  while (true) {
    std::size_t dot = suffix.find('.');
    std::string_view label = suffix.substr(0, dot);
    if (label.size() < 2 || label.size() > 3 || !IsLowerLetters(label)) return false;
    if (dot == std::string_view::npos) return true;
    suffix.remove_prefix(dot + 1);
  }
}

bool IsGoogleCountryDomain(std::string_view host) {
  return host.starts_with("google.") && IsCountrySuffix(host.substr(7));
}

// Matches whole labels, so "mapsx.google.com" does not start with the label "maps". On success
// `rest` is a view into `host` and lives no longer than it; on failure it is left untouched.
bool StartsWithLabel(std::string_view host, std::string_view label, std::string_view* rest) {
  if (!host.starts_with(label) || host.size() <= label.size() || host[label.size()] != '.') {
    return false;
  }
  *rest = host.substr(label.size() + 1);
  return true;
}

}  // namespace

bool IsMapLink(std::string_view text) {
  if (text.size() < 12 || text.size() > 2048 || HasWhiteSpace(text)) return false;
  std::optional<ParsedUrl> url = ParseUrl(text);
  if (!url || url->scheme != "https") return false;
  const std::string& host = url->host;
  const std::string& path = url->path;
  // The parsed path is at least "/", so a size above 1 means that something follows the slash.
  if (host == "maps.app.goo.gl") return path.size() > 1;
  if (host == "goo.gl") return path.starts_with("/maps/") && path.size() > 6;
  std::string_view rest;
  if (StartsWithLabel(host, "maps", &rest) || StartsWithLabel(host, "consent", &rest)) {
    if (IsGoogleCountryDomain(rest)) return true;
  }
  std::string_view domain = StartsWithLabel(host, "www", &rest) ? rest : std::string_view(host);
  return IsGoogleCountryDomain(domain) && (path == "/maps" || path.starts_with("/maps/"));
}

std::optional<std::string> ConsentContinue(std::string_view address) {
  std::optional<ParsedUrl> url = ParseUrl(address);
  if (!url || !url->host.starts_with("consent.google.")) return std::nullopt;
  std::string_view query = url->query;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    std::size_t eq = pair.find('=');
    std::string_view name = pair.substr(0, eq);
    std::string_view value =
        eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    // The name is decoded before it is compared, so an encoded spelling of "continue" matches too,
    // and the first match wins. A bare "continue" without "=" yields an empty string, not nullopt.
    if (FormDecode(name) == "continue") return FormDecode(value);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

}  // namespace korvalen::host
