/*
 * Keeps a device copy of the user's data in step with the Backend. Activate opens the vault,
 * restores the outbox and seen marks and reads the stored copy; from then on CheckStamp compares a
 * short stamp and, when it differs, either takes over seen marks or starts FullLoad. A load is a
 * LoadRun that fetches what changed, writes it to the vault and hands back a snapshot for
 * SetSnapshot. Readers get that snapshot with pending changes merged in. Opening, loading and
 * checking carry the activation number they began with and stop if it has moved.
 */
#include "korvalen/sync/sync_service.h"

#include <algorithm>
#include <deque>
#include <iostream>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "korvalen/model/json_parse.h"
#include "korvalen/model/timestamp.h"

namespace korvalen::sync {
namespace {

using model::CoreSnapshot;
using nlohmann::json;
using VaultPtr = vault::VaultService::VaultPtr;

std::string NowText(const platform::Clock& clock) {
  return model::FormatInstant(model::Instant(std::chrono::milliseconds(clock.NowMillis())));
}

std::string StampPart(const json& answer, const char* key) {
  // An absent or null part becomes empty text. A string goes in as it is and anything else as its
  // JSON text, so the number 12 gives 12.
  if (!answer.is_object() || !answer.contains(key) || answer[key].is_null()) return "";
  return answer[key].is_string() ? answer[key].get<std::string>() : answer[key].dump();
}

// The copy as the vault keeps it, read through its own handle: meta first (no meta, no copy),
// then the members; absent lists become empty lists.
Result<std::optional<CoreSnapshot>> ReadCopy(vault::Vault& vault) {
  Result<std::optional<json>> meta = vault.GetBlob("meta");
  if (!meta.ok()) return meta.status();
  // Having no copy is a success with an empty value, distinct from a read that failed.
  if (!*meta) return std::optional<CoreSnapshot>();
  json whole = {{"meta", **meta}};
  for (std::string_view member : model::kSnapshotMembers) {
    if (member == "meta") continue;
    Result<std::optional<json>> blob = vault.GetBlob(member);
    if (!blob.ok()) return blob.status();
    // session and inbox stay absent when not stored, because for them an empty list would say
    // something different from none.
    if (*blob) {
      whole[std::string(member)] = std::move(**blob);
    } else if (member != "session" && member != "inbox") {
      whole[std::string(member)] = json::array();
    }
  }
  Result<CoreSnapshot> parsed = model::ParseJson<CoreSnapshot>(whole);
  if (!parsed.ok()) return parsed.status();
  return std::optional<CoreSnapshot>(std::move(*parsed));
}

// One full load: the steps run one after another, each answer coming back on the loop.
struct LoadRun : std::enable_shared_from_this<LoadRun> {
  runtime::EventLoop& loop;
  client::Backend& backend;
  std::shared_ptr<platform::Clock> clock;
  VaultPtr vault;
  // Receives either the snapshot or the first failure, once.
  std::function<void(Result<CoreSnapshot>)> done;
  std::function<void(std::string_view phase, int64_t done, int64_t total)> progress;
  std::string stamp;
  json bundle;
  json inbox;
  json members;  // the snapshot's members as the server sent them, for the vault
  CoreSnapshot snapshot;
  std::vector<std::string> body_ids;
  std::unordered_map<std::string, int64_t> body_revs;  // of body_ids, as the manifest lists them
  size_t next_body = 0;                                // the first of body_ids not asked for yet
  size_t bodies_stored = 0;  // how many of body_ids were asked for and written
  bool body_request_out = false;
  bool body_write_out = false;
  // Each entry pairs the number of ids asked for with the rows that came, which can be fewer;
  // progress counts the ids.
  std::deque<std::pair<size_t, std::vector<vault::RevisionedValue>>> bodies_waiting;
  bool ended = false;
  // Items whose messages must be fetched, each with the msg_rev to store beside them.
  std::vector<std::pair<std::string, int64_t>> thread_anchors;
  int64_t fetched = 0;
  int64_t dropped = 0;

  LoadRun(runtime::EventLoop& l, client::Backend& b, std::shared_ptr<platform::Clock> c)
      : loop(l), backend(b), clock(std::move(c)) {}

  // Ends the load with a failure; steps still under way find it ended and stop.
  void Fail(const Status& s) {
    if (ended) return;
    ended = true;
    done(s);
  }

