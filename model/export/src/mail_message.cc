// Mail items as RFC 5322 messages with a base64 HTML body.
#include <chrono>
#include <cstdio>
#include <vector>

#include "korvalen/export/formats.h"
#include "text_util.h"

namespace korvalen::data_export {
namespace {

// 56 base64 characters: a word is 68 characters, and "Subject: " with one stays within 78.
constexpr std::size_t kEncodedWordBytes = 42;
// A multiple of four, so each full line holds whole base64 groups (57 body bytes) and is also the
// longest line MIME allows.
constexpr std::size_t kBodyLineLength = 76;

// Bytes of 0x80 and above fail on either kind of char: as signed they are negative and below 0x20,
// as unsigned they are above 0x7E. Tabs and line breaks fail too; empty text passes.
bool IsPrintableAscii(std::string_view text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// RFC 2047 encoded words, split between characters and folded onto continuation lines.
std::string EncodedWords(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    std::size_t cut = std::min(text.size(), kEncodedWordBytes);
    // Backs up while the next word would begin with a UTF-8 continuation byte. For one ASCII
    // letter followed by Cyrillic, byte 42 is the second half of a letter, so the cut moves to 41.
    while (cut < text.size() && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    // Reached when the bytes up to the limit are all continuation bytes, which is not valid UTF-8.
    // Without a cut above zero the loop would never end.
    if (cut == 0) cut = std::min(text.size(), kEncodedWordBytes);
    // Decoders drop the white space between neighbouring encoded words, so the fold adds no space
    // to the decoded text.
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + internal::Base64(text.substr(0, cut)) + "?=";
    text.remove_prefix(cut);
  }
  return out;
}

// Needs no OneLine: a line break is not printable ASCII, so such a title is encoded and cannot
// start another header line.
std::string HeaderText(std::string_view text) {
  return IsPrintableAscii(text) ? std::string(text) : EncodedWords(text);
}

// A display name as a phrase: encoded words when not plain ASCII, a quoted string when it holds
// characters that would otherwise split or end the address.
std::string DisplayName(std::string_view name) {
  // Tested before quoting, because an encoded word inside a quoted string would not be decoded.
  if (!IsPrintableAscii(name)) return EncodedWords(name);
  if (name.find_first_of("()<>[]:;@\\,.\"") == std::string_view::npos) return std::string(name);
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string AddressList(const json& addresses) {
  std::string joined;
  if (!addresses.is_array()) return joined;
  for (const json& address : addresses) {
    if (!address.is_string()) continue;
    if (!joined.empty()) joined += ", ";
    joined += internal::OneLine(address.get<std::string>());
  }
  return joined;
}

// "Wed, 16 Dec 2026 05:41:17 GMT"; empty when the time cannot be read.
std::string Rfc1123(std::string_view iso) {
  using namespace std::chrono;
  const auto instant = internal::ParseIso(iso);
  if (!instant) return {};
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Rounding down, not towards zero, keeps the time of day non-negative for instants before 1970.
  const auto day = floor<days>(*instant);
  const year_month_day ymd(day);
  const hh_mm_ss time(floor<seconds>(*instant - day));
  char buffer[40];
  // c_encoding() counts from Sunday as 0, like kDays, while months count from 1, hence the
  // subtraction. The fixed name tables keep the text English in any locale.
  std::snprintf(buffer, sizeof buffer, "%s, %02u %s %04d %02d:%02d:%02d GMT",
                kDays[weekday(day).c_encoding()], static_cast<unsigned>(ymd.day()),
                kMonths[static_cast<unsigned>(ymd.month()) - 1], static_cast<int>(ymd.year()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return buffer;
}

}  // namespace

std::string MailMessage(const json& mail) {
  const json& f = Fields(mail);
  const std::string address = internal::OneLine(Text(f, "from_addr"));
  const std::string name = internal::OneLine(Text(f, "from_name"));
  std::string from = address;
  if (!address.empty() && !name.empty()) from = DisplayName(name) + " <" + address + ">";

  std::vector<std::string> lines = {"From: " + from};
  if (const std::string to = AddressList(f.value("to_addrs", json())); !to.empty()) {
    lines.push_back("To: " + to);
  }
  if (const std::string cc = AddressList(f.value("cc_addrs", json())); !cc.empty()) {
    lines.push_back("Cc: " + cc);
  }
  std::string date = Text(f, "sent_at");
  // The fallback is read from the mail item itself, not from its fields.
  if (date.empty()) date = Text(mail, "created_at");
  lines.push_back("Date: " + Rfc1123(date));
  lines.push_back("Subject: " + HeaderText(Text(mail, "title")));
  if (const std::string id = internal::OneLine(Text(f, "message_id_header")); !id.empty()) {
    lines.push_back("Message-ID: " + id);
  }
  // The empty last element becomes the blank line that ends the headers, so no header may be added
  // after this point.
  lines.insert(lines.end(), {"MIME-Version: 1.0", "Content-Type: text/html; charset=utf-8",
                             "Content-Transfer-Encoding: base64", ""});
  const std::string body = internal::Base64(Text(f, "body"));
  // 100 base64 characters give lines of 76 and 24; substr shortens the last one by itself.
  for (std::size_t at = 0; at < body.size(); at += kBodyLineLength) {
    lines.push_back(body.substr(at, kBodyLineLength));
  }
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

}  // namespace korvalen::data_export
