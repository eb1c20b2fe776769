/*
 * Holds the hand-written JSON writers to byte equality with nlohmann's own dump. Each case appends
 * one value to a fresh string and compares it with Dumped of the same value. The text table sends
 * AppendJsonString down both its direct copy and its fallback to the general dump, and variants of
 * FullRow do the same for AppendItemRow. The expected side comes from the model's JSON conversion,
 * so a key that is emitted there but unknown to a writer makes the comparison fail.
 */
#include "sync/answer_writer.h"

#include <gtest/gtest.h>

namespace korvalen::server {
namespace {

using nlohmann::json;

// Must use the same settings as AppendJson: no indentation, no ASCII escaping, and replacement of
// malformed bytes. With the library's default strict handler, the malformed texts below would
// throw instead of giving an expected string.
std::string Dumped(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Texts that take each path of the string writer: plain, multi-byte, escaped, and malformed UTF-8
// that the general dump replaces.
const std::pair<const char*, std::string> kTexts[] = {
    {"plain", "Buy milk"},
    {"empty", ""},
    {"two, three and four byte UTF-8", "Café – 日本 😀"},
    {"quote and backslash", "say \"hi\" \\ bye"},
    {"control characters", "line\nbreak\ttab\x01\x1f"},
    {"delete character", "a\x7f"},
    {"truncated sequence", "abc\xe2\x82"},
    {"lone continuation byte", "a\x80z"},
    {"overlong encoding", "\xc0\xaf"},
    {"surrogate", "\xed\xa0\x80"},
    {"past U+10FFFF", "\xf4\x90\x80\x80"},
    {"invalid lead byte", "\xf5\x80\x80\x80"},
    {"overlong three bytes", "\xe0\x80\xaf"},
    {"overlong four bytes", "\xf0\x80\x80\xaf"},
    // Longer texts are read eight bytes at a time first: a byte to look at in each place of a
    // word, and in the tail after the last whole word.
    {"long plain text", "00000000-0000-4000-8000-000000000001"},
    {"quote opening the second word", "abcdefgh\"ijklmnop"},
    {"backslash closing the second word", "abcdefghijklmno\\"},
    {"control character mid word", "abcdefghij\x02lmnop"},
    {"delete character in a word", "abcdefgh\x7fjklmnop"},
    {"multi-byte letter in the tail", "abcdefghijklmnopqé"},
    {"malformed byte in a word", "abcdefghijk\xffmnop"},
};

// For "abcdefgh\"ijklmnop" the first eight bytes pass as one word, the second word stops the fast
// loop at index 8, and the byte scan finds the quote there, so the whole text goes through the
// general dump.
TEST(AnswerWriterTest, StringsAreWrittenAsTheJsonDumpWritesThem) {
  for (const auto& [name, text] : kTexts) {
    SCOPED_TRACE(name);
    std::string out;
    AppendJsonString(out, text);
    EXPECT_EQ(out, Dumped(json(text)));
  }
}

// The base that the cases below alter. The four counters differ (7, 3, 6 and 2), so a writer that
// swapped two of them would be caught. Edges, `rel_kind`, `rel_dir`, `extra` and `details_text`
// stay unset, and the cases that need them add them.
model::ItemRow FullRow() {
  model::ItemRow row;
  row.id = "00000000-0000-4000-8000-000000000001";
  row.type = "task";
  row.title = "Ship \"it\" – soon";
  row.icon = "🚀";
  row.version = 7;
  row.created_at = "2026-12-01T10:00:00.000Z";
  row.updated_at = "2026-12-02T10:00:00.000Z";
  row.created_by = "u1";
  row.updated_by = "u2";
  row.my_level = model::AccessLevel::kEditor;
  row.is_orphan = false;
  row.parents = {{.id = "p1", .type = "project"}, {.id = "p2", .type = "space"}};
  row.hidden = true;
  row.important = true;
  row.comment_version = 3;
  row.last_comment_at = "2026-12-03T10:00:00.000Z";
  row.seen_version = 6;
  row.seen_comment_version = 2;
  row.details = {{"status", "todo"}, {"due_date", "2026-12-20"}, {"note", "ünïcode\n"}};
  return row;
}

TEST(AnswerWriterTest, ItemRowsAreWrittenAsTheirJsonDump) {
  struct Case {
    const char* name;
    model::ItemRow row;
  };
  std::vector<Case> cases;
  cases.push_back({"every field set", FullRow()});
  // An empty id is the special case here: the writer leaves out the `id` key altogether instead of
  // writing an empty string.
  cases.push_back({"defaults only", model::ItemRow{}});
  {
    // Unset optionals in this group keep their key and are written as null, `is_orphan` included,
    // while an empty parent list becomes [].
    model::ItemRow row = FullRow();
    row.title.reset();
    row.icon.reset();
    row.created_by.reset();
    row.updated_by.reset();
    row.last_comment_at.reset();
    row.is_orphan.reset();
    row.parents.clear();
    cases.push_back({"nulls and no parents", row});
  }
  {
    // These three keys are left out when unset, so only this case shows that they land in their
    // sorted places: `edges` after `details`, the other two after `parents`.
    model::ItemRow row = FullRow();
    row.rel_kind = "belongs_to";
    row.rel_dir = model::EdgeDir::kIn;
    row.edges = std::vector<model::Edge>{{.kind = "belongs_to", .dir = model::EdgeDir::kIn},
                                         {.kind = "related", .dir = model::EdgeDir::kOut}};
    cases.push_back({"neighbourhood fields", row});
  }
  {
    // A present but empty list must still write "edges":[], unlike an absent one, which writes no
    // key.
    model::ItemRow row = FullRow();
    row.edges = std::vector<model::Edge>{};
    cases.push_back({"no edges", row});
  }
  {
    // The names sort into different places: `state_at` falls between `seen_version` and `title`,
    // `zzz` after `version`. Unknown fields tacked on at the end of the row would fail on the
    // first.
    model::ItemRow row = FullRow();
    row.extra["state_at"] = "2026-12-04T10:00:00.000Z";
    row.extra["zzz"] = 1;
    cases.push_back({"unknown fields", row});
  }
  {
    // Only the second parent has the extra field, so the check for unknown fields has to look past
    // the first one.
    model::ItemRow row = FullRow();
    row.parents[1].extra["pinned"] = true;
    cases.push_back({"unknown parent field", row});
  }
  {
    // The two bad bytes take different routes: the title through AppendJsonString's fallback, the
    // details through AppendJson. Both must replace them.
    model::ItemRow row = FullRow();
    row.title = std::string("bad \xff byte");
    row.details["raw"] = std::string("\xc3");
    cases.push_back({"malformed UTF-8", row});
  }
  {
    // A null `extra` has to count as no unknown fields, just like an empty object.
    model::ItemRow row = FullRow();
    row.extra = nullptr;
    row.parents[0].extra = nullptr;
    cases.push_back({"null extras", row});
  }
  // Rows read from the store carry the stored text of their details, which is written instead.
  for (const bool unknown_field : {false, true}) {
    // The stored text is already compact with sorted keys. That matters because the direct path
    // copies it unchanged, while the expected side parses and dumps it again, which would drop
    // spaces and reorder keys.
    model::ItemRow row = FullRow();
    row.details = json::object();
    row.details_text = R"({"due_date":"2026-12-20","status":"todo"})";
    // A null value still makes `extra` non-empty, which forces the general path, where the stored
    // text is parsed into the tree.
    if (unknown_field) row.extra["state_at"] = nullptr;
    cases.push_back({unknown_field ? "stored details, unknown field" : "stored details", row});
  }
  for (const auto& [name, row] : cases) {
    SCOPED_TRACE(name);
    std::string out;
    AppendItemRow(out, row);
    json expected = row;
    // The row's own `details` is an empty object in these cases, so the expected tree takes the
    // parsed stored text instead.
    if (!row.details_text.empty()) expected["details"] = json::parse(row.details_text);
    EXPECT_EQ(out, Dumped(expected));
  }
}

TEST(AnswerWriterTest, BundleRecordsAreWrittenAsTheirJsonDump) {
  const model::Relation relation{"a", "b", "belongs_to", "u1"};
  model::Relation unknown_field = relation;
  unknown_field.extra["note"] = "x";
  // Covers a creator, a null creator, and an unknown `note`, which sorts between `kind` and
  // `to_id`.
  for (const model::Relation& r :
       {relation, model::Relation{"a", "b", "related", std::nullopt}, unknown_field}) {
    std::string out;
    AppendRelation(out, r);
    EXPECT_EQ(out, Dumped(json(r)));
  }
  const model::AccessRow access{.item_id = "i",
                                .user_id = "u",
                                .name = "Zoë",
                                .level = model::AccessLevel::kOwner,
                                .state = "owner",
                                .by_id = "b",
                                .by_name = "B"};
  // The second row leaves `user_id` empty and the names unset: the former is written as an empty
  // string, the latter as null.
  for (const model::AccessRow& a : {access, model::AccessRow{.item_id = "i", .state = "pending"}}) {
    std::string out;
    AppendAccessRow(out, a);
    EXPECT_EQ(out, Dumped(json(a)));
  }
  for (const model::ManifestEntry& m :
       {model::ManifestEntry{.id = "i", .rev = 4, .msg_rev = 2}, model::ManifestEntry{.id = "j"}}) {
    std::string out;
    AppendManifestEntry(out, m);
    EXPECT_EQ(out, Dumped(json(m)));
  }
  std::string out;
  const std::vector<model::ManifestEntry> entries = {{.id = "i", .rev = 1}, {.id = "j", .rev = 2}};
  // The record type is spelled out because a vector argument cannot deduce it through std::span.
  // Two entries are the fewest that exercise the comma.
  AppendArray<model::ManifestEntry>(out, entries, AppendManifestEntry);
  EXPECT_EQ(out, Dumped(json(entries)));
}

}  // namespace
}  // namespace korvalen::server