  void Start() {
    auto self = shared_from_this();
    // The stamp is read before the data. A change landing between the two makes the stored stamp
    // too old, which costs another load at the next check; read afterwards, the stamp would cover
    // a change the copy lacks.
    progress("stamp", 0, 0);
    backend.Rpc("sync_stamp_all", json::object(), [self](Result<json> answer) {
      if (!answer.ok()) return self->Fail(answer.status());
      self->stamp = SyncStampOf(*answer);
      self->FetchData();
    });
  }

  void FetchData() {
    auto self = shared_from_this();
    progress("bundle", 0, 0);
    // Counts the two parallel answers down. Both have to arrive before anything is decided, even
    // if the first has failed; if both fail, the later status is the one passed on.
    auto remaining = std::make_shared<int>(2);
    auto failed = std::make_shared<std::optional<Status>>();
    auto joined = [self, remaining, failed]() {
      if (--*remaining > 0) return;
      if (*failed) return self->Fail(**failed);
      self->Split();
    };
    backend.Rpc("sync_bundle", json::object(), [self, failed, joined](Result<json> answer) {
      if (!answer.ok())
        *failed = answer.status();
      else
        self->bundle = std::move(*answer);
      joined();
    });
    backend.Rpc("list_my_inbox", json::object(), [self, failed, joined](Result<json> answer) {
      if (!answer.ok())
        *failed = answer.status();
      else
        self->inbox = std::move(*answer);
      joined();
    });
  }

  void Split() {
    if (!bundle.is_object()) return Fail(Status("BAD_RESPONSE", "sync_bundle"));
    json whole = json::object();
    for (const char* member : {"manifest", "relations", "access", "trash", "session"}) {
      // A null member is treated like a missing one, so the lists are filled in below and a
      // missing session stays out.
      if (bundle.contains(member) && !bundle[member].is_null())
        whole[member] = std::move(bundle[member]);
    }
    for (const char* member : {"manifest", "relations", "access"}) {
      if (!whole.contains(member)) whole[member] = json::array();
    }
    if (!whole.contains("trash")) whole["trash"] = json::array();
    whole["inbox"] = inbox.is_array() ? std::move(inbox) : json::array();
    // Ids in the trash list decide where a row goes: a core row with such an id lands in trashCore
    // and any other in core, so each row ends up in exactly one of the two.
    std::set<std::string> trashed;
    for (const auto& entry : whole["trash"]) {
      if (entry.is_object() && entry.contains("id") && entry["id"].is_string())
        trashed.insert(entry["id"].get<std::string>());
    }
    whole["core"] = json::array();
    whole["trashCore"] = json::array();
    json core = bundle.contains("core") ? std::move(bundle["core"]) : json::array();
    for (auto& row : core) {
      const bool in_trash = row.is_object() && row.contains("id") && row["id"].is_string() &&
                            trashed.contains(row["id"].get<std::string>());
      whole[in_trash ? "trashCore" : "core"].push_back(std::move(row));
    }
    // Parsed empty here; WriteBlobs fills in meta once the load has its figures.
    whole["meta"] = json::object();
    Result<CoreSnapshot> parsed = model::ParseJson<CoreSnapshot>(whole);
    if (!parsed.ok()) return Fail(parsed.status());
    snapshot = std::move(*parsed);
    bundle = nullptr;
    // The members as they came are what the vault keeps: writing the snapshot out again would
    // cost as much as reading it.
    whole.erase("meta");
    members = std::move(whole);
    PlanBodies();
  }

  // Compares the manifest's revisions with those in the vault to fetch only what differs. With 5
  // in the manifest, a stored 5 is skipped, while a stored 4 or none puts the id on the list.
  void PlanBodies() {
    auto self = shared_from_this();
    // The work fills body_ids, body_revs and thread_anchors; no other step of the run is under way
    // until the second callback starts PumpBodies.
    loop.Offload<Status>(
        [self]() -> Status {
          Result<std::map<std::string, int64_t>> revs = self->vault->BodyRevs();
          if (!revs.ok()) return revs.status();
          Result<std::map<std::string, int64_t>> msg_revs = self->vault->MessageRevs();
          if (!msg_revs.ok()) return msg_revs.status();
          std::set<std::string> listed;
          std::set<std::string> threaded;
          for (const auto& entry : self->snapshot.manifest) {
            listed.insert(entry.id);
            auto have = revs->find(entry.id);
            if (have == revs->end() || have->second != entry.rev) {
              self->body_ids.push_back(entry.id);
              self->body_revs.emplace(entry.id, entry.rev);
            }
            // With msg_rev 0 an item has no thread to keep, so messages stored for it from earlier
            // are dropped below.
            if (entry.msg_rev > 0) {
              threaded.insert(entry.id);
              auto thread = msg_revs->find(entry.id);
              if (thread == msg_revs->end() || thread->second != entry.msg_rev) {
                self->thread_anchors.emplace_back(entry.id, entry.msg_rev);
              }
            }
          }
          std::vector<std::string> gone_bodies;
          for (const auto& [id, rev] : *revs) {
            if (!listed.contains(id)) gone_bodies.push_back(id);
          }
          std::vector<std::string> gone_threads;
          for (const auto& [id, rev] : *msg_revs) {
            if (!threaded.contains(id)) gone_threads.push_back(id);
          }
          // Counts bodies only: those the vault holds for ids no longer in the manifest.
          self->dropped = static_cast<int64_t>(gone_bodies.size());
          if (Status s = self->vault->DropBodies(gone_bodies); !s.ok()) return s;
          return self->vault->DropMessages(gone_threads);
        },
        [self](Status s) {
          if (!s.ok()) return self->Fail(s);
          self->PumpBodies();
        });
  }

