/*
 * Measures and limits UTF-8 text in UTF-16 code units. Both public functions step through the
 * bytes with one strict decoder, so they agree on what is malformed. The length function then
 * refuses the whole text, while the cleaning one substitutes U+FFFD and goes on.
 */
#include "korvalen/model/text.h"

#include <algorithm>
#include <cstdint>

namespace korvalen::model {
namespace {

// Length in bytes of the valid UTF-8 character at the start of `s` and its code point; nullopt
// for a cut, overlong or surrogate sequence or a value past U+10FFFF.
struct Character {
  std::size_t bytes;
  std::uint32_t code_point;
};

// Reads s[0] unchecked, so `s` must not be empty; both callers loop only while i < s.size().
std::optional<Character> DecodeFirst(std::string_view s) {
  const unsigned char c = static_cast<unsigned char>(s[0]);
  std::size_t n;
  std::uint32_t cp;
  if (c < 0x80)
    n = 1, cp = c;
  else if ((c >> 5) == 6)
    n = 2, cp = c & 0x1f;
  else if ((c >> 4) == 14)
    n = 3, cp = c & 0x0f;
  else if ((c >> 3) == 30)
    n = 4, cp = c & 0x07;
  else
    return std::nullopt;
  if (n > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < n; ++k) {
    const unsigned char cc = static_cast<unsigned char>(s[k]);
    if ((cc >> 6) != 2) return std::nullopt;
    cp = (cp << 6) | (cc & 0x3f);
  }
  static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // C0 AF decodes to 0x2F with n = 2, below kMin[2] = 0x80, so it is refused as overlong.
  if (cp < kMin[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return std::nullopt;
  return Character{n, cp};
}

std::size_t Utf16Units(std::uint32_t code_point) {
  return code_point >= 0x10000 ? 2 : 1;
}

}  // namespace

std::optional<std::size_t> Utf16Length(std::string_view s) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto character = DecodeFirst(s.substr(i));
    if (!character) return std::nullopt;
    units += Utf16Units(character->code_point);
    i += character->bytes;
  }
  return units;
}

std::string CleanUtf8(std::string_view s, std::size_t max_units) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(std::min(s.size(), max_units * 3));
  std::size_t units = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto character = DecodeFirst(s.substr(i));
    const std::size_t width = character ? Utf16Units(character->code_point) : 1;
    // Ends the output at the first character that does not fit, even if a narrower one follows.
    if (units + width > max_units) break;
    units += width;
    if (character) {
      out.append(s.substr(i, character->bytes));
      i += character->bytes;
    } else {
      out.append(kReplacement);
      // Skips one byte only, so a valid character after a cut sequence survives: C3 61 gives
      // U+FFFD, then "a".
      ++i;
    }
  }
  return out;
}

}  // namespace korvalen::model
