/*
 * Builds the copy that readers see by laying the outbox and the seen marks over a duplicate of the
 * snapshot. MergePending runs three passes in a fixed order: item rows and relations, then
 * personal states and seen marks, then one-off actions. The order matters: a created row has to be
 * in core before a queued trash can move it, and row versions have to be settled before seen marks
 * are capped by them. The snapshot passed in and the outbox are only read.
 */
#include "korvalen/sync/merge_pending.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "korvalen/model/relation.h"
#include "korvalen/time/planning_effects.h"

namespace korvalen::sync {
namespace {

using model::CoreSnapshot;
using model::ItemRow;
using nlohmann::json;

bool IsNesting(const std::string& kind) {
  return kind == model::relation_kind::kBelongsTo ||
         kind == model::relation_kind::kPrivateBelongsTo;
}

// The positions hold only until rows are inserted, removed or reordered. If an id repeats, the
// first row wins.
std::unordered_map<std::string, size_t> IndexOf(const std::vector<ItemRow>& rows) {
  std::unordered_map<std::string, size_t> index;
  index.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) index.emplace(rows[i].id, i);
  return index;
}

// `patch` has to hold "details": on a const json, operator[] does not add a missing key, and
// reading one is undefined.
ItemRow CreatedRow(const OpGroup& group, const json& patch) {
  ItemRow row;
  row.id = group.id;
  row.type = group.created->type;
  if (patch.contains("title") && patch["title"].is_string())
    row.title = patch["title"].get<std::string>();
  row.created_at = row.updated_at = group.created->at;
  row.created_by = row.updated_by = group.created->by;
  row.my_level = model::AccessLevel::kOwner;
  // The item counts as an orphan unless an operation of its own group carries a relation.
  row.is_orphan = std::none_of(group.ops.begin(), group.ops.end(),
                               [](const QueuedOp& op) { return op.rel.has_value(); });
  // Both versions start equal, so users do not see their own new item as unseen.
  row.version = row.seen_version = group.local_version.value_or(1);
  row.details = patch["details"];
  return row;
}

// Layer 1: creations, relation intents, and the queued edits of each row.
void ApplyItemChanges(CoreSnapshot& s, const Outbox& outbox) {
  std::vector<ItemRow> created;
  {
    const auto index = IndexOf(s.core);
    for (const auto& g : outbox.groups()) {
      // A group can still be in the outbox when the copy already has its item; a second row for it
      // must not appear.
      if (g.created && !index.contains(g.id))
        created.push_back(CreatedRow(g, Outbox::AccumulatedPatch(g)));
    }
  }
  if (!created.empty()) {
    // Each created row also gets its owner's access row, which the snapshot cannot have yet.
    for (const auto& row : created) {
      model::AccessRow access;
      access.item_id = row.id;
      access.user_id = row.created_by.value_or("");
      access.level = model::AccessLevel::kOwner;
      access.state = "owner";
      s.access.push_back(std::move(access));
    }
    s.core.insert(s.core.begin(), std::make_move_iterator(created.begin()),
                  std::make_move_iterator(created.end()));
  }
  // Inserting at the front shifted the old positions, so the index is built afresh. It stays valid
  // to the end of this function because core gains and loses no rows below.
  auto index = IndexOf(s.core);

  // Later intents win per relation.
  std::map<std::string, std::pair<RelIntent, bool>> intents;
  for (const auto& [g, op] : outbox.OpsInQueueOrder()) {
    if (op->rel) intents[op->rel->Key()] = {*op->rel, op->fn == "link"};
  }
  if (!intents.empty()) {
    std::set<std::string> present;
    for (const auto& r : s.relations) present.insert(r.Key());
    std::set<std::string> added_ends;
    // Only unlinks remove a relation. Nesting is also mirrored in the member's `parents`, so the
    // two have to change together.
    std::erase_if(s.relations, [&](const model::Relation& r) {
      auto it = intents.find(r.Key());
      if (it == intents.end() || it->second.second) return false;
      if (IsNesting(r.kind)) {
        if (auto m = index.find(r.from_id); m != index.end()) {
          std::erase_if(s.core[m->second].parents, [&](const auto& p) { return p.id == r.to_id; });
        }
      }
      return true;
    });
    for (const auto& [key, intent] : intents) {
      const auto& [rel, wanted] = intent;
      // `present` was filled before the removal above, but a key has just one final intent, so a
      // relation wanted here was not removed there.
      if (!wanted || present.contains(key)) continue;
      s.relations.push_back(model::Relation{rel.from_id, rel.to_id, rel.kind, outbox.user()});
      added_ends.insert(rel.from_id);
      added_ends.insert(rel.to_id);
      auto member = index.find(rel.from_id);
      auto target = index.find(rel.to_id);
      // A parent entry carries the target's type, so it can be added only when both rows are in
      // core.
      if (IsNesting(rel.kind) && member != index.end() && target != index.end()) {
        auto& parents = s.core[member->second].parents;
        if (std::none_of(parents.begin(), parents.end(),
                         [&](const auto& p) { return p.id == rel.to_id; })) {
          parents.push_back({rel.to_id, s.core[target->second].type});
        }
      }
    }
    for (const auto& id : added_ends) {
      if (auto it = index.find(id); it != index.end()) s.core[it->second].is_orphan = false;
    }
    if (s.inbox) {
      std::erase_if(*s.inbox, [&](const model::InboxEntry& e) {
        return e.item_id && added_ends.contains(*e.item_id);  // linking an item files it
      });
    }
  }

  if (s.inbox) {
    std::vector<model::InboxEntry> pending_files;
    for (const auto& g : outbox.groups()) {
      if (!g.created || g.ops.empty() || g.ops[0].fn != "create_file") continue;
      const json& args = g.ops[0].args;
      // Absent, null and false all mean that the file was not meant for the inbox.
      if (!args.contains("p_inbox") || args["p_inbox"].is_null() || args["p_inbox"] == false)
        continue;
      // Once the copy has an entry for this item, the pending one would be a duplicate.
      if (std::any_of(s.inbox->begin(), s.inbox->end(),
                      [&](const auto& e) { return e.item_id == g.id; }))
        continue;
      const json details = Outbox::AccumulatedPatch(g)["details"];
      model::InboxEntry entry;
      entry.id = model::PendingInboxId(g.id);
      entry.item_id = g.id;
      entry.created_at = g.created->at;
      if (auto it = index.find(g.id); it != index.end()) entry.title = s.core[it->second].title;
      if (details.contains("storage_path") && details["storage_path"].is_string())
        entry.storage_path = details["storage_path"].get<std::string>();
      if (details.contains("mime") && details["mime"].is_string())
        entry.mime = details["mime"].get<std::string>();
      if (details.contains("size_bytes") && details["size_bytes"].is_number())
        entry.size_bytes = details["size_bytes"].get<int64_t>();
      pending_files.push_back(std::move(entry));
    }
    // Pending files go before the copy's own entries, in outbox order.
    s.inbox->insert(s.inbox->begin(), pending_files.begin(), pending_files.end());
  }

  for (const auto& g : outbox.groups()) {
    auto it = index.find(g.id);
    if (it == index.end() || g.IsRelation() || g.IsMessage() || g.IsAction()) continue;
    ItemRow& row = s.core[it->second];
    const bool changes_item = std::any_of(g.ops.begin(), g.ops.end(), [](const QueuedOp& op) {
      return op.kind == OpKind::kEdit || op.kind == OpKind::kCreate;
    });
    if (!changes_item) continue;
    // With a local version of 3 and a row at 5, a confirmed group leaves 5, while a group in
    // another state sets 3.
    if (g.local_version) {
      // A confirmed group never takes the row back behind what the copy already shows.
      row.version = g.state == GroupState::kConfirmed ? std::max(row.version, *g.local_version)
                                                      : *g.local_version;
    }
    const json patch = Outbox::AccumulatedPatch(g);
    // A patch without "title" leaves the title alone; one with a null or other non-string title
    // clears it.
    if (patch.contains("title")) {
      row.title = patch["title"].is_string() ? std::optional(patch["title"].get<std::string>())
                                             : std::nullopt;
    }
    if (row.details.is_object()) {
      for (const auto& [key, value] : patch["details"].items()) {
        // Only keys the row already has are overwritten: a patch of a and b over a row that has
        // just a changes a and does not add b. Keys under "summary" are set below even when they
        // are new.
        if (row.details.contains(key)) row.details[key] = value;
      }
      if (auto summary = patch.find("summary"); summary != patch.end()) {
        for (const auto& [key, value] : summary->items()) row.details[key] = value;
      }
    }
    // Planning effects are worked out from the row's current details, so they come after the
    // patch, each building on the one before. One that fails leaves the details as they were.
    for (const auto& op : g.ops) {
      if (!time::HasPlanningEffect(op.fn)) continue;
      Result<json> applied = time::ApplyPlanningEffect(op.fn, op.args, row.details, op.at);
      if (applied.ok()) row.details = std::move(*applied);
    }
  }
}

// Layer 2: trash, restore, purge and hide as queued, then the seen marks.
void ApplyPersonalStates(CoreSnapshot& s, const Outbox& outbox, const SeenMarks& seen,
                         const std::string& now) {
  std::map<std::string, const QueuedOp*> trash_state;  // last trash or restore per item
  std::map<std::string, const QueuedOp*> last_trash;   // what a restore puts back in the inbox
  std::map<std::string, bool> hidden;
  std::set<std::string> purged;
  for (const auto& [g, op] : outbox.OpsInQueueOrder()) {
    if (op->kind != OpKind::kPersonal) continue;
    // In a failed group only the operations before `sent` still count: with `sent` at 1 of 3, the
    // first is applied and the other two are ignored.
    if (g->state == GroupState::kFailed && op - g->ops.data() >= g->sent) continue;
    for (const auto& id : op->group) {
      // Later operations overwrite earlier ones. After a trash and then a restore, trash_state
      // holds the restore while last_trash still points at the trash, whose patch remembers the
      // inbox entries.
      if (op->act == "trash" || op->act == "restore") trash_state[id] = op;
      if (op->act == "trash") last_trash[id] = op;
      if (op->act == "hide" || op->act == "unhide") hidden[id] = op->act == "hide";
      if (op->act == "purge") purged.insert(id);
    }
  }
  if (!trash_state.empty() || !purged.empty()) {
    if (!s.trashCore) s.trashCore.emplace();
    if (!s.trash) s.trash.emplace();
    std::vector<ItemRow> kept;
    std::set<std::string> trashed_now;
    for (auto& row : s.core) {
      // A row whose last operation is a restore stays in core untouched. One both trashed and
      // purged moves to trashCore here, then the loop below drops it and its entry is erased at
      // the end.
      auto it = trash_state.find(row.id);
      if (it != trash_state.end() && it->second->act == "trash") {
        model::TrashEntry entry;
        entry.id = row.id;
        entry.title = row.title;
        entry.type = row.type;
        entry.revoked_at = now;
        entry.days_left = model::kTrashKeepDays;
        // The entry and the id set are filled before the row is moved, as its strings may be empty
        // afterwards.
        s.trash->push_back(std::move(entry));
        trashed_now.insert(row.id);
        s.trashCore->push_back(std::move(row));
      } else if (!purged.contains(row.id)) {
        kept.push_back(std::move(row));
      }
    }
    s.core = std::move(kept);
    if (s.inbox && !trashed_now.empty()) {
      std::erase_if(*s.inbox,
                    [&](const auto& e) { return e.item_id && trashed_now.contains(*e.item_id); });
    }
    std::vector<ItemRow> still_trashed;
    std::set<std::string> restored;
    for (auto& row : *s.trashCore) {
      auto it = trash_state.find(row.id);
      // A purge wins over a restore, whatever their order in the queue.
      if (purged.contains(row.id)) continue;
      if (it != trash_state.end() && it->second->act == "restore") {
        restored.insert(row.id);
        if (auto trash = last_trash.find(row.id); s.inbox && trash != last_trash.end()) {
          const json remembered = trash->second->patch["details"].value("inbox", json::array());
          // Walked backwards because each entry is inserted at the front: for p, q the loop
          // inserts q, then p, and the inbox begins with p, q.
          for (const auto& entry : json::array_t(remembered.rbegin(), remembered.rend())) {
            const auto e = entry.get<model::InboxEntry>();
            // One trash operation can cover several items, so entries of the others are passed
            // over.
            if (e.item_id != row.id) continue;
            if (std::none_of(s.inbox->begin(), s.inbox->end(),
                             [&](const auto& x) { return x.id == e.id; })) {
              s.inbox->insert(s.inbox->begin(), e);
            }
          }
        }
        s.core.push_back(std::move(row));
      } else {
        still_trashed.push_back(std::move(row));
      }
    }
    s.trashCore = std::move(still_trashed);
    std::erase_if(*s.trash,
                  [&](const auto& e) { return restored.contains(e.id) || purged.contains(e.id); });
  }
  if (!hidden.empty()) {
    for (auto& row : s.core) {
      if (auto it = hidden.find(row.id); it != hidden.end()) row.hidden = it->second;
    }
  }
  if (!seen.empty()) {
    // A mark is capped at the row's version and never lowers what the row has: with version 5,
    // seen 3 and a mark of 7 the result is 5; with seen 4 and a mark of 2 it stays 4. Comments
    // follow the same rule.
    auto raise = [&](ItemRow& row) {
      auto it = seen.find(row.id);
      if (it == seen.end()) return;
      row.seen_version = std::max(row.seen_version, std::min(it->second.v, row.version));
      row.seen_comment_version =
          std::max(row.seen_comment_version, std::min(it->second.cv, row.comment_version));
    };
    for (auto& row : s.core) raise(row);
    if (s.trashCore) {
      for (auto& row : *s.trashCore) raise(row);
    }
    if (s.trash) {
      for (auto& entry : *s.trash) {
        if (seen.contains(entry.id)) entry.unseen = false;
      }
    }
  }
}

// Layer 3: one-off actions, in any state.
void ApplyActions(CoreSnapshot& s, const Outbox& outbox) {
  for (const auto& g : outbox.groups()) {
    if (!g.IsAction()) continue;
    for (const auto& op : g.ops) {
      const ActionOpDescriptor* d = FindActionOp(op.fn);
      // An operation without a descriptor changes nothing in the view.
      if (d == nullptr) continue;
      const json mem =
          op.patch.contains("details") ? op.patch["details"].value("mem", json()) : json();
      d->apply(s, op.args, mem, op.at);
    }
  }
}

}  // namespace

void to_json(json& j, const SeenMark& mark) {
  j = json{{"v", mark.v}, {"at", mark.at}, {"cv", mark.cv}, {"cat", mark.cat}, {"sent", mark.sent}};
}

// A missing key reads as zero, empty or not sent, so a mark stored without its flag counts as
// still to be sent.
void from_json(const json& j, SeenMark& mark) {
  mark.v = j.value("v", int64_t{0});
  mark.at = j.value("at", "");
  mark.cv = j.value("cv", int64_t{0});
  mark.cat = j.value("cat", "");
  mark.sent = j.value("sent", false);
}

CoreSnapshot MergePending(const CoreSnapshot& snapshot, const Outbox& outbox, const SeenMarks& seen,
                          const std::string& now) {
  CoreSnapshot merged = snapshot;
  // With nothing to lay over, the plain duplicate is the answer.
  if (outbox.empty() && seen.empty()) return merged;
  ApplyItemChanges(merged, outbox);
  ApplyPersonalStates(merged, outbox, seen, now);
  ApplyActions(merged, outbox);
  return merged;
}

}  // namespace korvalen::sync