  // Bodies come in chunks of kBodyChunk ids. The next chunk is asked for while the one before is
  // being written, and at most kBodyChunksAhead fetched chunks wait for the vault, so the network
  // and the disk work at the same time and memory stays bounded.
  void PumpBodies() {
    if (ended) return;
    progress("bodies", static_cast<int64_t>(bodies_stored), static_cast<int64_t>(body_ids.size()));
    // Starting the write first takes a chunk off the queue, which may make room for the request
    // that follows.
    if (!body_write_out && !bodies_waiting.empty()) WriteNextBodies();
    if (!body_request_out && next_body < body_ids.size() &&
        bodies_waiting.size() < kBodyChunksAhead) {
      RequestNextBodies();
    }
    // Threads begin only when no id is left to ask for and no chunk is in flight, waiting or being
    // written. With nothing to fetch this holds on the first pass.
    if (next_body >= body_ids.size() && !body_request_out && !body_write_out &&
        bodies_waiting.empty()) {
      FetchThreads(0);
    }
  }

  void RequestNextBodies() {
    auto self = shared_from_this();
    // If the chunk were 100 and 250 ids were listed, the ranges would be 0 to 100, 100 to 200 and
    // 200 to 250, with the end excluded.
    const size_t to = std::min(body_ids.size(), next_body + kBodyChunk);
    const std::vector<std::string> ids(body_ids.begin() + next_body, body_ids.begin() + to);
    next_body = to;
    body_request_out = true;
    backend.Rpc("sync_bodies", {{"p_ids", ids}}, [self, count = ids.size()](Result<json> rows) {
      self->body_request_out = false;
      if (!rows.ok()) return self->Fail(rows.status());
      if (!rows->is_array()) return self->Fail(Status("BAD_RESPONSE", "sync_bodies"));
      std::vector<vault::RevisionedValue> bodies;
      bodies.reserve(rows->size());
      for (auto& row : *rows) {
        if (!row.is_object() || !row.contains("id") || !row["id"].is_string()) continue;
        std::string id = row["id"].get<std::string>();
        // Stored under the manifest's revision, since PlanBodies compares against the manifest
        // next time. The row's own rev serves only an id that was not on the list.
        const auto rev = self->body_revs.find(id);
        const int64_t stored_rev =
            rev != self->body_revs.end() ? rev->second : row.value("rev", int64_t{0});
        json body = {
            {"version", row.value("version", int64_t{1})},
            {"details", row.contains("details") ? std::move(row["details"]) : json::object()}};
        bodies.push_back({std::move(id), stored_rev, std::move(body)});
      }
      self->fetched += static_cast<int64_t>(bodies.size());
      self->bodies_waiting.push_back({count, std::move(bodies)});
      self->PumpBodies();
    });
  }

  void WriteNextBodies() {
    auto self = shared_from_this();
    // Taken off the queue on the loop; the offloaded work gets its own vector, so bodies_waiting
    // is touched by the loop alone.
    auto [count, bodies] = std::move(bodies_waiting.front());
    bodies_waiting.pop_front();
    body_write_out = true;
    loop.Offload<Status>(
        [self, bodies = std::move(bodies)] { return self->vault->PutBodies(bodies); },
        [self, count](Status s) {
          self->body_write_out = false;
          if (!s.ok()) return self->Fail(s);
          self->bodies_stored += count;
          self->PumpBodies();
        });
  }

