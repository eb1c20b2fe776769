#include "korvalen/model/text.h"

#include <cstdint>

namespace korvalen::model {

std::optional<std::size_t> Utf16Length(std::string_view s) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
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
    if (i + n > s.size()) return std::nullopt;
    for (std::size_t k = 1; k < n; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 2) return std::nullopt;
      cp = (cp << 6) | (cc & 0x3f);
    }
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return std::nullopt;
    units += cp >= 0x10000 ? 2 : 1;
    i += n;
  }
  return units;
}

}  // namespace korvalen::model
