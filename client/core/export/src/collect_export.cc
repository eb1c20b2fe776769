/*
 * Collects one user's export as a chain of asynchronous steps on the loop: item tree, bodies,
 * comment threads, file versions, then a look at which versions the device holds. Each step starts
 * the next from its last callback, and the shared run object carries the partly filled result
 * between them. Vault reads happen on workers and hand back plain values, which the loop then
 * merges. A failure or a cancel at one step ends the chain and answers with that status instead of
 * partial data.
 */
#include "korvalen/export/collect_export.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace korvalen::data_export {
namespace {

using nlohmann::json;

// The level is accepted as the string "owner" or as the integer 4. A row without my_level, or with
// some other value in it, counts as not owned and stays out of the export.
bool IsOwner(const json& row) {
  if (!row.is_object() || !row.contains("my_level")) return false;
  const json& level = row["my_level"];
  return (level.is_string() && level == "owner") || (level.is_number_integer() && level == 4);
}

// An empty string stands for "no usable id"; TakeBundle skips such rows, and lookups in position
// do not find them.
std::string IdOf(const json& row) {
  return row.is_object() && row.contains("id") && row["id"].is_string()
             ? row["id"].get<std::string>()
             : std::string();
}

bool HasText(const json& fields, const char* key) {
  return fields.contains(key) && fields[key].is_string() && !fields[key].get<std::string>().empty();
}

// The rows of `fields[key]` without the members named in `drop`.
json RowsWithout(const json& fields, const char* key, std::initializer_list<const char*> drop) {
  // A missing or non-array member gives an empty array, which Versions then leaves out of the
  // result.
  json rows = json::array();
  if (!fields.contains(key) || !fields[key].is_array()) return rows;
  // The loop works on a copy of each row, because erasing members from the original would change
  // the item's own fields, which are exported too.
  for (json row : fields[key]) {
    if (!row.is_object()) continue;
    for (const char* name : drop) row.erase(name);
    rows.push_back(std::move(row));
  }
  return rows;
}

// A thread's rows as the archive keeps them: live messages only, system events left out.
json ExportedComments(const json& thread) {
  json comments = json::array();
  if (!thread.is_array()) return comments;
  for (const json& row : thread) {
    if (!row.is_object()) continue;
    if (row.contains("deleted_at") && !row["deleted_at"].is_null()) continue;
    if (row.contains("system_event") && !row["system_event"].is_null()) continue;
    json comment = json::object();
    for (const char* key :
         {"id", "author_name", "created_at", "edited_at", "body", "reply_to_id"}) {
      // A key the row lacks becomes null, so every exported comment has the same six keys.
      comment[key] = row.contains(key) ? row[key] : json();
    }
    comments.push_back(std::move(comment));
  }
  return comments;
}

// The state of one collection. Pending callbacks hold it through shared_from_this, so it has to be
// created as a shared_ptr and is freed once the last callback lets go of it.
struct CollectRun : std::enable_shared_from_this<CollectRun> {
  CollectRun(runtime::EventLoop& l, client::Backend& b, CollectOptions o,
             std::function<void(Result<CollectedExport>)> d)
      : loop(l), backend(b), options(std::move(o)), done(std::move(d)) {}

  runtime::EventLoop& loop;
  client::Backend& backend;
  CollectOptions options;
  std::function<void(Result<CollectedExport>)> done;
  CollectedExport out;
  // Filled after the items are sorted; moving or adding items later would make these indexes
  // wrong.
  std::map<std::string, std::size_t> position;   // item id -> index in out.data.items
  std::map<std::string, std::int64_t> revs;      // item id -> body revision (manifest)
  std::map<std::string, std::int64_t> msg_revs;  // item id -> thread revision, when > 0
  std::vector<std::string> to_fetch;
  // Up to four version calls can be pending at once, so several may fail. The first result sets
  // this flag and later ones are ignored, which keeps `done` to a single call.
  bool finished = false;

  void Finish(Result<CollectedExport> result) {
    if (finished) return;
    finished = true;
    done(std::move(result));
  }
  void Fail(Status status) { Finish(Result<CollectedExport>(std::move(status))); }
  // True (and the collection over) when the user cancelled.
  bool Stopped() {
    if (finished) return true;
    if (options.cancelled && options.cancelled()) {
      Fail(Status("CANCELLED"));
      return true;
    }
    return false;
  }
  void Step(std::string_view step) {
    if (options.on_step) options.on_step(step);
  }
  // position.at throws on an unknown id, so callers pass ids they have already found in position.
  json& Item(const std::string& id) { return out.data.items[position.at(id)]; }