  // Unlike bodies, threads go strictly in turn: fetch a chunk, store it, then call again with the
  // next start.
  void FetchThreads(size_t from) {
    progress("threads", static_cast<int64_t>(from), static_cast<int64_t>(thread_anchors.size()));
    if (from >= thread_anchors.size()) return WriteBlobs();
    auto self = shared_from_this();
    const size_t to = std::min(thread_anchors.size(), from + kThreadChunk);
    std::vector<std::string> anchors;
    std::map<std::string, int64_t> revs;
    for (size_t i = from; i < to; ++i) {
      anchors.push_back(thread_anchors[i].first);
      revs[thread_anchors[i].first] = thread_anchors[i].second;
    }
    backend.Rpc("sync_messages", {{"p_anchors", anchors}}, [self, to, revs](Result<json> rows) {
      if (!rows.ok()) return self->Fail(rows.status());
      if (!rows->is_array()) return self->Fail(Status("BAD_RESPONSE", "sync_messages"));
      std::map<std::string, json> threads;
      // Every anchor asked for starts with an empty list, so one without rows is stored too, at
      // its revision, and is not fetched again until msg_rev moves.
      for (const auto& [anchor, rev] : revs) threads[anchor] = json::array();
      for (auto row : *rows) {
        if (!row.is_object() || !row.contains("anchor_id") || !row["anchor_id"].is_string())
          continue;
        const std::string anchor = row["anchor_id"].get<std::string>();
        // The anchor is the key the thread is stored under, so the rows are kept without it.
        row.erase("anchor_id");
        if (threads.contains(anchor)) threads[anchor].push_back(std::move(row));
      }
      std::vector<vault::RevisionedValue> values;
      for (auto& [anchor, thread] : threads)
        values.push_back({anchor, revs.at(anchor), std::move(thread)});
      self->loop.Offload<Status>(
          [self, values = std::move(values)] { return self->vault->PutMessages(values); },
          [self, to](Status s) {
            if (!s.ok()) return self->Fail(s);
            self->FetchThreads(to);
          });
    });
  }

