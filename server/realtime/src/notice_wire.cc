/*
 * Turns a notice into text parts of the form id:index:count:text and puts such parts together
 * again. EncodeNoticeParts cuts one JSON text into pieces; NoticeAssembler::Add collects them by
 * id, in whatever order they come, and decodes the text once the last is there. Calls to one
 * assembler must not overlap, as its pending map has no lock.
 */
#include <algorithm>
#include <charconv>

#include "korvalen/model/bounded_json.h"
#include "relay.h"

namespace korvalen::server {
namespace {

// Parts of a notice older than this are dropped: their other parts are not coming.
constexpr std::chrono::seconds kPartLifetime{60};
// Bounds the vector Add allocates on the word of a part's header.
constexpr size_t kMaxParts = 4096;

// from_chars stops at the first character that is no digit, so the end is compared too: "12"
// passes, "12x" does not.
bool ParseNumber(std::string_view text, size_t& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::optional<Notice> Decode(const std::string& text) {
  // Written by a server of this deployment, so bounded in depth only.
  const nlohmann::json j = model::ReadStoredJson(text);
  if (!j.is_object() || !j.contains("u") || !j["u"].is_array() || !j.contains("e") ||
      !j["e"].is_string()) {
    return std::nullopt;
  }
  Notice n;
  // Entries that are not strings are skipped rather than failing the notice.
  for (const auto& u : j["u"]) {
    if (u.is_string()) n.user_ids.push_back(u);
  }
  n.event = j["e"];
  n.payload = j.value("p", nlohmann::json::object());
  n.origin = j.value("o", "");
  return n;
}

}  // namespace

std::vector<std::string> EncodeNoticeParts(const Notice& notice, const std::string& id,
                                           size_t part_size) {
  // ASCII only, so a cut never splits a character.
  const std::string text = nlohmann::json{
      {"u", notice.user_ids},
      {"e", notice.event},
      {"p", notice.payload},
      {"o", notice.origin}}.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  // Rounds up: 15,000 bytes at 7,000 a part give 21,999 / 7,000 = 3 parts, the last of 1,000
  // bytes. The header comes on top of part_size.
  const size_t count = std::max<size_t>(1, (text.size() + part_size - 1) / part_size);
  std::vector<std::string> parts;
  parts.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    parts.push_back(id + ":" + std::to_string(i) + ":" + std::to_string(count) + ":" +
                    text.substr(i * part_size, part_size));
  }
  return parts;
}

std::optional<Notice> NoticeAssembler::Add(std::string_view part, TimePoint now) {
  std::erase_if(pending_, [&](const auto& p) { return now - p.second.first_seen > kPartLifetime; });
  // Only the first three colons separate fields, so the JSON after them may hold more. A missing
  // colon carries npos through to the check below.
  const size_t a = part.find(':');
  const size_t b = a == std::string_view::npos ? a : part.find(':', a + 1);
  const size_t c = b == std::string_view::npos ? b : part.find(':', b + 1);
  size_t index = 0, count = 0;
  if (c == std::string_view::npos || !ParseNumber(part.substr(a + 1, b - a - 1), index) ||
      !ParseNumber(part.substr(b + 1, c - b - 1), count) || count == 0 || count > kMaxParts ||
      index >= count) {
    return std::nullopt;
  }
  const std::string_view text = part.substr(c + 1);
  if (count == 1) return Decode(std::string(text));
  const std::string id(part.substr(0, a));
  Pending& p = pending_[id];
  if (p.parts.empty()) {
    p.parts.resize(count);
    // Set by the first part to arrive and not renewed by later ones, so the lifetime covers the
    // whole notice.
    p.first_seen = now;
  }
  // Parts of one id that disagree on the count cannot form one text; what was collected goes too.
  if (p.parts.size() != count) {
    pending_.erase(id);
    return std::nullopt;
  }
  // A repeated part is ignored; counting it would make `have` reach the count with a slot still
  // empty.
  if (!p.parts[index]) {
    p.parts[index] = std::string(text);
    ++p.have;
  }
  if (p.have < count) return std::nullopt;
  std::string whole;
  for (auto& s : p.parts) whole += *s;
  pending_.erase(id);
  return Decode(whole);
}

}  // namespace korvalen::server