  // --- objects: the owned part of the item tree, with its relations.
  void Start() {
    out.data.user_id = options.user_id;
    // A cancel seen here calls `done` before CollectExport has returned.
    if (Stopped()) return;
    Step("objects");
    auto self = shared_from_this();
    backend.Rpc("sync_bundle", json::object(), [self](Result<json> bundle) {
      if (!bundle.ok()) return self->Fail(bundle.status());
      if (self->Stopped()) return;
      if (!bundle->is_object()) return self->Fail(Status("BAD_RESPONSE", "sync_bundle"));
      self->TakeBundle(*bundle);
      self->Bodies();
    });
  }

  void TakeBundle(json& bundle) {
    std::set<std::string> trashed;
    // Trash entries serve only to mark rows; an item has to be in "core" as well to be exported.
    for (const json& entry : bundle.value("trash", json::array())) trashed.insert(IdOf(entry));
    std::set<std::string> seen;
    for (json& row : bundle.value("core", json::array())) {
      const std::string id = IdOf(row);
      // The insert into seen comes last on purpose: a row that is not owned does not use up its
      // id, and of several owned rows with one id the first is kept.
      if (id.empty() || !IsOwner(row) || !seen.insert(id).second) continue;
      row["trashed"] = trashed.contains(id);
      // fields must exist as an object on every item, since Overlay writes into it and Versions
      // reads it through a const reference, where a missing key may not be indexed.
      row["fields"] =
          row.contains("details") && row["details"].is_object() ? row["details"] : json::object();
      out.data.items.push_back(std::move(row));
    }
    // Oldest first: of two items that would take the same archive name, the older keeps it from
    // one export to the next.
    std::sort(out.data.items.begin(), out.data.items.end(), [](const json& a, const json& b) {
      // Times compare as text, and equal ones fall back to the id. Ids are unique by now, so the
      // order does not depend on how the Backend sorted its rows.
      return std::pair(a.value("created_at", ""), IdOf(a)) <
             std::pair(b.value("created_at", ""), IdOf(b));
    });
    for (std::size_t i = 0; i < out.data.items.size(); ++i) position[IdOf(out.data.items[i])] = i;
    for (const json& entry : bundle.value("manifest", json::array())) {
      const std::string id = IdOf(entry);
      if (!position.contains(id)) continue;
      // A manifest entry without a rev counts as revision 0.
      revs[id] = entry.value("rev", std::int64_t{0});
      // Items whose msg_rev is 0 or absent get no entry here, and so the comments step never asks
      // for their threads.
      if (const std::int64_t msg = entry.value("msg_rev", std::int64_t{0}); msg > 0)
        msg_revs[id] = msg;
    }
    for (json& relation : bundle.value("relations", json::array())) {
      if (!relation.is_object()) continue;
      // Both ends must be exported items; otherwise the archive would hold a relation to something
      // it does not contain.
      if (position.contains(relation.value("from_id", "")) &&
          position.contains(relation.value("to_id", ""))) {
        out.data.relations.push_back(std::move(relation));
      }
    }
  }

  // --- bodies: the device copy's where its revision is current, the rest fetched.
  void Bodies() {
    Step("bodies");
    if (!options.vault) {
      for (const auto& [id, at] : position) to_fetch.push_back(id);
      return FetchBodies(0);
    }
    // Carries the worker's result to the loop: either a failure, or the bodies found current.
    struct Local {
      Status status;
      std::map<std::string, json> bodies;  // id -> stored body details
    };
    auto self = shared_from_this();
    loop.Offload<Local>(
        [self]() {
          // Runs on a worker. It reads revs, which does not change after TakeBundle, and leaves
          // the items and to_fetch to the loop callback below.
          Local local;
          Result<std::map<std::string, std::int64_t>> stored = self->options.vault->BodyRevs();
          if (!stored.ok()) return Local{stored.status(), {}};
          for (const auto& [id, rev] : self->revs) {
            auto have = stored->find(id);
            // The revisions must be equal, not merely close: with 7 in the manifest and 6 in the
            // vault the body is skipped here and fetched later.
            if (have == stored->end() || have->second != rev) continue;
            Result<std::optional<json>> body = self->options.vault->GetBody(id);
            if (!body.ok()) return Local{body.status(), {}};
            if (*body && (*body)->is_object()) local.bodies[id] = (**body).value("details", json());
          }
          return local;
        },
        [self](Local local) {
          if (!local.status.ok()) return self->Fail(local.status);
          if (self->Stopped()) return;
          // Walks position rather than revs, so an item the manifest did not mention is fetched as
          // well.
          for (const auto& [id, at] : self->position) {
            auto body = local.bodies.find(id);
            if (body == local.bodies.end()) {
              self->to_fetch.push_back(id);
            } else {
              self->Overlay(id, body->second);
            }
          }
          self->FetchBodies(0);
        });
  }

