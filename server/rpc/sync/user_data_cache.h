// Users' data kept between listings. A listing evaluates over all of the user's data, and reading
// it from the store costs far more than the evaluation; most listings follow one another with
// nothing changed in between (a user moving between views). The store moves a user's
// `data_version` with every change of what the user sees (triggers keep it, so every writer
// moves it, on any server instance), and a kept copy serves only while its version holds.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "korvalen/model/core_snapshot.h"
#include "korvalen/model/timestamp.h"
#include "korvalen/server/store/database.h"

namespace korvalen::server {

class UserDataCache {
 public:
  // The data of `user_id` as of `now`, for listings: every part but the manifest, with the
  // details listings read. Names on access rows may lag behind a renaming (listings show none).
  // Kept copies hold at most `max_rows` rows in all, the least recently used going first; a
  // user with more is read afresh each time.
  // REQUIRES: inside Database::Run.
  std::shared_ptr<const model::CoreSnapshot> Get(Tx& tx, std::string_view user_id,
                                                 model::Instant now, size_t max_rows);

 private:
  struct Entry {
    int64_t version;
    // The copy holds from its load until the first of its trash entries expires.
    model::Instant loaded_at, expires_at;
    std::shared_ptr<const model::CoreSnapshot> data;
    size_t rows;
    std::list<std::string>::iterator recency;
  };

  std::shared_ptr<const model::CoreSnapshot> Find(const std::string& user_id, int64_t version,
                                                  model::Instant now);
  void Keep(const std::string& user_id, Entry entry, size_t max_rows);
  void Drop(std::unordered_map<std::string, Entry>::iterator it);

  std::mutex mu_;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> recency_;  // most recently used first
  size_t rows_ = 0;
};

}  // namespace korvalen::server
