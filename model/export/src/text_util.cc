/*
 * Converts text between UTF-8 bytes, code points and the escaped or encoded forms that exports
 * write. The functions share no state: AppendUtf8 and AppendFoldedLine add to a caller's buffer,
 * the others return a new value. For a content line, EscapeContentText runs before
 * AppendFoldedLine, because escaping adds bytes and the fold has to count the final ones.
 */
#include "text_util.h"

#include <unicode/unistr.h>

#include "korvalen/time/instant.h"

#include <cctype>

namespace korvalen::data_export::internal {

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  // Each pass consumes at least one byte and yields one code point, so the byte count is an upper
  // bound.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = lead < 0x80         ? 0
                : (lead >> 5) == 6  ? 1
                : (lead >> 4) == 14 ? 2
                : (lead >> 3) == 30 ? 3
                                    : -1;
    char32_t cp = extra == 0   ? lead
                  : extra == 1 ? lead & 0x1F
                  : extra == 2 ? lead & 0x0F
                               : lead & 0x07;
    // The last continuation byte sits at i + extra and must lie inside the text, so a sequence cut
    // off by the end is invalid and nothing past it is read.
    bool valid = extra >= 0 && i + static_cast<std::size_t>(extra) < text.size();
    for (int k = 1; valid && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      // Each continuation byte adds six bits: D0 96 starts as 0x10 and becomes (0x10 << 6) | 0x16
      // = 0x416.
      cp = (cp << 6) | (next & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (C0 80 would give 0, below 0x80), surrogates and values past
    // U+10FFFF. `valid` is tested first because extra may be -1, which must not index kMin.
    if (valid && (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
      valid = false;
    if (!valid) {
      out.push_back(U'\uFFFD');
      // Skips one byte only, so the bytes after it are tried afresh: E2 82 at the end of the text
      // gives two U+FFFD.
      ++i;
      continue;
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

// The size of cp picks one to four bytes, with six bits in each continuation byte: 0x20AC becomes
// E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string EncodeUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text) AppendUtf8(out, cp);
  return out;
}

std::string FoldCase(std::string_view text) {
  std::string out;
  // Folding can change the length (ß becomes ss), so the result is a key to compare, and offsets
  // in it do not map back to `text`.
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .foldCase()
      .toUTF8String(out);
  return out;
}

std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Testing i + 2 rather than size() - 2 keeps the unsigned arithmetic from wrapping on inputs
  // shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                            (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                            static_cast<unsigned char>(bytes[i + 2]);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63],
            kAlphabet[v & 63]};
  }
  // One or two bytes may remain; they fill the high bits, and '=' pads the group to four
  // characters. "fo" gives v = 0x666F00, indexes 25, 38 and 60, hence "Zm8=".
  if (i + 1 == bytes.size()) {
    const std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                            (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
  }
  return out;
}

std::string PercentEncodeComponent(std::string_view text) {
  static constexpr std::string_view kUnreserved = "-_.!~*'()";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The ASCII test comes first so that no locale can make isalnum accept part of a multibyte
    // character; such characters are encoded byte by byte.
    if ((byte < 0x80 && std::isalnum(byte)) || kUnreserved.find(c) != std::string_view::npos) {
      out.push_back(c);
    } else {
      out += {'%', kHex[byte >> 4], kHex[byte & 15]};
    }
  }
  return out;
}

// `line` must not view `out`, whose storage may move while it grows.
void AppendFoldedLine(std::string& out, std::string_view line) {
  constexpr std::size_t kMaxLine = 74;
  std::size_t limit = kMaxLine;  // bytes of content the current physical line may take
  while (line.size() > limit) {
    std::size_t cut = limit;
    // Step back to the start of a UTF-8 sequence so no character is split across lines.
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    // A cut of 0 would remove nothing from `line` and the loop would never end.
    if (cut == 0) cut = limit;  // not UTF-8 at all: cut where the limit falls
    out.append(line.substr(0, cut));
    out += "\r\n ";
    line.remove_prefix(cut);
    // The leading space counts towards the limit, so continuation lines carry 73 bytes of content.
    limit = kMaxLine - 1;
  }
  out.append(line);
  out += "\r\n";
}

std::string EscapeContentText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' || c == ';' || c == ',') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\r') {
      out += "\\n";
      // CR LF is one line break, so its LF is consumed here and only one "\n" is written.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string FormatIso(Instant instant) {
  return time::FormatInstant(instant.time_since_epoch().count());
}

std::optional<Instant> ParseIso(std::string_view text) {
  const auto millis = time::ParseInstant(text);
  if (!millis) return std::nullopt;
  return Instant(std::chrono::milliseconds(*millis));
}

// CR LF becomes two spaces, so the length and all byte offsets stay the same.
std::string OneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

}  // namespace korvalen::data_export::internal