  // `fields` = the row's details with the stored body's details laid over them.
  void Overlay(const std::string& id, const json& body_details) {
    if (!body_details.is_object()) return;
    json& fields = Item(id)["fields"];
    // A key present on both sides takes the body's value; details that only the row has stay as
    // they were.
    for (const auto& [key, value] : body_details.items()) fields[key] = value;
  }

  // Fetches one chunk and calls itself from the reply, so body requests never overlap. With 1200
  // ids the ranges are 0 to 500, 500 to 1000 and 1000 to 1200; the call with from = 1200 moves on
  // to the comments. An empty to_fetch goes there directly.
  void FetchBodies(std::size_t from) {
    if (from >= to_fetch.size()) return Comments();
    const std::size_t to = std::min(to_fetch.size(), from + kExportBodyChunk);
    const std::vector<std::string> ids(to_fetch.begin() + from, to_fetch.begin() + to);
    auto self = shared_from_this();
    backend.Rpc("sync_bodies", {{"p_ids", ids}}, [self, to](Result<json> rows) {
      if (!rows.ok()) return self->Fail(rows.status());
      if (self->Stopped()) return;
      if (!rows->is_array()) return self->Fail(Status("BAD_RESPONSE", "sync_bodies"));
      for (const json& row : *rows) {
        const std::string id = IdOf(row);
        // Rows for ids outside the export are ignored, which also keeps Item from throwing. An id
        // the reply leaves out keeps the details from its bundle row.
        if (self->position.contains(id)) self->Overlay(id, row.value("details", json()));
      }
      self->FetchBodies(to);
    });
  }

  // --- comments: only where the manifest shows a thread.
  std::vector<std::string> anchors;

  void Comments() {
    Step("comments");
    if (msg_revs.empty()) return Versions();
    if (!options.vault) {
      for (const auto& [id, rev] : msg_revs) anchors.push_back(id);
      return FetchThreads(0);
    }
    struct Local {
      Status status;
      std::map<std::string, json> threads;
    };
    auto self = shared_from_this();
    loop.Offload<Local>(
        [self]() {
          // The same split as for bodies: the worker reads msg_revs and the vault, and the loop
          // callback sorts the threads into ready ones and ones to fetch.
          Local local;
          Result<std::map<std::string, std::int64_t>> stored = self->options.vault->MessageRevs();
          if (!stored.ok()) return Local{stored.status(), {}};
          for (const auto& [id, rev] : self->msg_revs) {
            auto have = stored->find(id);
            if (have == stored->end() || have->second != rev) continue;
            Result<std::optional<json>> thread = self->options.vault->GetMessages(id);
            if (!thread.ok()) return Local{thread.status(), {}};
            if (*thread) local.threads[id] = std::move(**thread);
          }
          return local;
        },
        [self](Local local) {
          if (!local.status.ok()) return self->Fail(local.status);
          if (self->Stopped()) return;
          for (const auto& [id, rev] : self->msg_revs) {
            auto thread = local.threads.find(id);
            if (thread == local.threads.end()) {
              self->anchors.push_back(id);
            } else {
              self->TakeThread(id, thread->second);
            }
          }
          self->FetchThreads(0);
        });
  }

  void TakeThread(const std::string& id, const json& rows) {
    json comments = ExportedComments(rows);
    // A thread left with no live user messages gets no entry, rather than an empty one.
    if (!comments.empty()) out.data.comments[id] = std::move(comments);
  }

