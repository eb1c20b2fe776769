/*
 * Boils a user's loaded data down to one short digest per part, so that two stamps can be compared
 * part by part. ComputeSyncStamp feeds one Digest for each part and hashes them at the end; a
 * single item may feed several, its version going to content and its seen_version to seen. Items
 * and manifest entries are sorted by id here, while relations, access rows and trash entries are
 * taken as they come, so the caller must supply them in a stable order.
 */
#include "sync/sync_stamp.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvalen/server/base/encoding.h"

namespace korvalen::server {
namespace {

// Accumulates fields with separators that cannot occur inside them, then digests.
class Digest {
 public:
  Digest& operator<<(const std::string& text) { return *this << std::string_view(text); }
  // Needed for literals: without this overload a const char* would turn into a bool sooner than
  // into a string_view, and differing texts would all digest as "1".
  Digest& operator<<(const char* text) { return *this << std::string_view(text); }
  Digest& operator<<(std::string_view text) {
    text_ += text;
    // Ends each field, so that "ab", "c" and "a", "bc" do not run together into the same text.
    text_ += '\x1f';
    return *this;
  }
  // An absent value gets a mark of its own and so digests differently from an empty string.
  Digest& operator<<(const std::optional<std::string>& text) {
    return *this << (text ? std::string_view(*text) : std::string_view("\x1e"));
  }
  Digest& operator<<(std::int64_t number) {
    return *this << std::string_view(std::to_string(number));
  }
  Digest& operator<<(bool flag) { return *this << std::string_view(flag ? "1" : "0"); }
  void EndRow() { text_ += '\x1d'; }
  std::string Hex() const { return Sha256Hex(text_).substr(0, 16); }

 private:
  std::string text_;
};

}  // namespace

SyncStamp ComputeSyncStamp(const model::CoreSnapshot& data, const nlohmann::json& inbox) {
  Digest content, comments, seen, trash, session, inbox_digest;
  // By id, so that a row moving between the live rows and the trash changes only what moved.
  std::vector<std::pair<const model::ItemRow*, bool>> rows;
  for (const auto& row : data.core) rows.emplace_back(&row, false);
  if (data.trashCore) {
    for (const auto& row : *data.trashCore) rows.emplace_back(&row, true);
  }
  std::sort(rows.begin(), rows.end(),
            [](const auto& a, const auto& b) { return a.first->id < b.first->id; });
  for (const auto& [row, trashed] : rows) {
    // The trashed flag is part of the content, so moving an item to the trash changes this digest
    // even if its version stays the same.
    content << row->id << trashed << row->type << row->version
            << std::int64_t{model::Rank(row->my_level)} << row->hidden << row->important;
    content.EndRow();
    // Only what differs from a new item's, so that a new item changes the content alone.
    if (row->comment_version != 0 || row->last_comment_at) {
      comments << row->id << row->comment_version << row->last_comment_at;
      comments.EndRow();
    }
    if (row->seen_version != 0 || row->seen_comment_version != 0) {
      seen << row->id << row->seen_version << row->seen_comment_version;
      seen.EndRow();
    }
  }
  std::vector<const model::ManifestEntry*> manifest;
  for (const auto& entry : data.manifest) manifest.push_back(&entry);
  std::sort(manifest.begin(), manifest.end(),
            [](const auto* a, const auto* b) { return a->id < b->id; });
  for (const auto* entry : manifest) {
    content << entry->id << entry->rev;
    content.EndRow();
    // Zero is left out for the same reason as above: a new item's manifest entry must not touch
    // the comments.
    if (entry->msg_rev != 0) {
      comments << entry->id << entry->msg_rev;
      comments.EndRow();
    }
  }
  for (const auto& relation : data.relations) {
    content << relation.from_id << relation.to_id << relation.kind;
    content.EndRow();
  }
  for (const auto& row : data.access) {
    content << row.item_id << row.user_id << row.name << std::int64_t{model::Rank(row.level)}
            << row.state << row.by_id << row.by_name;
    content.EndRow();
  }
  if (data.trash) {
    for (const auto& entry : *data.trash) {
      trash << entry.id << entry.revoked_at << entry.unseen;
      trash.EndRow();
    }
  }
  if (data.session) {
    session << nlohmann::json(*data.session).dump();
  }
  inbox_digest << inbox.dump();
  return {content.Hex(), comments.Hex(), inbox_digest.Hex(),
          trash.Hex(),   session.Hex(),  seen.Hex()};
}

void to_json(nlohmann::json& j, const SyncStamp& stamp) {
  j = {{"content", stamp.content}, {"comments", stamp.comments}, {"inbox", stamp.inbox},
       {"trash", stamp.trash},     {"session", stamp.session},   {"seen", stamp.seen}};
}

}  // namespace korvalen::server
