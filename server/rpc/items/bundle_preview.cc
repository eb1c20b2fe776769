/*
 * Works out which items an action on one item could reach, and for each whether the action applies
 * to it. The item itself is gathered first, then its contents at any depth, then its direct links.
 * Each id goes once through a visibility check for the caller, and what fails it is left out
 * without a word. The candidates are then sorted and turned into JSON rows, where the mode decides
 * what is applicable.
 */
#include "items/bundle_preview.h"

#include <algorithm>

#include "items/item_call.h"
#include "korvalen/model/item_type.h"

namespace korvalen::server {
namespace {

using model::AccessLevel;
using nlohmann::json;

enum class Mode { kHide, kTrash, kUnhide, kRestore, kShare };

std::optional<Mode> ParseMode(std::string_view m) {
  if (m == "hide") return Mode::kHide;
  if (m == "trash") return Mode::kTrash;
  if (m == "unhide") return Mode::kUnhide;
  if (m == "restore") return Mode::kRestore;
  if (m == "share") return Mode::kShare;
  return std::nullopt;
}

// Everything inside the item, however deep: nested members and what is embedded in or attached
// to it (another user's private nesting excluded). Taken along by default.
constexpr const char* kInsideSql =
    "WITH RECURSIVE down(id) AS (SELECT CAST(? AS TEXT) UNION SELECT r.from_id FROM relations r "
    "JOIN down ON r.to_id = down.id WHERE r.kind IN ('belongs_to', 'anchored_to', "
    "'embedded_in', 'attached_to') OR (r.kind = 'private_belongs_to' AND r.created_by = ?)) "
    "SELECT id FROM down WHERE id <> ?";

// What the item is plainly linked with (connections, places, attendance, tags), either way.
// Offered, not taken along by default: these have lives of their own.
constexpr const char* kLinkedSql =
    "SELECT to_id FROM relations WHERE from_id = ? AND kind IN ('connected_to', 'located_at', "
    "'attending', 'tagged') UNION SELECT from_id FROM relations WHERE to_id = ? AND kind IN "
    "('connected_to', 'located_at', 'attending', 'tagged')";

// A task without a status, or with one that is not a string, counts as unfinished, since the JSON
// comparison is then false.
bool Finished(const ItemRecord& i) {
  const auto s = i.details.find("status");
  return i.type == model::item_type::kTask && s != i.details.end() &&
         (*s == "done" || *s == "cancelled");
}

std::string Text(const json& d, const char* key) {
  const auto it = d.find(key);
  return it != d.end() && it->is_string() ? it->get<std::string>() : "";
}

// Still current: an open task, an event not over yet (a repeating one always), a project
// whose end date is not past.
bool Live(const ItemRecord& i, TimePoint now) {
  const std::string now_text = FormatTime(now);
  const std::string today = now_text.substr(0, 10);
  // Compares as text, so stored times must have FormatTime's layout. A value of 10 characters is a
  // bare date and is held against today's date: "2025-03-10" still counts throughout that day. An
  // empty value counts as past, so a project without an end date is not live.
  const auto not_past = [&](const std::string& when) {
    return !when.empty() && (when.size() == 10 ? when >= today : when >= now_text);
  };
  const json& d = i.details;
  if (i.type == model::item_type::kTask) return !Finished(i);
  if (i.type == model::item_type::kEvent) {
    if (!Text(d, "rrule").empty()) return true;
    // The first field that is filled decides, ends before starts: an event that began yesterday
    // and ends tomorrow is live, and its start matters only when no end is given.
    for (const char* key : {"ends_at", "end_date", "starts_at", "start_date"}) {
      const std::string when = Text(d, key);
      if (!when.empty()) return not_past(when);
    }
    return false;
  }
  if (i.type == model::item_type::kProject) return not_past(Text(d, "end_date"));
  return false;
}

struct Candidate {
  VisibleItem v;
  bool default_on;
  bool hidden;
};

}  // namespace

Result<json> BundlePreview(CallContext& c) {
  auto id = IdArg(c, "p_item");
  if (!id.ok()) return id.status();
  const auto mode = ParseMode(c.String("p_mode"));
  if (!mode) return Status("BAD_ARG", "p_mode");
  const std::string cutoff = TrashCutoff(c.now());
  std::vector<Candidate> found;
  std::vector<std::string> seen;
  const auto add = [&](const std::string& item_id, bool default_on) {
    // The first add of an id wins, so an item both inside and linked keeps default_on true,
    // because contents are added before links. The id is noted before the checks below, so one
    // that fails them is not loaded again.
    if (std::find(seen.begin(), seen.end(), item_id) != seen.end()) return;
    seen.push_back(item_id);
    auto v = LoadVisibleItem(c.tx, c.user_id(), item_id);
    // An item in the trash since the cutoff or earlier is treated as gone, even while its row
    // still exists.
    if (!v || (v->item.trashed_at && *v->item.trashed_at <= cutoff)) return;
    const auto s =
        c.tx.QueryOne("SELECT hidden FROM user_item_state WHERE user_id = ? AND item_id = ?",
                      {c.user_id(), item_id});
    // No state row means the user has not hidden the item.
    found.push_back({std::move(*v), default_on, s && s->Bool(0)});
  };
  add(*id, true);
  // Empty here means the item itself is unknown, invisible or past the cutoff. The return also
  // guarantees the first element that the sort below steps over.
  if (found.empty()) return Status("NOT_FOUND");
  // UNION drops ids already reached, so the walk ends even if relations form a circle. It passes
  // through items the caller cannot see; add filters only the results, so a visible item inside an
  // invisible one is still found.
  for (const Row& r : c.tx.Query(kInsideSql, {*id, c.user_id(), *id})) add(r.Text(0), true);
  // Links are followed one step and from the item itself only, not from its contents.
  for (const Row& r : c.tx.Query(kLinkedSql, {*id, *id})) add(r.Text(0), false);
  // Sorting starts at the second element so that the requested item stays in row 0, which the n >
  // 0 test below relies on. The id settles ties of type and title, which keeps the order the same
  // between calls.
  std::sort(found.begin() + 1, found.end(), [](const Candidate& a, const Candidate& b) {
    return std::tie(a.v.item.type, a.v.item.title, a.v.item.id) <
           std::tie(b.v.item.type, b.v.item.title, b.v.item.id);
  });

  json rows = json::array();
  for (size_t n = 0; n < found.size(); ++n) {
    const Candidate& k = found[n];
    const ItemRecord& i = k.v.item;
    const bool owner = k.v.level == AccessLevel::kOwner;
    const bool trashed = i.trashed();
    bool applicable = false;
    switch (*mode) {
      case Mode::kHide:
        // Hiding is a matter of the user's own state row, so unlike trashing it needs no
        // ownership.
        applicable = !k.hidden && !trashed;
        break;
      case Mode::kTrash:
      case Mode::kShare:
        applicable = owner && !trashed;
        break;
      case Mode::kUnhide:
        applicable = k.hidden;
        break;
      case Mode::kRestore:
        applicable = owner && trashed;
        break;
    }
    const bool shareable =
        owner && !trashed && i.type != model::item_type::kTag && !model::IsChatType(i.type);
    // Ownership is tested first: another user's item in the trash gives "not_owner", not
    // "in_trash".
    const char* reason = shareable ? nullptr : !owner ? "not_owner" : trashed ? "in_trash" : "type";
    // The requested item itself is reported as not live, and so is every row in the unhide,
    // restore and share modes.
    const bool may_be_live = n > 0 && (*mode == Mode::kHide || *mode == Mode::kTrash);
    rows.push_back({{"id", i.id},
                    {"type", i.type},
                    {"title", i.title ? json(*i.title) : json()},
                    {"default_on", k.default_on},
                    {"applicable", applicable},
                    {"live", may_be_live && Live(i, c.now())},
                    {"is_trashed", trashed},
                    {"is_hidden", k.hidden},
                    {"held", Finished(i)},
                    {"shareable", shareable},
                    {"reason", reason ? json(reason) : json()}});
  }
  return rows;
}

}  // namespace korvalen::server