  // Works through anchors as FetchBodies does through ids: 250 anchors make calls of 100, 100 and
  // 50.
  void FetchThreads(std::size_t from) {
    if (from >= anchors.size()) return Versions();
    const std::size_t to = std::min(anchors.size(), from + kExportThreadChunk);
    const std::vector<std::string> chunk(anchors.begin() + from, anchors.begin() + to);
    auto self = shared_from_this();
    backend.Rpc("sync_messages", {{"p_anchors", chunk}}, [self, to](Result<json> rows) {
      if (!rows.ok()) return self->Fail(rows.status());
      if (self->Stopped()) return;
      if (!rows->is_array()) return self->Fail(Status("BAD_RESPONSE", "sync_messages"));
      std::map<std::string, json> threads;
      for (const json& row : *rows) {
        if (!row.is_object() || !row.contains("anchor_id") || !row["anchor_id"].is_string())
          continue;
        // The reply is one flat list covering many threads. Pushing onto a new null value turns it
        // into an array, and messages keep the reply's order within their thread.
        threads[row["anchor_id"].get<std::string>()].push_back(row);
      }
      for (auto& [anchor, thread] : threads) {
        if (self->msg_revs.contains(anchor)) self->TakeThread(anchor, thread);
      }
      self->FetchThreads(to);
    });
  }

  // --- versions: exceptions and occurrences of repeating items, then the files' versions.
  std::vector<std::string> files;
  // Index of the next file to ask about, shared by the parallel chains of calls; running counts
  // the calls still waiting for an answer.
  std::size_t next_file = 0;
  int running = 0;

  void Versions() {
    Step("versions");
    for (const json& item : out.data.items) {
      const std::string id = IdOf(item);
      const std::string type = item.value("type", "");
      const json& fields = item["fields"];
      // An item repeats when it has a non-empty rrule text or a non-empty rules array. Exceptions
      // and occurrences of items with neither are not collected separately.
      const bool repeats =
          HasText(fields, "rrule") ||
          (fields.contains("rules") && fields["rules"].is_array() && !fields["rules"].empty());
      if (type == "event" && repeats) {
        json rows = RowsWithout(fields, "exceptions", {"item_id"});
        if (!rows.empty()) out.data.exceptions[id] = std::move(rows);
      } else if (type == "task" && repeats) {
        json rows = RowsWithout(fields, "occurrences", {"item_id", "updated_by"});
        if (!rows.empty()) out.data.occurrences[id] = std::move(rows);
      } else if (type == "file") {
        files.push_back(id);
      }
    }
    if (files.empty()) return Finish(std::move(out));
    // Starts up to four chains, each of which takes another file when its answer arrives. With six
    // files, four calls go out at first and the fifth and sixth follow the first two answers.
    for (int i = 0; i < kExportVariantCalls; ++i) NextVariants();
  }

  void NextVariants() {
    if (finished) return;
    if (next_file >= files.size()) {
      // The files can run out while other calls still wait. Going on before running is back to 0
      // would lose their versions.
      if (running == 0) DeviceFiles();
      return;
    }
    const std::string id = files[next_file++];
    ++running;
    auto self = shared_from_this();
    backend.Rpc("list_file_variants", {{"p_file", id}}, [self, id](Result<json> rows) {
      // Counted down before the checks, so that NextVariants below sees only the calls of other
      // chains.
      --self->running;
      if (!rows.ok()) return self->Fail(rows.status());
      if (self->Stopped()) return;
      if (!rows->is_array()) return self->Fail(Status("BAD_RESPONSE", "list_file_variants"));
      self->out.data.variants[id] = std::move(*rows);
      self->NextVariants();
    });
  }

  // Which exported versions the device holds complete, so the archive reads them locally.
  void DeviceFiles() {
    // Without a vault variants_on_device stays empty, so no version counts as local.
    if (!options.vault) return Finish(std::move(out));
    auto self = shared_from_this();
    loop.Offload<Result<std::vector<vault::LocalFileRecord>>>(
        [self] { return self->options.vault->FileIndex(); },
        [self](Result<std::vector<vault::LocalFileRecord>> records) {
          if (!records.ok()) return self->Fail(records.status());
          if (self->Stopped()) return;
          for (const auto& record : *records) {
            // Unfinished copies are left out. The index is not narrowed to the exported files, so
            // the set may hold ids the export never looks up.
            if (record.done) self->out.variants_on_device.insert(record.id);
          }
          self->Finish(std::move(self->out));
        });
  }
};

}  // namespace

void CollectExport(runtime::EventLoop& loop, client::Backend& backend, CollectOptions options,
                   std::function<void(Result<CollectedExport>)> done) {
  // Nothing here keeps the run; the callback handed to the first call owns it from then on.
  std::make_shared<CollectRun>(loop, backend, std::move(options), std::move(done))->Start();
}

}  // namespace korvalen::data_export
