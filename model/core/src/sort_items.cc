/*
 * Sorts item rows by urgency, name or a time, and handles the names, defaults and stored
 * preferences of the sort settings. SortOrder computes an order of indexes without touching the
 * rows, and SortItems then moves the rows into it. Sort keys are views into the rows, so the rows
 * must stay in place until the order is finished. Entries carry a short key prefix for quick
 * comparison, while title keys and rolled-up times are computed when needed and remembered for one
 * sort.
 */
#include "korvalen/model/sort_items.h"

#include <algorithm>
#include <array>
#include <compare>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "korvalen/model/collation.h"

namespace korvalen::model {
namespace {

// Serves both directions, ToString and ParseSortField, so the two cannot drift apart. The array
// size must grow with a new field.
constexpr std::array<std::pair<SortField, std::string_view>, 5> kFieldNames{{
    {SortField::kUrgency, "urgency"},
    {SortField::kCreated, "created"},
    {SortField::kUpdated, "updated"},
    {SortField::kCompleted, "completed"},
    {SortField::kName, "name"},
}};

constexpr double kDefaultPriority = 2;

// An unordered result, as from a NaN, counts as equal.
int Sign(std::partial_ordering order) {
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// A string member of `details`; empty when absent or not a string.
std::string_view DetailText(const nlohmann::json& details, const char* key) {
  // find() gives end() when `details` is not an object, so a null value also yields the empty
  // text. The returned view points into `details`.
  const auto it = details.find(key);
  if (it == details.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

// What the urgency order reads from a task, taken once per row.
struct UrgencyFacts {
  bool finished = false;
  std::optional<std::int64_t> due;
  double priority = kDefaultPriority;
  std::string_view created;
  std::string_view completed;

  UrgencyFacts(const ItemRow& row, std::optional<std::int64_t> due_at)
      : due(due_at), created(row.created_at) {
    const auto& details = row.details;
    const auto status = DetailText(details, "status");
    finished = status == "done" || status == "cancelled";
    // A priority stored as text, such as "3", is ignored and the default stays.
    if (const auto it = details.find("priority"); it != details.end() && it->is_number())
      priority = it->get<double>();
    completed = DetailText(details, "completed_at");
  }
};

// The leading bytes of a sort key, held inline so that most comparisons touch only the entries
// being sorted; equal prefixes fall back to the full keys. Zero padding keeps the order of the
// prefixes consistent with the order of the full strings.
constexpr std::size_t kPrefixBytes = 24;
using KeyPrefix = std::array<unsigned char, kPrefixBytes>;

KeyPrefix PrefixOf(std::string_view key) {
  KeyPrefix prefix{};
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!key.empty()) std::memcpy(prefix.data(), key.data(), std::min(key.size(), kPrefixBytes));
  return prefix;
}

int CompareKeys(const KeyPrefix& a, const KeyPrefix& b, std::string_view full_a,
                std::string_view full_b) {
  const int order = std::memcmp(a.data(), b.data(), kPrefixBytes);
  // "ab" against "abc" is settled by the prefix, as the zero in the third byte is below 'c'. Keys
  // that agree in their first 24 bytes need the full comparison.
  return order != 0 ? order : full_a.compare(full_b);
}

// Small enough to be moved about by the sort; `index` leads back to the full texts in the facts.
struct TaskEntry {
  std::int64_t due;
  KeyPrefix created;
  KeyPrefix completed;
  double priority;
  std::uint32_t index;
  bool finished;
  bool has_due;

  TaskEntry(const UrgencyFacts& facts, std::uint32_t at)
      : due(facts.due.value_or(0)),
        created(PrefixOf(facts.created)),
        completed(PrefixOf(facts.completed)),
        priority(facts.priority),
        index(at),
        finished(facts.finished),
        has_due(facts.due.has_value()) {}
};

// The urgency order of two tasks; `facts` holds the full texts by entry index.
int CompareUrgency(const TaskEntry& a, const TaskEntry& b, std::span<const UrgencyFacts> facts,
                   SortDir dir) {
  if (a.finished != b.finished) return a.finished ? 1 : -1;  // never reversed
  const UrgencyFacts& fa = facts[a.index];
  const UrgencyFacts& fb = facts[b.index];
  int order = 0;
  if (a.finished) {
    // The arguments are swapped to put the latest completion first; equal completions go by the
    // newest creation.
    order = CompareKeys(b.completed, a.completed, fb.completed, fa.completed);
    if (order == 0) order = CompareKeys(b.created, a.created, fb.created, fa.created);
  } else if (a.has_due != b.has_due) {
    // A task with a due time comes before one without, until the final line turns this round for
    // kAsc.
    order = a.has_due ? -1 : 1;
  } else {
    // Due time outranks priority: due 100 with priority 1 comes before due 200 with priority 5. At
    // equal due times the larger priority number wins, then the newer task.
    if (a.has_due) order = Sign(a.due <=> b.due);
    if (order == 0) order = Sign(b.priority <=> a.priority);
    if (order == 0) order = CompareKeys(b.created, a.created, fb.created, fa.created);
  }
  // Comparisons promise only a sign, and negating the smallest int would overflow, so the value is
  // reduced to -1, 0 or 1 before the negation. kDesc means most urgent first.
  order = order < 0 ? -1 : (order > 0 ? 1 : 0);
  return dir == SortDir::kAsc ? -order : order;
}

bool RollsUp(std::string_view family) {
  return family == item_type::kFile || family == item_type::kContact ||
         family == item_type::kPlace || family == item_type::kNote || family == item_type::kList ||
         family == item_type::kMail;
}

// The keys are compared as text, so times sort correctly only when they share one format in which
// text order equals time order.
std::string_view OwnKey(const ItemRow& row, SortField field) {
  switch (field) {
    case SortField::kCreated:
      return row.created_at;
    case SortField::kUpdated:
      // A row without an update time sorts by its creation time.
      return row.updated_at.empty() ? std::string_view(row.created_at) : row.updated_at;
    case SortField::kCompleted:
      // This reads end_date, whereas the urgency order takes completed_at.
      return DetailText(row.details, "end_date");
    default:
      return {};
  }
}

// The greatest key of a row and everything below it, remembered per id for one sort. Walks without
// recursion so deep nesting cannot exhaust the stack, and skips a child already on the walk (a
// cycle).
class RolledKeys {
 public:
  RolledKeys(const ChildrenByParent& children, SortField field)
      : children_(children), field_(field) {
    // Only rows with children are remembered, so one slot per parent is enough.
    memo_.reserve(children.size());
  }

  // A folder with key "1" holding a child "3" that holds a grandchild "7" gets "7". Map keys and
  // results are views into the rows, which must outlive this object.
  std::string_view Of(const ItemRow& row) {
    const auto* children = ChildrenOfRow(row);
    if (!children) return OwnKey(row, field_);  // most rows hold nothing
    if (const auto it = memo_.find(row.id); it != memo_.end()) return it->second;
    stack_.push_back({&row, children, 0, OwnKey(row, field_)});
    on_walk_.insert(row.id);
    std::string_view result;
    while (!stack_.empty()) {
      // A reference into the vector: the push below may invalidate it, so `next` is advanced first
      // and the frame is not used after the push.
      auto& frame = stack_.back();
      if (frame.next < frame.children->size()) {
        const ItemRow* child = (*frame.children)[frame.next++];
        const auto* grandchildren = ChildrenOfRow(*child);
        if (!grandchildren) {
          frame.best = std::max(frame.best, OwnKey(*child, field_));
        } else if (const auto it = memo_.find(child->id); it != memo_.end()) {
          frame.best = std::max(frame.best, it->second);
        } else if (on_walk_.insert(child->id).second) {
          // Reached only if the id was newly inserted; an id already present is an ancestor on
          // this walk and is skipped.
          stack_.push_back({child, grandchildren, 0, OwnKey(*child, field_)});
        }
        continue;
      }
      // Copied because pop_back destroys the frame that the reference names.
      const Frame done = frame;
      stack_.pop_back();
      memo_.emplace(done.row->id, done.best);
      on_walk_.erase(done.row->id);
      // The last frame to finish is the row that was asked for; others hand their best key to
      // their parent.
      if (stack_.empty()) {
        result = done.best;
      } else {
        stack_.back().best = std::max(stack_.back().best, done.best);
      }
    }
    return result;
  }

 private:
  struct Frame {
    const ItemRow* row;
    const std::vector<const ItemRow*>* children;  // never null
    std::size_t next;
    std::string_view best;
  };

  const std::vector<const ItemRow*>* ChildrenOfRow(const ItemRow& row) const {
    const auto it = children_.find(row.id);
    return it == children_.end() ? nullptr : &it->second;
  }

  const ChildrenByParent& children_;
  SortField field_;
  std::unordered_map<std::string_view, std::string_view> memo_;
  // The walk in progress; both are empty between calls.
  std::vector<Frame> stack_;
  std::unordered_set<std::string_view> on_walk_;
};

// Collation keys of titles, made the first time a comparison needs them.
class TitleKeys {
 public:
  explicit TitleKeys(std::span<const ItemRow> rows) : rows_(rows), keys_(rows.size()) {}

  // The returned reference stays valid through further calls, because the vector is sized once. A
  // missing title uses the key of the empty text.
  const std::string& Of(std::size_t i) {
    auto& key = keys_[i];
    if (!key) key = CollationKey(rows_[i].title ? std::string_view(*rows_[i].title) : "");
    return *key;
  }

 private:
  std::span<const ItemRow> rows_;
  std::vector<std::optional<std::string>> keys_;
};

}  // namespace

std::string_view ToString(SortField field) {
  for (const auto& [value, name] : kFieldNames)
    if (value == field) return name;
  return "name";
}

std::string_view ToString(SortDir dir) {
  return dir == SortDir::kAsc ? "asc" : "desc";
}

std::optional<SortField> ParseSortField(std::string_view name) {
  for (const auto& [value, known] : kFieldNames)
    if (known == name) return value;
  return std::nullopt;
}

std::optional<SortDir> ParseSortDir(std::string_view name) {
  if (name == "asc") return SortDir::kAsc;
  if (name == "desc") return SortDir::kDesc;
  return std::nullopt;
}

std::string SortFieldTextKey(SortField field) {
  return "sec.sort." + std::string(ToString(field));
}

// The arrays are static so that the returned span stays valid after the call.
std::span<const SortField> SortFields(std::string_view type) {
  static constexpr SortField kTask[] = {SortField::kUrgency, SortField::kName, SortField::kCreated,
                                        SortField::kUpdated};
  static constexpr SortField kProject[] = {SortField::kName, SortField::kCreated,
                                           SortField::kCompleted, SortField::kUpdated};
  static constexpr SortField kOther[] = {SortField::kName, SortField::kCreated,
                                         SortField::kUpdated};
  if (type == item_type::kTask) return kTask;
  if (type == item_type::kProject) return kProject;
  return kOther;
}

SortSpec DefaultSort(std::string_view type) {
  if (type == item_type::kTask) return {SortField::kUrgency, SortDir::kDesc};
  if (type == item_type::kNote || type == item_type::kList || type == item_type::kPlace ||
      type == item_type::kMail)
    return {SortField::kCreated, SortDir::kDesc};
  return {SortField::kName, SortDir::kAsc};
}

// Field and direction are judged separately. For a note, a stored "urgency" is not among its
// fields and created stays, yet a stored "asc" is still applied.
SortSpec SortFromPrefs(std::string_view type, const nlohmann::json& prefs) {
  SortSpec spec = DefaultSort(type);
  if (!prefs.is_object()) return spec;
  const auto text = [&](const std::string& key) -> std::string_view {
    const auto it = prefs.find(key);
    return it != prefs.end() && it->is_string()
               ? std::string_view(it->get_ref<const std::string&>())
               : std::string_view();
  };
  const std::string prefix(type);
  if (const auto field = ParseSortField(text(prefix + ".sortField"));
      field && std::ranges::find(SortFields(type), *field) != SortFields(type).end())
    spec.field = *field;
  if (const auto dir = ParseSortDir(text(prefix + ".sortDir"))) spec.dir = *dir;
  return spec;
}

int CompareTaskUrgency(const ItemRow& a, std::optional<std::int64_t> a_due, const ItemRow& b,
                       std::optional<std::int64_t> b_due, SortDir dir) {
  const UrgencyFacts facts[] = {UrgencyFacts(a, a_due), UrgencyFacts(b, b_due)};
  // The indexes 0 and 1 must match the positions in `facts`, where the full texts are looked up.
  return CompareUrgency(TaskEntry(facts[0], 0), TaskEntry(facts[1], 1), facts, dir);
}

// Position k of the result holds the index of the row to show at k.
std::vector<std::size_t> SortOrder(std::string_view type, std::span<const ItemRow> rows,
                                   SortSpec spec, const ChildrenByParent* children,
                                   std::span<const std::optional<std::int64_t>> dues) {
  const bool desc = spec.dir == SortDir::kDesc;
  const auto order_of = [](const auto& entries) {
    std::vector<std::size_t> order;
    order.reserve(entries.size());
    for (const auto& entry : entries) order.push_back(entry.index);
    return order;
  };
  if (spec.field == SortField::kUrgency && type == item_type::kTask) {
    std::vector<UrgencyFacts> facts;
    facts.reserve(rows.size());
    // `dues` runs parallel to the rows but may be shorter; rows past its end count as having no
    // due time.
    for (std::size_t i = 0; i < rows.size(); ++i)
      facts.emplace_back(rows[i], i < dues.size() ? dues[i] : std::nullopt);
    std::vector<TaskEntry> entries;
    entries.reserve(rows.size());
    for (std::uint32_t i = 0; i < facts.size(); ++i) entries.emplace_back(facts[i], i);
    std::stable_sort(entries.begin(), entries.end(), [&](const TaskEntry& a, const TaskEntry& b) {
      return CompareUrgency(a, b, facts, spec.dir) < 0;
    });
    return order_of(entries);
  }

  // Collation keys are the costly part of a sort; the urgency order never reads titles.
  TitleKeys titles(rows);

  struct Entry {
    KeyPrefix prefix;
    std::uint32_t index;
  };
  std::vector<Entry> entries(rows.size());

  // Urgency applies to tasks only, so for other types it sorts by title.
  if (spec.field == SortField::kName || spec.field == SortField::kUrgency) {
    for (std::uint32_t i = 0; i < rows.size(); ++i) entries[i] = {PrefixOf(titles.Of(i)), i};
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
      const int order = CompareKeys(a.prefix, b.prefix, titles.Of(a.index), titles.Of(b.index));
      // Descending flips the test instead of reversing the result, so rows with equal keys keep
      // their input order either way.
      return desc ? order > 0 : order < 0;
    });
    return order_of(entries);
  }

