/*
 * Maps the name of a queued function to what the client must know about it: which argument holds
 * the id, what type it creates, how its arguments become a local patch and where the answer
 * carries the new version. Item operations are rows of kItemOps; inbox, offer, notice and variant
 * actions are entries of ActionOps, whose functions form the group key, capture a memory, change a
 * snapshot and tell whether a snapshot already shows the result. Relations, comments and personal
 * acts have only name tests and group ids. Operations with equal group ids share one outbox group
 * and keep their order there.
 */
#include "korvalen/sync/op_tables.h"

#include <algorithm>
#include <array>

#include "json_args.h"
#include "korvalen/lists/list_rows.h"
#include "korvalen/model/item_type.h"
#include "korvalen/model/note_html.h"
#include "korvalen/model/relation.h"

namespace korvalen::sync {
namespace {

using model::CoreSnapshot;
using model::InboxEntry;
using nlohmann::json;

// A creates value of "*" leaves the type to the call's p_type; an empty one marks an operation
// that creates nothing. Rows with kTitle or kEmpty put little or nothing into the patch; for
// functions with a planning effect, Outbox::BodyOverlay works out the details by replaying that
// effect. The id argument differs by row (p_id, p_file or p_item), so it has to be read through
// the descriptor.
constexpr ItemOpDescriptor kItemOps[] = {
    {"update_item", "p_id", "", PatchForm::kGeneric},
    {"update_task_details", "p_id", "", PatchForm::kTitle},
    {"update_place", "p_id", "", PatchForm::kGeneric},
    {"update_contact", "p_id", "", PatchForm::kGeneric},
    {"update_event", "p_id", "", PatchForm::kTitle},
    {"set_list", "p_id", "", PatchForm::kList},
    {"update_project", "p_id", "", PatchForm::kProject},
    {"update_tag", "p_id", "", PatchForm::kGeneric},
    {"set_head", "p_file", "", PatchForm::kHead},
    {"replace_file", "p_file", "", PatchForm::kFile, false, VersionSource::kNewVersionRow},
    {"set_event_instance", "p_item", "", PatchForm::kEmpty, true, VersionSource::kNumber, true},
    {"event_rule_set", "p_item", "", PatchForm::kEmpty, true, VersionSource::kNumber, true},
    {"event_rule_delete", "p_item", "", PatchForm::kEmpty, true, VersionSource::kNumber, true},
    {"cancel_event_instance", "p_item", "", PatchForm::kEmpty, true, VersionSource::kNumber, true},
    {"restore_event_instance", "p_item", "", PatchForm::kEmpty, true, VersionSource::kNumber, true},
    {"set_task_occurrences", "p_item", "", PatchForm::kEmpty, true},
    {"move_task_occurrence", "p_item", "", PatchForm::kEmpty, true},
    {"restore_task_occurrence", "p_item", "", PatchForm::kEmpty, true},
    {"create_tag", "p_id", "tag", PatchForm::kTag, false, VersionSource::kNone},
    {"create_item", "p_id", "*", PatchForm::kGeneric, false, VersionSource::kNone},
    {"create_task", "p_id", "task", PatchForm::kTitle, false, VersionSource::kNone},
    {"create_place", "p_id", "place", PatchForm::kGeneric, false, VersionSource::kNone},
    {"create_contact", "p_id", "contact", PatchForm::kGeneric, false, VersionSource::kNone},
    {"create_event", "p_id", "event", PatchForm::kTitle, false, VersionSource::kNone},
    {"create_space", "p_id", "space", PatchForm::kGeneric, false, VersionSource::kNone},
    {"create_file", "p_id", "file", PatchForm::kGeneric, false, VersionSource::kNone},
};

bool IsNonNull(const json& args, const char* name) {
  auto it = args.find(name);
  return it != args.end() && !it->is_null();
}

// Clearing is written as an explicit null under the key, because a null argument elsewhere means
// not given. Callers run it after setting values, so a name that is both set and cleared ends up
// null.
void ApplyClear(const json& args, json& details) {
  auto it = args.find("p_clear");
  if (it == args.end() || !it->is_array()) return;
  for (const auto& name : *it) {
    if (name.is_string()) details[name.get<std::string>()] = nullptr;
  }
}

// ---- actions ----

std::vector<InboxEntry>* Inbox(CoreSnapshot& s) {
  return s.inbox ? &*s.inbox : nullptr;
}

// An absent inbox and an unknown id both give nullptr, so a caller that must tell them apart has
// to look at s.inbox itself.
const InboxEntry* FindEntry(const CoreSnapshot& s, const std::string& id) {
  if (!s.inbox) return nullptr;
  for (const auto& e : *s.inbox) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

json Never(const json&, const json&) {
  return nullptr;
}
// Used as the done test where no snapshot check is made, so Reconcile drops a confirmed group
// without waiting for a visible result.
bool Always(const CoreSnapshot&, const json&) {
  return true;
}
bool NeverDone(FailureReason, const CoreSnapshot*, const json&) {
  return false;
}
// Counts a kGone failure as the wanted outcome, which suits removals such as inbox_dismiss: if the
// target no longer exists, nothing is left to remove.
bool GoneDone(FailureReason r, const CoreSnapshot*, const json&) {
  return r == FailureReason::kGone;
}
json NoMemory(const CoreSnapshot&, const json&) {
  return nullptr;
}
void NoApply(CoreSnapshot&, const json&, const json&, const std::string&) {}

// Outbox::QueueAction puts "act:" in front, so prefix inbox: with p_id t1 becomes group
// act:inbox:t1. Adding, trashing and restoring a text all use this key, so they land in one group
// and keep their order.
std::string Keyed(const char* prefix, const json& args, const char* name) {
  return prefix + StringArg(args, name);
}

// Claiming, disclaiming and purging one variant share a key, so they queue behind each other. They
// leave the snapshot untouched and remember nothing; besides the name, only the reading of a kGone
// failure differs.
ActionOpDescriptor VariantAction(std::string_view fn, bool gone_is_done) {
  return {fn, [](const json& a) { return Keyed("variant:", a, "p_variant"); }, NoMemory, NoApply,
          Always, gone_is_done ? GoneDone : NeverDone,
          // The variant's file name is remembered by the file listing when it queues the call.
          [](const json& a, const json&) { return a.value("p_label", json()); }};
}

// The list is built on the first call and not changed afterwards, so the pointers FindActionOp
// hands out stay valid.
const std::vector<ActionOpDescriptor>& ActionOps() {
  static const std::vector<ActionOpDescriptor> kOps = {
      {"read_notice", [](const json& a) { return Keyed("notice:", a, "p_id"); }, NoMemory, NoApply,
       Always, NeverDone, Never},
      {"hide_offer", [](const json& a) { return Keyed("offer:", a, "p_scope"); }, NoMemory,
       [](CoreSnapshot& s, const json& a, const json&, const std::string&) {
         if (!s.session) return;
         const std::string scope = StringArg(a, "p_scope");
         // Hiding is the default: only an explicit p_hidden of false shows the offer again, so a
         // missing or null argument hides it.
         const bool hidden = !(a.contains("p_hidden") && a["p_hidden"] == false);
         for (auto& offer : s.session->offers) {
           if (offer.item_id == scope) offer.hidden = hidden;
         }
       },
       [](const CoreSnapshot& s, const json& a) {
         if (!s.session) return true;
         const std::string scope = StringArg(a, "p_scope");
         const bool hidden = !(a.contains("p_hidden") && a["p_hidden"] == false);
         // Done once no offer of this scope still has the other state; a scope without offers
         // counts too, since there is nothing to change.
         return std::none_of(
             s.session->offers.begin(), s.session->offers.end(),
             [&](const auto& o) { return o.item_id == scope && o.hidden != hidden; });
       },
       NeverDone, Never},
      VariantAction("claim_variant", true),
      VariantAction("disclaim_variant", false),
      VariantAction("purge_variant", true),
      {"inbox_add_text", [](const json& a) { return Keyed("inbox:", a, "p_id"); }, NoMemory,
       [](CoreSnapshot& s, const json& a, const json&, const std::string& at) {
         auto* inbox = Inbox(s);
         const std::string id = StringArg(a, "p_id");
         // An entry already in the copy is left alone, so the text does not show twice once the
         // server's copy has it.
         if (inbox == nullptr || FindEntry(s, id) != nullptr) return;
         InboxEntry entry;
         entry.id = id;
         entry.text = Trim(StringArg(a, "p_text"));
         entry.created_at = at;
         // Inserting at the front keeps the newest-first order that the restore below sorts by.
         inbox->insert(inbox->begin(), std::move(entry));
       },
       [](const CoreSnapshot& s, const json& a) {
         return FindEntry(s, StringArg(a, "p_id")) != nullptr;
       },
       NeverDone, [](const json& a, const json&) { return a.value("p_text", json()); }},
      {"inbox_trash_text", [](const json& a) { return Keyed("inbox:", a, "p_id"); },
       [](const CoreSnapshot& s, const json& a) -> json {
         // The whole entry is kept while it is still in the snapshot; without it a later restore
         // would have nothing to show.
         const InboxEntry* e = FindEntry(s, StringArg(a, "p_id"));
         return e ? json(*e) : json();
       },
       [](CoreSnapshot& s, const json& a, const json&, const std::string&) {
         if (auto* inbox = Inbox(s)) {
           std::erase_if(*inbox, [id = StringArg(a, "p_id")](const auto& e) { return e.id == id; });
         }
       },
       [](const CoreSnapshot& s, const json& a) {
         return FindEntry(s, StringArg(a, "p_id")) == nullptr;
       },
       GoneDone,
       [](const json&, const json& mem) {
         return mem.is_object() ? mem.value("text", json()) : json();
       }},
      {"inbox_restore_text", [](const json& a) { return Keyed("inbox:", a, "p_id"); },
       NoMemory,  // the outbox hands over the entry remembered by the last trash of that id
       [](CoreSnapshot& s, const json& a, const json& mem, const std::string&) {
         auto* inbox = Inbox(s);
         // Without a memory there is no text to bring back, and an entry already present must not
         // be doubled.
         if (inbox == nullptr || !mem.is_object() || FindEntry(s, StringArg(a, "p_id"))) return;
         inbox->push_back(mem.get<InboxEntry>());
         // Appending and then sorting by created_at puts the entry back at its old place, not at
         // the top; the stable sort leaves entries of equal time in their order.
         std::stable_sort(inbox->begin(), inbox->end(),
                          [](const auto& x, const auto& y) { return x.created_at > y.created_at; });
       },
       [](const CoreSnapshot& s, const json& a) {
         return FindEntry(s, StringArg(a, "p_id")) != nullptr;
       },
       [](FailureReason r, const CoreSnapshot* current, const json& a) {
         // Gone is ambiguous for a restore: it counts as done only if a current snapshot already
         // holds the entry, otherwise the failure stands.
         return r == FailureReason::kGone && current != nullptr &&
                FindEntry(*current, StringArg(a, "p_id")) != nullptr;
       },
       [](const json&, const json& mem) {
         return mem.is_object() ? mem.value("text", json()) : json();
       }},
      {"inbox_dismiss", [](const json& a) { return Keyed("inbox:item:", a, "p_item"); },
       [](const CoreSnapshot& s, const json& a) -> json {
         if (!s.inbox) return nullptr;
         const std::string item = StringArg(a, "p_item");
         for (const auto& e : *s.inbox) {
           // Only the first match is remembered, whereas applying the action below erases every
           // entry of the item.
           if (e.item_id == item) return e;
         }
         return nullptr;
       },
       [](CoreSnapshot& s, const json& a, const json&, const std::string&) {
         if (auto* inbox = Inbox(s)) {
           std::erase_if(*inbox, [item = StringArg(a, "p_item")](const auto& e) {
             return e.item_id == item;
           });
         }
       },
       [](const CoreSnapshot& s, const json& a) {
         // Without an inbox in the snapshot there is nothing to dismiss, so this counts as done.
         if (!s.inbox) return true;
         const std::string item = StringArg(a, "p_item");
         return std::none_of(s.inbox->begin(), s.inbox->end(),
                             [&](const auto& e) { return e.item_id == item; });
       },
       GoneDone,
       [](const json&, const json& mem) {
         return mem.is_object() ? mem.value("title", json()) : json();
       }},
  };
  return kOps;
}

}  // namespace

// Returns nullptr for names outside the table, such as link or trash_items, so callers must check;
// Outbox::ArgsToSend does, and then treats the edit as versioned.
const ItemOpDescriptor* FindItemOp(std::string_view fn) {
  for (const auto& op : kItemOps) {
    if (op.fn == fn) return &op;
  }
  return nullptr;
}

// Only create_item, marked "*", reads p_type: with "note" it gives note, and without one nullopt.
// Other rows give their fixed type, which is an empty string for edits.
std::optional<std::string> CreatedType(const ItemOpDescriptor& op, const json& args) {
  if (op.creates != "*") return std::string(op.creates);
  const std::string type = StringArg(args, "p_type");
  if (type.empty()) return std::nullopt;
  return type;
}

// Turns arguments into a patch by dropping the p_ prefix: p_title New and p_body long give title
// New and details {body: long}. p_id, p_item, p_expected_version and p_clear steer the call and
// are not item data, so they stay out.
json GenericPatch(const json& args) {
  json patch = {{"details", json::object()}};
  for (const auto& [name, value] : args.items()) {
    // A null argument means unchanged; emptying a field goes through p_clear.
    if (!name.starts_with("p_") || value.is_null()) continue;
    if (name == "p_title") {
      patch["title"] = value;
    } else if (name != "p_id" && name != "p_item" && name != "p_expected_version" &&
               name != "p_clear") {
      patch["details"][name.substr(2)] = value;
    }
  }
  ApplyClear(args, patch["details"]);
  return patch;
}

json ItemPatch(const ItemOpDescriptor& op, const json& args) {
  switch (op.patch) {
    case PatchForm::kGeneric:
      return GenericPatch(args);
    case PatchForm::kList: {
      json patch = GenericPatch(args);
      // Without a rows array there is nothing to count and the patch stays the generic one, so a
      // change of title alone leaves the old counts in place.
      if (auto it = args.find("p_rows"); it != args.end() && it->is_array()) {
        const lists::ListCounts counts = lists::CountListRows(*it);
        // The counts are summary keys even for a list whose summary has none yet.
        patch["summary"] = {{"total", counts.total}, {"done", counts.done}};
        // Outbox::BodyOverlay reads only details, so the counts go there as well; the rows
        // themselves are already in details through GenericPatch.
        patch["details"].update(patch["summary"]);
      }
      return patch;
    }
    case PatchForm::kProject: {
      json patch = {{"details", json::object()}};
      if (IsNonNull(args, "p_title")) patch["title"] = args["p_title"];
      // Argument and stored key differ here, p_start against start_date, so the generic rule of
      // dropping the prefix would write the wrong key.
      if (IsNonNull(args, "p_start")) patch["details"]["start_date"] = args["p_start"];
      if (IsNonNull(args, "p_end")) patch["details"]["end_date"] = args["p_end"];
      ApplyClear(args, patch["details"]);
      return patch;
    }
    case PatchForm::kTag:
      // A tag's name becomes its title, and a missing p_color becomes a null color.
      return {{"title", Trim(StringArg(args, "p_name"))},
              {"details", {{"color", args.value("p_color", json())}}}};
    case PatchForm::kHead:
      return {{"details", {{"variant_id", args.value("p_variant", json())}}}};
    case PatchForm::kFile: {
      json details = json::object();
      for (const char* name :
           {"storage_path", "mime", "size_bytes", "original_filename", "sha256"}) {
        const std::string arg = std::string("p_") + name;
        // Presence is tested, not value: a null argument is copied and overwrites the old value,
        // unlike in the generic form.
        if (args.contains(arg)) details[name] = args[arg];
      }
      return {{"details", details}};
    }
    case PatchForm::kTitle: {
      json patch = {{"details", json::object()}};
      if (IsNonNull(args, "p_title")) patch["title"] = args["p_title"];
      return patch;
    }
    case PatchForm::kEmpty:
      return {{"details", json::object()}};
  }
  // Reached only if op.patch holds none of the named values.
  return {{"details", json::object()}};
}

// May rewrite args, so it has to run before queueing: QueueCreate and QueueEdit copy the arguments
// and derive the patch from them as given.
Status PrepareItemArgs(std::string_view fn, json& args) {
  if (fn == "create_item" || fn == "update_item") {
    auto body = args.find("p_body");
    if (body == args.end() || body->is_null()) return Status::Ok();
    if (!body->is_string()) return Status("BAD_ARG", "p_body");
    // Only a note has a text; the server refuses it for other types, so it is never queued.
    const auto type = args.find("p_type");
    // A create_item with a body but no p_type is refused too. For update_item the type is not
    // checked here.
    if (fn == "create_item" && (type == args.end() || *type != json(model::item_type::kNote))) {
      return Status("BAD_ARG", "p_body");
    }
    // The converted text replaces p_body in args, so the local patch and the call sent later carry
    // the same body.
    Result<std::string> stored = model::NoteBodyToStore(body->get_ref<const std::string&>());
    if (!stored.ok()) return stored.status();
    *body = std::move(*stored);
  }
  if (fn == "set_list") {
    // Missing rows or a missing title are passed on as null, and the verdict is left to
    // CheckListEdit.
    return lists::CheckListEdit(args.value("p_rows", json()), args.value("p_title", json()));
  }
  return Status::Ok();
}

// Reads the item's new version from a server answer: a plain 7 gives 7, and for kNewVersionRow
// [{"new_version": 7}] gives 7, with only the first row read. Operations marked kNone give nullopt
// whatever came back, as does an answer of another shape.
std::optional<int64_t> VersionFromResult(const ItemOpDescriptor& op, const json& result) {
  const json* value = &result;
  if (op.version == VersionSource::kNone) return std::nullopt;
  if (op.version == VersionSource::kNewVersionRow) {
    if (!result.is_array() || result.empty() || !result[0].is_object()) return std::nullopt;
    auto it = result[0].find("new_version");
    if (it == result[0].end()) return std::nullopt;
    value = &*it;
  }
  if (value->is_number()) return value->get<int64_t>();
  return std::nullopt;
}

// The act is the word the outbox stores and compares, for example in EffectShows; nullopt marks a
// function that is not a personal operation.
std::optional<std::string> PersonalAct(std::string_view fn) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kActs = {{
      {"trash_items", "trash"},
      {"restore_items", "restore"},
      {"purge_items", "purge"},
      {"hide_apply", "hide"},
      {"unhide_apply", "unhide"},
  }};
  for (const auto& [name, act] : kActs) {
    if (name == fn) return std::string(act);
  }
  return std::nullopt;
}

bool IsRelationOp(std::string_view fn) {
  return fn == "link" || fn == "unlink";
}

// Link and unlink of the same from, to and kind get the same id, which lets QueueRelation cancel
// one against the other before sending.
std::string RelationGroupId(const json& args) {
  return "rel:" + model::RelationKey(StringArg(args, "p_from"), StringArg(args, "p_to"),
                                     StringArg(args, "p_kind"));
}

bool IsCommentOp(std::string_view fn) {
  return fn == "post_message" || fn == "delete_message" || fn == "add_message_ref";
}

// add_message_ref names its message in p_message, the others in p_id; reading the right one keeps
// a post, its references and its deletion in one group. A missing id gives an empty string, not a
// bare msg: that unrelated calls would share.
std::string CommentGroupId(std::string_view fn, const json& args) {
  const std::string id = StringArg(args, fn == "add_message_ref" ? "p_message" : "p_id");
  return id.empty() ? std::string() : "msg:" + id;
}

const ActionOpDescriptor* FindActionOp(std::string_view fn) {
  for (const auto& op : ActionOps()) {
    if (op.fn == fn) return &op;
  }
  return nullptr;
}

// The id comes from the caller's own arguments, so it is known before the server answers: p_id
// first, then p_new_id, and null if both are missing or null.
json ActionResult(const json& args) {
  if (IsNonNull(args, "p_id")) return args["p_id"];
  if (IsNonNull(args, "p_new_id")) return args["p_new_id"];
  return nullptr;
}

}  // namespace korvalen::sync
