#include "sync/answer_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "sync/read_support.h"

namespace korvalen::server {
namespace {

using nlohmann::json;

// Length of the well-formed UTF-8 sequence starting at `s[i]`, or 0 when it is not one (the
// sequences nlohmann::json's decoder accepts: no overlong forms, surrogates or values past
// U+10FFFF).
size_t Utf8SequenceLength(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > s.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

// True when each of the eight bytes of `word` is printable ASCII other than '"' and '\\'.
bool IsPlainAscii(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  // Whether some byte is below n, for n up to 0x80 (the classic bit trick, exact for "some").
  const auto some_below = [&](std::uint64_t v, std::uint64_t n) {
    return (v - kOnes * n) & ~v & kHighs;
  };
  return ((word & kHighs) | some_below(word, 0x20) | some_below(word ^ (kOnes * '"'), 1) |
          some_below(word ^ (kOnes * '\\'), 1)) == 0;
}

// True when the text goes into a JSON string unchanged: valid UTF-8 with nothing to escape.
bool NeedsNoEscaping(std::string_view s) {
  // Most texts (ids, times, titles) are plain ASCII: eight bytes at a time until one is not.
  size_t start = 0;
  for (std::uint64_t word; start + 8 <= s.size(); start += 8) {
    std::memcpy(&word, s.data() + start, 8);
    if (!IsPlainAscii(word)) break;
  }
  for (size_t i = start; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == '"' || c == '\\') return false;
      ++i;
      continue;
    }
    const size_t length = Utf8SequenceLength(s, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

void AppendInt(std::string& out, std::int64_t value) {
  out += std::to_string(value);
}

void AppendBool(std::string& out, bool value) {
  out += value ? "true" : "false";
}

void AppendNullable(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    AppendJsonString(out, *text);
  } else {
    out += "null";
  }
}

// Whether a record's `extra` holds nothing: readers that know there is nothing leave it null.
bool HasNoUnknownFields(const json& extra) {
  return extra.is_null() || (extra.is_object() && extra.empty());
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  if (!NeedsNoEscaping(text)) {
    AppendJson(out, json(std::string(text)));
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

void AppendJson(std::string& out, const json& value) {
  // What json::dump(-1, ' ', false, replace) does, writing into `out` instead of a new string.
  nlohmann::detail::serializer<json> serializer(
      nlohmann::detail::output_adapter<char, std::string>(out), ' ',
      json::error_handler_t::replace);
  serializer.dump(value, /*pretty_print=*/false, /*ensure_ascii=*/false, /*indent_step=*/0);
}

void AppendItemRow(std::string& out, const model::ItemRow& row) {
  // Fields this build does not know mix into the sorted keys; the rare row with any takes the
  // general path.
  const bool known_fields_only =
      HasNoUnknownFields(row.extra) &&
      std::all_of(row.parents.begin(), row.parents.end(),
                  [](const auto& p) { return HasNoUnknownFields(p.extra); }) &&
      (!row.edges || std::all_of(row.edges->begin(), row.edges->end(),
                                 [](const auto& e) { return HasNoUnknownFields(e.extra); }));
  if (!known_fields_only) {
    json value = row;
    if (!row.details_text.empty()) value["details"] = ParseStoredObject(row.details_text);
    AppendJson(out, value);
    return;
  }
  // The keys in nlohmann::json's (byte) order.
  out += "{\"comment_version\":";
  AppendInt(out, row.comment_version);
  out += ",\"created_at\":";
  AppendJsonString(out, row.created_at);
  out += ",\"created_by\":";
  AppendNullable(out, row.created_by);
  out += ",\"details\":";
  if (row.details_text.empty()) {
    AppendJson(out, row.details);
  } else {
    out += row.details_text;
  }
  if (row.edges) {
    out += ",\"edges\":[";
    for (size_t i = 0; i < row.edges->size(); ++i) {
      const model::Edge& edge = (*row.edges)[i];
      if (i > 0) out += ',';
      out += "{\"dir\":";
      AppendJsonString(out, model::ToString(edge.dir));
      out += ",\"kind\":";
      AppendJsonString(out, edge.kind);
      out += '}';
    }
    out += ']';
  }
  out += ",\"hidden\":";
  AppendBool(out, row.hidden);
  out += ",\"icon\":";
  AppendNullable(out, row.icon);
  if (!row.id.empty()) {
    out += ",\"id\":";
    AppendJsonString(out, row.id);
  }
  out += ",\"important\":";
  AppendBool(out, row.important);
  out += ",\"is_orphan\":";
  if (row.is_orphan) {
    AppendBool(out, *row.is_orphan);
  } else {
    out += "null";
  }
  out += ",\"last_comment_at\":";
  AppendNullable(out, row.last_comment_at);
  out += ",\"my_level\":";
  AppendJsonString(out, model::ToString(row.my_level));
  out += ",\"parents\":[";
  for (size_t i = 0; i < row.parents.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"id\":";
    AppendJsonString(out, row.parents[i].id);
    out += ",\"type\":";
    AppendJsonString(out, row.parents[i].type);
    out += '}';
  }
  out += ']';
  if (row.rel_dir) {
    out += ",\"rel_dir\":";
    AppendJsonString(out, model::ToString(*row.rel_dir));
  }
  if (row.rel_kind) {
    out += ",\"rel_kind\":";
    AppendJsonString(out, *row.rel_kind);
  }
  out += ",\"seen_comment_version\":";
  AppendInt(out, row.seen_comment_version);
  out += ",\"seen_version\":";
  AppendInt(out, row.seen_version);
  out += ",\"title\":";
  AppendNullable(out, row.title);
  out += ",\"type\":";
  AppendJsonString(out, row.type);
  out += ",\"updated_at\":";
  AppendJsonString(out, row.updated_at);
  out += ",\"updated_by\":";
  AppendNullable(out, row.updated_by);
  out += ",\"version\":";
  AppendInt(out, row.version);
  out += '}';
}

void AppendRelation(std::string& out, const model::Relation& relation) {
  if (!HasNoUnknownFields(relation.extra)) {
    AppendJson(out, json(relation));
    return;
  }
  out += "{\"created_by\":";
  AppendNullable(out, relation.created_by);
  out += ",\"from_id\":";
  AppendJsonString(out, relation.from_id);
  out += ",\"kind\":";
  AppendJsonString(out, relation.kind);
  out += ",\"to_id\":";
  AppendJsonString(out, relation.to_id);
  out += '}';
}

void AppendAccessRow(std::string& out, const model::AccessRow& row) {
  if (!HasNoUnknownFields(row.extra)) {
    AppendJson(out, json(row));
    return;
  }
  out += "{\"by_id\":";
  AppendNullable(out, row.by_id);
  out += ",\"by_name\":";
  AppendNullable(out, row.by_name);
  out += ",\"item_id\":";
  AppendJsonString(out, row.item_id);
  out += ",\"level\":";
  AppendJsonString(out, model::ToString(row.level));
  out += ",\"name\":";
  AppendNullable(out, row.name);
  out += ",\"state\":";
  AppendJsonString(out, row.state);
  out += ",\"user_id\":";
  AppendJsonString(out, row.user_id);
  out += '}';
}

void AppendManifestEntry(std::string& out, const model::ManifestEntry& entry) {
  if (!HasNoUnknownFields(entry.extra)) {
    AppendJson(out, json(entry));
    return;
  }
  out += "{\"id\":";
  AppendJsonString(out, entry.id);
  out += ",\"msg_rev\":";
  AppendInt(out, entry.msg_rev);
  out += ",\"rev\":";
  AppendInt(out, entry.rev);
  out += '}';
}

}  // namespace korvalen::server