  void WriteBlobs() {
    auto self = shared_from_this();
    progress("write", 0, 0);
    snapshot.meta.at = NowText(*clock);
    snapshot.meta.objects = static_cast<int64_t>(snapshot.manifest.size());
    snapshot.meta.fetched = fetched;
    snapshot.meta.dropped = dropped;
    snapshot.meta.stamp = stamp;
    loop.Offload<Status>(
        [self]() -> Status {
          // Taking the members out of the run frees them when this work ends.
          const json data = std::exchange(self->members, nullptr);
          if (Status s = self->vault->PutBlobs(data); !s.ok()) return s;
          // Failing to learn the size does not fail the load; meta.bytes just keeps its earlier
          // value.
          if (Result<int64_t> size = self->vault->Size(); size.ok())
            self->snapshot.meta.bytes = *size;
          // "meta" last: a load cut short before this line leaves the previous copy in force.
          return self->vault->PutBlobs({{"meta", self->snapshot.meta}});
        },
        [self](Status s) {
          if (!s.ok()) return self->Fail(s);
          self->done(std::move(self->snapshot));
        });
  }
};

// The stamp without its seen-marks part: what differs only after "#" is seen marks moving.
std::string_view StampBeforeSeen(std::string_view stamp) {
  // Without a # find gives npos and the whole stamp is returned.
  return stamp.substr(0, stamp.find('#'));
}

}  // namespace

// Joins the parts in a fixed order with seen last, after the #. Content 12, comments 3, inbox 0,
// no trash, session x and seen 9 give 12|3|0||x#9.
std::string SyncStampOf(const json& answer) {
  return StampPart(answer, "content") + "|" + StampPart(answer, "comments") + "|" +
         StampPart(answer, "inbox") + "|" + StampPart(answer, "trash") + "|" +
         StampPart(answer, "session") + "#" + StampPart(answer, "seen");
}

// Reports what changed between two copies, leaving out this device's own recent work. A new row
// adds its type, a row with another version its id, and a vanished one both.
ChangeSet CompareSnapshots(const CoreSnapshot& before, const CoreSnapshot& after,
                           const std::function<bool(const std::string&)>& fresh,
                           const std::map<std::string, int64_t>& confirmed) {
  ChangeSet changes;
  std::map<std::string, const model::ItemRow*> old_rows;
  for (const auto& row : before.core) old_rows[row.id] = &row;
  std::set<std::string> new_ids;
  for (const auto& row : after.core) {
    // Noted before the skips below, or a confirmed row would look as if it had vanished.
    new_ids.insert(row.id);
    if (fresh(row.id)) continue;
    // With version 8 confirmed, a row at 8 or less is taken for this device's own change coming
    // back, while 9 counts as a change from elsewhere.
    if (auto c = confirmed.find(row.id); c != confirmed.end() && row.version <= c->second) continue;
    auto old = old_rows.find(row.id);
    if (old == old_rows.end()) {
      changes.types.insert(row.type);
    } else if (old->second->version != row.version) {
      changes.items.insert(row.id);
    }
  }
  for (const auto& row : before.core) {
    if (!new_ids.contains(row.id) && !fresh(row.id)) {
      changes.items.insert(row.id);
      changes.types.insert(row.type);
    }
  }
  std::map<std::string, int64_t> old_msg;
  for (const auto& entry : before.manifest) old_msg[entry.id] = entry.msg_rev;
  for (const auto& entry : after.manifest) {
    auto old = old_msg.find(entry.id);
    // An entry new to the manifest is passed over; only a moved msg_rev counts.
    if (old != old_msg.end() && old->second != entry.msg_rev && !fresh(entry.id)) {
      changes.items.insert("msg:" + entry.id);
    }
  }
  if (before.inbox && after.inbox) {
    // Only the sets of ids are compared, so another order or altered text in an entry is no
    // change.
    auto ids = [&](const std::vector<model::InboxEntry>& entries) {
      std::set<std::string> out;
      for (const auto& e : entries) {
        if (fresh(e.id) || (e.item_id && fresh(*e.item_id))) continue;
        out.insert(e.id);
      }
      return out;
    };
    if (ids(*before.inbox) != ids(*after.inbox)) changes.types.insert("inbox");
  }
  return changes;
}

// Ties the parts together with callbacks into this object: router and sender mark items fresh and
// save the outbox through it, and the triggers start FullLoad or CheckStamp.
SyncService::SyncService(Deps deps)
    : d_(std::move(deps)),
      seen_({d_.loop, d_.backend, d_.vaults, d_.clock,
             [this] { return d_.has_session() && triggers_.online(); },
             [this] { Emit("sync.seen"); }}),
      outbox_(d_.clock),
      outbox_writer_(d_.loop, d_.vaults, "outbox", "[outbox]"),
      sender_({d_.loop, outbox_, d_.backend, d_.clock, d_.has_session,
               [this] { return snapshot(); }, [this](const std::string& id) { FreshMark(id); },
               [this](const std::string& id, int64_t v) { ConfirmVersion(id, v); }, nullptr,
               [this](std::function<void(Status)> done) { SaveOutbox(std::move(done)); }}),
      // Until the outbox is back from the vault a queued change could be overwritten by it, so
      // calls go straight to the Backend meanwhile.
      router_({outbox_, sender_, d_.backend, d_.random, [this] { return ready_; },
               [this] { return snapshot(); },
               [this] { quiet_until_ = d_.clock->NowMillis() + kQuietMillis; },
               [this](const std::string& id) { FreshMark(id); },
               [this](const std::string& id) { return tracker_.HasUnseenChange(id); },
               [this](std::function<void(Status)> done) { SaveOutbox(std::move(done)); }}),
      triggers_({d_.loop, d_.clock, [this] { return active(); },
                 [this](RefreshTriggers::Done done) { FullLoad(std::move(done)); },
                 [this](RefreshTriggers::Done done) { CheckStamp(std::move(done)); },
                 [this] { return loading_; }, [this] { return quiet_until_; },
                 [this] { seen_.Send(); }}) {
  outbox_.OnChange([this](const std::string& start) {
    // Saved at each change without a waiter; a caller that needs the result calls SaveOutbox again
    // and joins this write.
    SaveOutbox(nullptr);
    Emit("outbox.changed");
    if (!start.empty()) sender_.Start(start);
  });
}

void SyncService::Emit(const std::string& event) {
  if (listener_) listener_(event);
}

void SyncService::SaveOutbox(std::function<void(Status)> done) {
  const uint64_t counter = outbox_.change_counter();
  // The counter stands for the outbox's state. If state 8 is already written, a caller waiting for
  // 8 gets Ok at once.
  if (done && written_counter_ == counter) return done(Status::Ok());
  // Queueing saves on the outbox's change; the caller that then waits for the save shares that
  // write rather than writing the same outbox twice. A write that failed is tried again.
  if (done && handed_counter_ == counter && !outbox_writer_.idle()) {
    return outbox_writer_.Flushed(std::move(done));
  }
  handed_counter_ = counter;
  outbox_writer_.Write(outbox_.ToJson(), [this, counter, done = std::move(done)](Status status) {
    // Raised only on success, so after a failure the numbers still differ and the next waiting
    // caller writes again.
    if (status.ok()) written_counter_ = std::max(written_counter_, counter);
    if (done) done(status);
  });
}

void SyncService::Activate(const std::string& user_id, std::function<void(Status)> done) {
  if (user_id == user_id_) {
    if (done) done(Status::Ok());
    return;
  }
  Deactivate();
  user_id_ = user_id;
  // The number also tells apart two sign-ins of the same user, which comparing user ids would not.
  const uint64_t activation = ++activation_;
  outbox_.SetUser(user_id);
  outbox_writer_.SetUser(user_id);
  seen_.SetUser(user_id);
  sender_.Resume();
  d_.vaults.OpenBulk(user_id, [this, activation, done](Result<VaultPtr> vault) {
    if (activation != activation_) return;
    if (!vault.ok()) {
      std::cerr << "[offline] снимок не поднялся: " << vault.status().message() << "\n";
      if (done) done(vault.status());
      return;
    }
    // Carries what was read from the vault back to the loop, where the service's own members are
    // updated.
    struct Opened {
      Status status;
      json outbox;
      json seen;
      std::optional<CoreSnapshot> copy;
    };
    d_.loop.Offload<Opened>(
        [vault = *vault]() {
          Opened opened;
          Result<std::optional<json>> outbox = vault->GetBlob("outbox");
          if (outbox.ok() && *outbox) opened.outbox = std::move(**outbox);
          Result<std::optional<json>> seen = vault->GetBlob("seen");
          if (seen.ok() && *seen) opened.seen = std::move(**seen);
          Result<std::optional<CoreSnapshot>> copy = ReadCopy(*vault);
          if (copy.ok()) {
            opened.copy = std::move(*copy);
          } else {
            opened.status = copy.status();
          }
          // An outbox that could not be read outranks a failure of the copy in the reported
          // status.
          if (!outbox.ok()) opened.status = outbox.status();
          return opened;
        },
        [this, activation, done](Opened opened) {
          if (activation != activation_) return;
          outbox_.Restore(opened.outbox);
          ready_ = true;
          seen_.Restore(opened.seen);
          if (!opened.status.ok()) {
            std::cerr << "[offline] снимок не поднялся: " << opened.status.message() << "\n";
          }
          // The first read of the copy does not count as a replacement: no comparison.
          if (!snapshot_ && opened.copy) {
            snapshot_ = std::make_shared<const CoreSnapshot>(std::move(*opened.copy));
            snapshot_user_ = user_id_;
          }
          Emit("outbox.changed");
          Emit("sync.snapshot");
          // Triggers start after the stored copy is in place, so a load they begin has something
          // to compare with.
          triggers_.Start();
          seen_.Send();
          if (done) done(opened.status);
        });
  });
}

void SyncService::Deactivate() {
  if (user_id_.empty()) return;
  ++activation_;
  sender_.Stop();
  triggers_.Stop();
  user_id_.clear();
  ready_ = false;
  outbox_.Clear();
  outbox_.SetUser("");
  outbox_writer_.SetUser("");
  snapshot_.reset();
  merged_ = {};
  snapshot_user_.clear();
  snapshot_read_since_ = 0;
  fresh_.clear();
  confirmed_.clear();
  seen_.SetUser("");
  // The list is moved out first, since a waiter may call back into the service and add to it.
  auto waiters = std::move(load_waiters_);
  load_waiters_.clear();
  loading_ = false;
  for (auto& w : waiters) {
    if (w) w(Status("CLOSED", "signed out"));
  }
  Emit("outbox.changed");
  Emit("sync.snapshot");
}

// Marks an item as touched by this device for kFreshMillis; CompareSnapshots skips it meanwhile,
// and a new mark restarts the time.
void SyncService::FreshMark(const std::string& item_id) {
  fresh_[item_id] = d_.clock->NowMillis() + kFreshMillis;
}

bool SyncService::IsFresh(const std::string& item_id) const {
  auto it = fresh_.find(item_id);
  return it != fresh_.end() && it->second > d_.clock->NowMillis();
}

void SyncService::ConfirmVersion(const std::string& item_id, int64_t version) {
  int64_t& known = confirmed_[item_id];
  // An unknown item starts at 0, and max keeps a late answer with a lower version from undoing a
  // higher one.
  known = std::max(known, version);
}

std::shared_ptr<const CoreSnapshot> SyncService::ReadSnapshot(const std::string& tag) {
  if (!snapshot_) return nullptr;
  if (!tag.empty()) tracker_.RecordRead(tag);
  // The merged view is built again only if the base, the outbox or the marks have changed since;
  // otherwise callers share the same object.
  if (merged_.base != snapshot_ || merged_.outbox != outbox_.change_counter() ||
      merged_.seen != seen_.generation()) {
    merged_.base = snapshot_;
    merged_.outbox = outbox_.change_counter();
    merged_.seen = seen_.generation();
    // With nothing pending the base itself is the view and no copy is made.
    merged_.view = outbox_.empty() && seen_.marks().empty()
                       ? snapshot_
                       : std::make_shared<const CoreSnapshot>(
                             MergePending(*snapshot_, outbox_, seen_.marks(), NowText(*d_.clock)));
  }
  return merged_.view;
}

void SyncService::SetSnapshot(std::optional<CoreSnapshot> snapshot) {
  // Has to run while snapshot_ still holds the old copy. Another user's copy is not compared, and
  // without an earlier one there is nothing to report.
  if (snapshot && snapshot_ && snapshot_user_ == user_id_) {
    tracker_.Apply(CompareSnapshots(
        *snapshot_, *snapshot, [this](const std::string& id) { return IsFresh(id); }, confirmed_));
    Emit("sync.changes");
  }
  merged_ = {};  // the old copy's memory goes now, not at the next read
  snapshot_ = snapshot ? std::make_shared<const CoreSnapshot>(std::move(*snapshot)) : nullptr;
  snapshot_user_ = snapshot_ ? user_id_ : std::string();
  if (snapshot_) {
    outbox_.Reconcile(*snapshot_, snapshot_read_since_);
    seen_.Drop(*snapshot_);
  }
  if (!snapshot_) d_.vaults.CloseShared();
  Emit("sync.snapshot");
}

void SyncService::FullLoad(std::function<void(Status)> done) {
  if (!active()) {
    if (done) done(Status("UNAVAILABLE", "offline store is not available"));
    return;
  }
  // Each caller that gets here is listed, and those arriving during a load share its outcome.
  load_waiters_.push_back(std::move(done));
  if (loading_) return;
  loading_ = true;
  triggers_.NoteLoad();
  const uint64_t activation = activation_;
  const std::string user = user_id_;
  // Another user's copy on this device goes before this user's copy is written.
  std::vector<std::string> others;
  for (const auto& id : d_.vaults.Users()) {
    if (id != user) others.push_back(id);
  }
  auto start = [this, activation, user] {
    // Deleting copies takes time, and the user may have signed out by then.
    if (activation != activation_) return;
    d_.vaults.AddUser(user);
    d_.vaults.OpenBulk(user, [this, activation](Result<VaultPtr> vault) {
      if (activation != activation_) return;
      if (!vault.ok()) return FinishLoad(vault.status());
      auto run = std::make_shared<LoadRun>(d_.loop, d_.backend, d_.clock);
      run->vault = *vault;
      run->progress = [this, activation](std::string_view phase, int64_t done, int64_t total) {
        if (activation != activation_) return;
        load_progress_ = {{"phase", phase}, {"done", done}, {"total", total}};
        Emit("sync.progress");
      };
      // Taken before the first request, so it is not later than the data. Reconcile receives it
      // through snapshot_read_since_, which is therefore set ahead of SetSnapshot.
      const int64_t read_since = d_.clock->NowMillis();
      run->done = [this, activation, read_since](Result<CoreSnapshot> loaded) {
        if (activation != activation_) return;
        if (!loaded.ok()) return FinishLoad(loaded.status());
        snapshot_read_since_ = read_since;
        SetSnapshot(std::move(*loaded));
        FinishLoad(Status::Ok());
      };
      run->Start();
    });
  };
  // An asynchronous loop: each deletion calls the next index when it ends, and past the last one
  // the load starts. With no other users it starts at once. The function object holds a pointer to
  // itself, which keeps it alive between deletions.
  auto remove_next = std::make_shared<std::function<void(size_t)>>();
  *remove_next = [this, others, start, remove_next](size_t i) {
    if (i == others.size()) {
      auto run = start;        // this lambda dies with the next line; keep what it runs
      *remove_next = nullptr;  // breaks the cycle
      return run();
    }
    d_.vaults.DeleteCopy(others[i], [remove_next, i] { (*remove_next)(i + 1); });
  };
  (*remove_next)(0);
}

void SyncService::ManualRefresh(std::function<void(Status)> done) {
  triggers_.ManualRefresh(std::move(done));
}

void SyncService::FinishLoad(Status status) {
  if (!status.ok()) std::cerr << "[offline] сверка не прошла: " << status.message() << "\n";
  // Reset before the waiters run, so one that asks for a load starts a new one instead of joining
  // this finished one.
  loading_ = false;
  load_progress_ = nullptr;
  Emit("sync.progress");
  auto waiters = std::move(load_waiters_);
  load_waiters_.clear();
  for (auto& w : waiters) {
    if (w) w(status);
  }
}

// Asks for the stamp and picks the cheapest way to catch up: nothing if it is equal, the seen
// marks alone if only the part after # moved, and otherwise a full load.
void SyncService::CheckStamp(std::function<void(Status)> done) {
  if (!active()) {
    if (done) done(Status::Ok());
    return;
  }
  const uint64_t activation = activation_;
  triggers_.NoteStampCheck();
  d_.backend.Rpc("sync_stamp_all", json::object(), [this, activation, done](Result<json> answer) {
    if (activation != activation_) return;
    if (!answer.ok()) {
      if (done) done(answer.status());
      return;
    }
    const std::string stamp = SyncStampOf(*answer);
    const std::optional<std::string> known = snapshot_ ? snapshot_->meta.stamp : std::nullopt;
    if (known && *known == stamp) {
      if (done) done(Status::Ok());
      return;
    }
    // 12|3|0||x#9 against 12|3|0||x#10 differs in seen marks only. Without a known stamp this is
    // false and everything is loaded.
    const bool only_seen = known && StampBeforeSeen(*known) == StampBeforeSeen(stamp);
    if (!only_seen || !snapshot_) return FullLoad(done);
    // Only seen marks moved elsewhere: take the seen values into the copy in memory and keep
    // everything else. The vault keeps its older stamp, so after a restart the next check fetches
    // the marks again; writing rows here would race a full load writing newer ones.
    d_.backend.Rpc("sync_seen", json::object(), [this, activation, stamp, done](Result<json> rows) {
      if (activation != activation_) return;
      if (!rows.ok()) {
        if (done) done(rows.status());
        return;
      }
      if (loading_) {  // the load under way brings the marks with everything else
        load_waiters_.push_back(done);
        return;
      }
      const auto& current = snapshot_ ? snapshot_->meta.stamp : std::nullopt;
      if (!current || StampBeforeSeen(*current) != StampBeforeSeen(stamp)) {
        if (done) done(Status::Ok());  // a load came in between, with newer marks
        return;
      }
      std::map<std::string, std::pair<int64_t, int64_t>> seen;
      if (rows->is_array()) {
        for (const auto& r : *rows) {
          // A row is a list of id, seen version and seen comment version; one of another shape is
          // skipped.
          if (r.is_array() && r.size() >= 3 && r[0].is_string() && r[1].is_number() &&
              r[2].is_number()) {
            seen[r[0].get<std::string>()] = {r[1].get<int64_t>(), r[2].get<int64_t>()};
          }
        }
      }
      // Works on a copy, since the current snapshot is const and readers may still hold it.
      CoreSnapshot next = *snapshot_;
      auto apply = [&](model::ItemRow& row) {
        auto it = seen.find(row.id);
        // The answer counts as complete: an item missing from it goes back to 0.
        row.seen_version = it == seen.end() ? 0 : it->second.first;
        row.seen_comment_version = it == seen.end() ? 0 : it->second.second;
      };
      for (auto& row : next.core) apply(row);
      if (next.trashCore) {
        for (auto& row : *next.trashCore) apply(row);
      }
      next.meta.stamp = stamp;
      // snapshot_read_since_ stays as it was, because the item rows still come from the earlier
      // read.
      SetSnapshot(std::move(next));
      if (done) done(Status::Ok());
    });
  });
}

bool SyncService::MarkSeen(const std::string& item_id, SeenMode mode) {
  if (!snapshot_) return false;
  // Passes the copy without pending marks; Mark takes the local ones into account itself.
  return seen_.Mark(*snapshot_, item_id, mode);
}

void SyncService::ReadBody(const std::string& item_id, std::function<void(Result<json>)> done) {
  if (!active()) return done(Status("UNAVAILABLE", "no device copy"));
  d_.vaults.Shared(user_id_, [this, item_id, done](Result<VaultPtr> vault) {
    if (!vault.ok()) return done(vault.status());
    d_.loop.Offload<Result<std::optional<json>>>(
        [vault = *vault, item_id] { return vault->GetBody(item_id); },
        [this, item_id, done](Result<std::optional<json>> body) {
          if (!body.ok()) return done(body.status());
          // A body the vault lacks is passed on as null rather than reported as an error, and
          // BodyOverlay determines the result.
          done(outbox_.BodyOverlay(item_id, *body ? **body : json()));
        });
  });
}

}  // namespace korvalen::sync
