// The engine operations of the generic item readers and helpers the screens share: error texts,
// input limits, seen marks, details, checklist rows, comment threads, the session summary, people
// names, the last edit of items, item briefs, history lines, neighbour counts and tags found or
// created by name. Each reads the device copy in device-copy mode and asks the Backend otherwise
// (docs/engine-api.md). REQUIRES: every operation runs on the engine loop thread.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvalen/client/backend.h"
#include "korvalen/platform/clock.h"
#include "korvalen/runtime/event_loop.h"
#include "korvalen/sync/sync_service.h"
#include "korvalen/vault/vault_service.h"
#include "operation_args.h"

namespace korvalen::client {

class ItemOperations {
 public:
  struct Deps {
    runtime::EventLoop& loop;
    Backend& backend;
    sync::SyncService& sync;
    vault::VaultService& vaults;
    std::shared_ptr<platform::Clock> clock;
    std::function<std::string()> user_id;  // the signed-in user, or ""
  };

  explicit ItemOperations(Deps deps) : d_(deps) {}
  void Register(Operations& ops);

 private:
  struct Brief {
    nlohmann::json value;  // {id, type, title}, or null when the Backend left the id out
    int64_t expires = 0;
  };
  struct LastEdit {
    std::string at;  // updated_at, else created_at
    int64_t version = 0;
    std::string created_by;
    std::string updated_by;
  };
  struct BriefWaiter {
    std::vector<std::string> ids;
    nlohmann::json answers;      // one entry per id; those at `asked` are filled in on answer
    std::vector<size_t> asked;   // the positions waiting for the Backend's items_brief
    Engine::Reply reply;
  };

  bool CopyReadable() const { return d_.sync.active() && d_.sync.snapshot() != nullptr; }
  bool Readable(const std::string& id) const;
  model::Instant Now() const;

  // Reads the stored body of a readable item (null otherwise), in both modes as {version,
  // details}.
  void Body(const std::string& id, std::function<void(Result<nlohmann::json>)> done);
  // The copy answers the briefs it has, the cache those the Backend answered within 5 minutes;
  // the rest wait for the turn's one items_brief call.
  void Briefs(std::vector<std::string> ids, Engine::Reply reply);
  void FlushBriefs();
  // `unknown`: ids the Backend could not be asked about ({unknown: true}, never cached).
  void AnswerBriefWaiters(std::vector<BriefWaiter> waiters, const std::set<std::string>& unknown);
  void People(std::vector<std::string> ids, Engine::Reply reply);
  void FindOrCreateTag(const std::string& name, const nlohmann::json& color, Engine::Reply reply);
  // Keeps the last edit of every item a listing or a card of the Backend answered with.
  void FeedEdits(const nlohmann::json& rows);
  void Edits(std::vector<std::string> ids, Engine::Reply reply);

  Deps d_;
  std::map<std::string, Brief> briefs_;
  std::vector<std::string> brief_queue_;
  std::vector<BriefWaiter> brief_waiters_;
  bool brief_flush_posted_ = false;
  std::map<std::string, LastEdit> edits_;     // direct mode: item id -> what listings said
  std::map<std::string, std::string> names_;  // user id -> display name
};

}  // namespace korvalen::client
