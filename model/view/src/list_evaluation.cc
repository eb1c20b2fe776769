#include "korvalen/view/list_evaluation.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "korvalen/time/event_window.h"

namespace korvalen::view {
namespace {

using model::ItemRow;
using model::Relation;
namespace kind = model::relation_kind;
namespace type = model::item_type;

using IdSet = std::unordered_set<std::string_view>;

std::string_view TextField(const nlohmann::json& details, const char* key) {
  const auto it = details.find(key);
  if (it == details.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

// The details a listing reads of a row: none for types whose details it never reads, so that a
// reader that left those unparsed gets the same answer.
const nlohmann::json& DetailsOf(const ItemRow& row) {
  static const nlohmann::json kNone = nlohmann::json::object();
  return ListingReadsDetailsOf(row.type) ? row.details : kNone;
}

// One row the listing may show, with what it carries beyond the stored row.
struct Candidate {
  const ItemRow* row;
  std::optional<std::string> state_at;
};

// A neighbour of the host and the link that brought it in; a lower priority number wins.
struct Reason {
  model::RelationKind kind;
  model::EdgeDir dir;
  int priority;
};

class Evaluation {
 public:
  // With `take_rows`, the details of each listed row are moved out of `data` rather than copied;
  // a row is listed at most once, and no filter reads a row after it was listed.
  Evaluation(const model::CoreSnapshot& data, const ListQuery& query, std::string_view user_id,
             model::Instant now, bool take_rows)
      : data_(data), query_(query), user_id_(user_id), now_(now), take_rows_(take_rows) {
    // Only orphan answers need the related ids, and only a neighbourhood looks rows up by id:
    // a plain listing over a large copy builds neither.
    if (query_.orphans || query_.mark_orphans) {
      related_.reserve(2 * data_.relations.size());
      for (const Relation& relation : data_.relations) {
        related_.insert(relation.from_id);
        related_.insert(relation.to_id);
      }
    }
    if (query_.types) types_.insert(query_.types->begin(), query_.types->end());
    CollectCandidates();
  }

  model::Listing Run() {
    model::Listing listing;
    if (query_.host) {
      listing = Neighbourhood(*query_.host);
      std::sort(listing.items.begin(), listing.items.end(),
                [&](const ItemRow& a, const ItemRow& b) { return Before(a, b); });
    } else {
      // Sorted before the rows are copied, so the sort moves pointers rather than rows.
      std::vector<const Candidate*> kept;
      for (const Candidate& candidate : candidates_) {
        if (Listed(*candidate.row) && !Withheld(*candidate.row, false)) kept.push_back(&candidate);
      }
      const auto before = [&](const Candidate* a, const Candidate* b) {
        return Before(*a->row, *b->row);
      };
      // A copy keeps its rows newest first, the order of a descending listing.
      if (!std::is_sorted(kept.begin(), kept.end(), before)) {
        std::sort(kept.begin(), kept.end(), before);
      }
      listing.items.reserve(kept.size());
      for (const Candidate* candidate : kept) {
        if (auto row = Finish(*candidate)) listing.items.push_back(std::move(*row));
      }
    }
    listing.items = model::DropUnlistedRows(std::move(listing.items));
    std::erase_if(listing.held, [](const auto& held) { return !model::IsListedType(held.first); });
    return listing;
  }

 private:
  // The rows a listing starts from: the live items, or those of the asked state.
  void CollectCandidates() {
    if (!query_.state) {
      for (const ItemRow& row : data_.core) candidates_.push_back({&row, std::nullopt});
    } else if (*query_.state == ListState::kTrash) {
      std::unordered_map<std::string_view, const std::string*> trashed_at;
      std::vector<model::TrashEntry> live;
      if (data_.trash) live = model::LiveTrash(*data_.trash, now_);
      for (const auto& entry : live) trashed_at.emplace(entry.id, &entry.revoked_at);
      const auto add = [&](const ItemRow& row) {
        const auto it = trashed_at.find(row.id);
        if (it == trashed_at.end()) return;
        candidates_.push_back({&row, *it->second});
        trashed_at.erase(it);  // a row in both core and trashCore counts once
      };
      for (const ItemRow& row : data_.core) add(row);
      if (data_.trashCore) {
        for (const ItemRow& row : *data_.trashCore) add(row);
      }
    } else {
      std::unordered_map<std::string_view, std::optional<std::string>> hidden_at;
      if (data_.session) {
        for (const auto& hidden : data_.session->hidden) hidden_at[hidden.id] = hidden.hidden_at;
      }
      for (const ItemRow& row : data_.core) {
        if (!row.hidden) continue;
        const auto it = hidden_at.find(row.id);
        candidates_.push_back({&row, it == hidden_at.end() ? std::nullopt : it->second});
      }
    }
    if (!query_.host) return;
    by_id_.reserve(candidates_.size());
    for (const Candidate& candidate : candidates_) by_id_.emplace(candidate.row->id, &candidate);
  }

  // The listing's order: by `created_at`, newest first with `desc`, then by id.
  bool Before(const ItemRow& a, const ItemRow& b) const {
    int order = a.created_at.compare(b.created_at);
    if (order == 0) order = a.id.compare(b.id);
    return query_.desc ? order > 0 : order < 0;
  }

  bool Listed(const ItemRow& row) const { return !query_.types || types_.contains(row.type); }

  // The filters whose dropped rows a neighbourhood counts as held.
  bool Withheld(const ItemRow& row, bool shown_even_hidden) const {
    // A state listing shows everything in that state, as with show-all.
    const bool show_all = query_.show_all || query_.state;
    if (!show_all && ((row.hidden && !shown_even_hidden) || IsFinishedTask(row))) {
      return true;
    }
    return row.type == type::kEvent && !time::EventInWindow(DetailsOf(row), query_.from, query_.to);
  }

  bool PassesCalendar(const ItemRow& row) const {
    if (!query_.calendar) return true;
    if (row.type == type::kTask) {
      const nlohmann::json& details = DetailsOf(row);
      const bool dated =
          !TextField(details, "due_at").empty() || !TextField(details, "due_date").empty();
      return dated && !IsFinishedTask(row);
    }
    if (row.type == type::kContact) return !TextField(DetailsOf(row), "birthday").empty();
    return true;
  }

  // The row as listed after the calendar and orphan filters, or nullopt when they drop it.
  std::optional<ItemRow> Finish(const Candidate& candidate) const {
    const ItemRow& stored = *candidate.row;
    if (!PassesCalendar(stored)) return std::nullopt;
    const bool orphan = (query_.orphans || query_.mark_orphans) && !related_.contains(stored.id);
    if (query_.orphans && orphan != *query_.orphans) return std::nullopt;
    std::optional<ItemRow> listed;
    if (take_rows_) {
      // Everything but the id moves: the indexes above point into its characters, which the
      // swaps hand back to the same string object unchanged.
      ItemRow& taken = const_cast<ItemRow&>(stored);
      std::string id;
      id.swap(taken.id);
      listed.emplace(std::move(taken));
      taken.id.swap(id);
      listed->id = taken.id;
    } else {
      listed.emplace(stored);
    }
    ItemRow& row = *listed;
    row.is_orphan = query_.orphans || query_.mark_orphans ? std::optional(orphan) : std::nullopt;
    if (candidate.state_at) {
      row.extra["state_at"] = *candidate.state_at;
    } else if (query_.state) {
      row.extra["state_at"] = nullptr;
    }
    return listed;
  }

  model::Listing Neighbourhood(const std::string& host) {
    IdSet host_set = {host};
    if (query_.via_nested) {
      for (const Relation& relation : data_.relations) {
        if (relation.kind == kind::kPrivateBelongsTo && relation.to_id == host) {
          host_set.insert(relation.from_id);
        }
      }
    }
    std::unordered_map<std::string_view, Reason> reasons;
    std::vector<std::string_view> order;
    const auto offer = [&](std::string_view id, std::string_view relation_kind, model::EdgeDir dir,
                           int priority) {
      if (id == host || !by_id_.contains(id)) return;
      auto [it, inserted] =
          reasons.try_emplace(id, Reason{std::string(relation_kind), dir, priority});
      if (inserted) {
        order.push_back(id);
      } else if (priority < it->second.priority) {
        it->second = Reason{std::string(relation_kind), dir, priority};
      }
    };
    std::unordered_map<std::string_view, std::vector<model::Edge>> edges;
    for (const Relation& relation : data_.relations) {
      if (host_set.contains(relation.from_id)) {
        offer(relation.to_id, relation.kind, model::EdgeDir::kOut, 1);
      }
      if (host_set.contains(relation.to_id)) {
        offer(relation.from_id, relation.kind, model::EdgeDir::kIn, 1);
      }
      if (relation.from_id == host) {
        edges[relation.to_id].push_back({relation.kind, model::EdgeDir::kOut});
      } else if (relation.to_id == host) {
        edges[relation.from_id].push_back({relation.kind, model::EdgeDir::kIn});
      }
    }
    OfferPeopleOfContacts(host_set, offer);

    model::Listing listing;
    for (const std::string_view id : order) {
      const Candidate& candidate = *by_id_.at(id);
      const ItemRow& stored = *candidate.row;
      if (!Listed(stored)) continue;
      const auto edge_it = edges.find(id);
      const std::vector<model::Edge> row_edges =
          edge_it == edges.end() ? std::vector<model::Edge>{} : edge_it->second;
      const bool in_text = std::any_of(row_edges.begin(), row_edges.end(), [](const auto& e) {
        return e.kind == kind::kEmbeddedIn || e.kind == kind::kAttachedTo;
      });
      if (Withheld(stored, in_text)) {
        ++listing.held[stored.type];
        continue;
      }
      auto row = Finish(candidate);
      if (!row) continue;
      const Reason& reason = reasons.at(id);
      row->rel_kind = reason.kind;
      row->rel_dir = reason.dir;
      row->edges = row_edges;
      listing.items.push_back(std::move(*row));
    }
    SetParentsWithin(listing.items);
    return listing;
  }

  // Tasks assigned to, and chats shared with, the linked users of the contacts in the host set.
  template <typename Offer>
  void OfferPeopleOfContacts(const IdSet& host_set, const Offer& offer) const {
    std::unordered_set<std::string_view> linked_users;
    for (const std::string_view id : host_set) {
      const auto it = by_id_.find(id);
      const ItemRow* contact = it != by_id_.end() ? it->second->row : FindCore(id);
      if (!contact || contact->type != type::kContact) continue;
      const std::string_view user = TextField(DetailsOf(*contact), "linked_user_id");
      if (!user.empty()) linked_users.insert(user);
    }
    if (linked_users.empty()) return;
    for (const Candidate& candidate : candidates_) {
      const ItemRow& row = *candidate.row;
      if (row.type != type::kTask) continue;
      const nlohmann::json& details = DetailsOf(row);
      const auto assignees = details.find("assignees");
      if (assignees == details.end() || !assignees->is_array()) continue;
      for (const auto& assignee : *assignees) {
        if (assignee.is_object() && linked_users.contains(TextField(assignee, "id"))) {
          offer(row.id, kind::kAssigned, model::EdgeDir::kIn, 3);
        }
      }
    }
    for (const model::AccessRow& access : data_.access) {
      if (!linked_users.contains(access.user_id) || access.user_id == user_id_) continue;
      if (access.IsPending() || access.IsDeclined()) continue;
      const auto it = by_id_.find(access.item_id);
      if (it != by_id_.end() && it->second->row->type == type::kChat) {
        offer(access.item_id, kind::kParticipant, model::EdgeDir::kIn, 4);
      }
    }
  }

  // The host itself need not be among the rows (a live host of a trash listing).
  const ItemRow* FindCore(std::string_view id) const {
    for (const ItemRow& row : data_.core) {
      if (row.id == id) return &row;
    }
    return nullptr;
  }

  void SetParentsWithin(std::vector<ItemRow>& rows) const {
    std::unordered_map<std::string_view, const ItemRow*> shown;
    for (const ItemRow& row : rows) shown.emplace(row.id, &row);
    std::unordered_map<std::string_view, std::vector<model::ParentRef>> parents;
    for (const Relation& relation : data_.relations) {
      if (relation.kind != kind::kBelongsTo && relation.kind != kind::kPrivateBelongsTo) continue;
      const auto parent = shown.find(relation.to_id);
      if (parent == shown.end() || !shown.contains(relation.from_id)) continue;
      parents[relation.from_id].push_back({parent->second->id, parent->second->type});
    }
    for (ItemRow& row : rows) {
      auto& list = parents[row.id];
      std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
      list.erase(std::unique(list.begin(), list.end(),
                             [](const auto& a, const auto& b) { return a.id == b.id; }),
                 list.end());
      row.parents = std::move(list);
    }
  }

  const model::CoreSnapshot& data_;
  const ListQuery& query_;
  std::string_view user_id_;
  model::Instant now_;
  bool take_rows_;
  IdSet related_;
  std::unordered_set<std::string> types_;
  std::vector<Candidate> candidates_;
  std::unordered_map<std::string_view, const Candidate*> by_id_;
};

}  // namespace

bool IsFinishedTask(const ItemRow& row) {
  if (row.type != type::kTask) return false;
  const std::string_view status = TextField(DetailsOf(row), "status");
  return status == "done" || status == "cancelled";
}

bool ListingReadsDetailsOf(std::string_view row_type) {
  return row_type == type::kTask || row_type == type::kEvent || row_type == type::kContact;
}

model::Listing EvaluateListing(const model::CoreSnapshot& data, const ListQuery& query,
                               std::string_view user_id, model::Instant now) {
  return Evaluation(data, query, user_id, now, /*take_rows=*/false).Run();
}

model::Listing EvaluateListing(model::CoreSnapshot&& data, const ListQuery& query,
                               std::string_view user_id, model::Instant now) {
  return Evaluation(data, query, user_id, now, /*take_rows=*/true).Run();
}

}  // namespace korvalen::view