  std::vector<std::string_view> keys(rows.size());
  const bool rolled = spec.field != SortField::kCompleted && RollsUp(FamilyOf(type));
  if (rolled) {
    // Declared outside the test because RolledKeys keeps a reference to the map.
    ChildrenByParent own_children;
    if (!children) own_children = ChildrenOf(rows);
    RolledKeys rolled_keys(children ? *children : own_children, spec.field);
    for (std::size_t i = 0; i < rows.size(); ++i) keys[i] = rolled_keys.Of(rows[i]);
  } else {
    for (std::size_t i = 0; i < rows.size(); ++i) keys[i] = OwnKey(rows[i], spec.field);
  }
  for (std::uint32_t i = 0; i < rows.size(); ++i) entries[i] = {PrefixOf(keys[i]), i};
  std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    const int order = CompareKeys(a.prefix, b.prefix, keys[a.index], keys[b.index]);
    if (order != 0) return desc ? order > 0 : order < 0;
    // Equal keys go by title, ascending in both directions.
    return titles.Of(a.index) < titles.Of(b.index);
  });
  return order_of(entries);
}

std::vector<ItemRow> SortItems(std::string_view type, std::vector<ItemRow> rows, SortSpec spec,
                               const ChildrenByParent* children,
                               std::span<const std::optional<std::int64_t>> dues) {
  // The order holds indexes, not views, so moving the rows afterwards does not disturb it.
  const auto order = SortOrder(type, rows, spec, children, dues);
  // Rearranged in place, cycle by cycle: a second array of rows would cost more than the sort.
  std::vector<bool> placed(rows.size(), false);
  for (std::size_t start = 0; start < rows.size(); ++start) {
    if (placed[start] || order[start] == start) continue;
    ItemRow held = std::move(rows[start]);
    std::size_t to = start;
    // With order {2, 0, 1}, row 0 is held, row 2 moves to 0, row 1 moves to 2, and the held row
    // lands at 1. Holding the first row keeps it from being overwritten.
    while (order[to] != start) {
      rows[to] = std::move(rows[order[to]]);
      placed[to] = true;
      to = order[to];
    }
    rows[to] = std::move(held);
    placed[to] = true;
  }
  return rows;
}

}  // namespace korvalen::model
