/*
 * Keeps, per item, how far the user has seen it and its comments, and reports that to the Backend.
 * Mark decides whether there is anything new, Record raises the stored mark and saves it, Send
 * passes unsent marks on one at a time, and Drop removes those the server's own rows already
 * cover. The generation counter rises when marks are added, raised or removed, which lets a reader
 * tell that a merged view is out of date.
 */
#include "korvalen/sync/seen_keeper.h"

#include <algorithm>
#include <iostream>

#include "korvalen/model/timestamp.h"

namespace korvalen::sync {
namespace {

using nlohmann::json;

// The pointer leads into the snapshot and must not outlive it.
const model::ItemRow* FindRow(const model::CoreSnapshot& snapshot, const std::string& id) {
  for (const auto& row : snapshot.core) {
    if (row.id == id) return &row;
  }
  if (snapshot.trashCore) {
    for (const auto& row : *snapshot.trashCore) {
      if (row.id == id) return &row;
    }
  }
  return nullptr;
}

}  // namespace

SeenKeeper::SeenKeeper(Deps deps)
    : d_(std::move(deps)), writer_(d_.loop, d_.vaults, "seen", "[seen]") {}

void SeenKeeper::SetUser(const std::string& user_id) {
  user_id_ = user_id;
  writer_.SetUser(user_id);
  marks_.clear();
  ++generation_;
}

void SeenKeeper::Restore(const json& blob) {
  marks_.clear();
  ++generation_;
  if (!blob.is_array()) return;
  for (const auto& pair : blob) {
    if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_object()) {
      marks_[pair[0].get<std::string>()] = pair[1].get<SeenMark>();
    }
  }
}

json SeenKeeper::ToBlob() const {
  json blob = json::array();
  for (const auto& [id, mark] : marks_) blob.push_back({id, mark});
  return blob;
}

void SeenKeeper::Save() {
  writer_.Write(ToBlob());
}

bool SeenKeeper::Mark(const model::CoreSnapshot& snapshot, const std::string& id, SeenMode mode) {
  const model::ItemRow* row = FindRow(snapshot, id);
  if (row == nullptr) return false;
  // In modes other than kItem the item version counts as 0, so only the comments can be new.
  const int64_t v = mode == SeenMode::kItem ? row->version : 0;
  const int64_t cv = row->comment_version;
  int64_t seen_v = row->seen_version;
  int64_t seen_cv = row->seen_comment_version;
  if (auto it = marks_.find(id); it != marks_.end()) {
    // The further of the server's and the local mark counts. With comment version 4, a 2 on the
    // row and a 4 in the local mark, no comment is new.
    seen_v = std::max(seen_v, it->second.v);
    seen_cv = std::max(seen_cv, it->second.cv);
  }
  if (seen_v >= v && seen_cv >= cv) return false;
  Record(id, v, cv);
  return true;
}

void SeenKeeper::Record(const std::string& id, int64_t v, int64_t cv) {
  const std::string now =
      model::FormatInstant(model::Instant(std::chrono::milliseconds(d_.clock->NowMillis())));
  SeenMark& mark = marks_[id];  // a new mark starts at zero and covers nothing
  if (mark.v >= v && mark.cv >= cv && !mark.at.empty()) return;
  // The two times move separately: Record(id, 0, 3) on a mark with v 5 and cv 2 renews cat alone
  // and leaves v at 5.
  if (v > mark.v || mark.at.empty()) mark.at = now;
  if (cv > mark.cv || mark.cat.empty()) mark.cat = now;
  mark.v = std::max(mark.v, v);
  mark.cv = std::max(mark.cv, cv);
  mark.sent = false;
  ++generation_;
  Save();
  if (d_.changed) d_.changed();
  Send();
}

void SeenKeeper::Send(std::function<void()> done) {
  if (done) send_waiters_.push_back(std::move(done));
  if (sending_) return;
  if (user_id_.empty() || !d_.may_send()) {
    // Moved out first, since a waiter may call Send again and add to the list while it is walked.
    auto waiters = std::move(send_waiters_);
    send_waiters_.clear();
    for (auto& w : waiters) w();
    return;
  }
  sending_ = true;
  SendNext();
}

void SeenKeeper::SendNext() {
  auto unsent = std::find_if(marks_.begin(), marks_.end(),
                             [](const auto& entry) { return !entry.second.sent; });
  if (unsent == marks_.end() || user_id_.empty()) return FinishSending();
  const std::string id = unsent->first;
  // A copy, because marks_ can change before the answer comes; it is compared below with what is
  // then stored.
  const SeenMark sent = unsent->second;
  const std::string user = user_id_;
  const json args = {{"p_item", id},
                     {"p_seen_version", sent.v},
                     {"p_seen_comment_version", sent.cv},
                     {"p_seen_at", sent.at},
                     {"p_seen_comment_at", sent.cat}};
  d_.backend.Rpc("mark_item_seen", args, [this, id, sent, user](Result<json> answer) {
    if (user != user_id_) return;  // signed out or another user meanwhile
    if (!answer.ok()) {
      // A mark of an item that is gone will never be taken; anything else is tried again later.
      if (answer.status().code() == "NOT_FOUND") {
        marks_.erase(id);
        ++generation_;
      } else {
        std::cerr << "[seen] не отправилась: " << answer.status().code() << "\n";
        return FinishSending();
      }
    } else if (auto it = marks_.find(id);
               it != marks_.end() && it->second.v == sent.v && it->second.cv == sent.cv) {
      it->second.sent = true;  // a mark raised during the call stays unsent
    }
    SendNext();
  });
}

void SeenKeeper::FinishSending() {
  // Cleared before the waiters run, so that one of them can start a new round.
  sending_ = false;
  Save();
  auto waiters = std::move(send_waiters_);
  send_waiters_.clear();
  for (auto& w : waiters) w();
}

void SeenKeeper::Drop(const model::CoreSnapshot& snapshot) {
  bool dropped = false;
  for (auto it = marks_.begin(); it != marks_.end();) {
    const model::ItemRow* row = FindRow(snapshot, it->first);
    // A mark stays until both numbers are covered: with v 7 and cv 3, a row seen at 7 and 2 keeps
    // it. An item in neither list needs no mark.
    const bool shown = row == nullptr || (row->seen_version >= it->second.v &&
                                          row->seen_comment_version >= it->second.cv);
    if (it->second.sent && shown) {
      it = marks_.erase(it);
      dropped = true;
      ++generation_;
    } else {
      ++it;
    }
  }
  if (dropped) Save();
}

}  // namespace korvalen::sync
