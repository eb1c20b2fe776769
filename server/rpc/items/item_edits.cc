// create_item, create_space, create_tag, update_item, update_tag.
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "items/item_call.h"
#include "items/item_procedures.h"
#include "korvalen/model/item_type.h"
#include "korvalen/model/note_html.h"
#include "korvalen/model/text.h"

namespace korvalen::server {
namespace {

using nlohmann::json;
namespace it = model::item_type;

// Types create_item makes. Files need their content (create_file), tags a unique name
// (create_tag), mail arrives from outside, and chats are off in this build.
bool CreatableType(std::string_view type) {
  // Tags, files and chats are not in the list, so CreateItem answers "BAD_ARG:p_type" for them
  // before it looks at anything else. A space is in it, so spaces can be made through create_item
  // as well as create_space.
  static constexpr std::string_view kTypes[] = {
      it::kTask,       it::kEvent,  it::kList,        it::kNote,          it::kProject,
      it::kSpace,      it::kPlace,  it::kContact,     it::kEventFolder,   it::kListFolder,
      it::kNoteFolder, it::kFolder, it::kPlaceFolder, it::kContactFolder, it::kMailFolder};
  return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

// Types whose body holds a text (`body.body`).
bool HasText(std::string_view type) {
  // Decides both whether p_body is accepted (TextBodyArg) and whether p_clear may name "body"
  // (UpdateItem), so a new type with a text needs adding only here.
  return type == it::kNote;
}

// Trimmed and lower-cased (Unicode): tag names compare by this key.
std::string TagKey(std::string_view name) {
  std::string out;
  // trim() and toLower() change the temporary string in place and hand it on. The root locale
  // keeps the key the same whatever locale the server runs in. "Work " and "WORK" both give
  // "work".
  icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())))
      .trim()
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

Result<std::optional<std::string>> TextArg(const CallContext& c, const char* name, size_t max,
                                           const char* too_long) {
  auto v = c.OptString(name);
  // The limit counts UTF-16 units, not bytes. A string whose length cannot be determined counts as
  // max + 1 and is refused like one that is too long; one of exactly max units passes.
  if (v && model::Utf16Length(*v).value_or(max + 1) > max) return Status("BAD_ARG", too_long);
  return v;
}

// p_body of a text: stored sanitised (NoteBodyToStore), so a resent edit stores the same; null
// when not sent. "BAD_ARG:p_body" for a type without a text.
Result<std::optional<std::string>> TextBodyArg(const CallContext& c, std::string_view type) {
  auto v = c.OptString("p_body");
  if (!v) return v;
  // Comes after the null check, so a null p_body is fine for a task and only a real value is
  // refused.
  if (!HasText(type)) return Status("BAD_ARG", "p_body");
  auto stored = model::NoteBodyToStore(*v);
  if (!stored.ok()) return stored.status();
  return std::optional<std::string>(std::move(*stored));
}

// "TAG_EXISTS:<visible|hidden|trash>:<name>" when a tag the user sees (or holds in the trash)
// has the same name, other than `except`.
Status CheckTagName(CallContext& c, const std::string& name, std::string_view except) {
  const std::string key = TagKey(name);
  // Names are compared in code, by TagKey, so the query fetches each candidate tag. The parameters
  // bind in text order: the user for the levels subquery, the user for the state join, then the
  // trash cutoff. A trashed tag counts only at level 4 and only if trashed after the cutoff; older
  // ones no longer block a name.
  const auto rows = c.tx.Query(
      std::string("SELECT i.id, i.title, i.trashed_at, s.hidden FROM items i JOIN (") +
          std::string(kUserLevelsSql) +
          ") lv ON lv.item_id = i.id LEFT JOIN user_item_state s ON s.user_id = ? AND "
          "s.item_id = i.id WHERE i.type = 'tag' AND (i.trashed_at IS NULL OR (lv.level = 4 AND "
          "i.trashed_at > ?))",
      {c.user_id(), c.user_id(), TrashCutoff(c.now())});
  for (const Row& r : rows) {
    // A rename passes the tag's own id as `except`, so changing only the case of a name does not
    // collide with the tag itself.
    if (r.Text(0) == except || r.IsNull(1) || TagKey(r.Text(1)) != key) continue;
    // Trash is tested first, so a tag both hidden and trashed is reported as "trash". A null
    // `hidden` means the LEFT JOIN found no state for this user, which counts as visible.
    const char* where = !r.IsNull(2) ? "trash" : (!r.IsNull(3) && r.Bool(3)) ? "hidden" : "visible";
    // Returns the name as the caller gave it, not the stored spelling: "OLD" against a stored
    // "Old" gives "TAG_EXISTS:trash:OLD". The first matching row decides.
    return Status("TAG_EXISTS", std::string(where) + ":" + name);
  }
  return Status::Ok();
}

// All arguments are checked before IsRepeat, so a resend with a bad argument is refused even if
// its id was already created.
Result<json> CreateItem(CallContext& c) {
  const std::string type = c.String("p_type");
  if (!CreatableType(type)) return Status("BAD_ARG", "p_type");
  auto id = NewId(c);
  if (!id.ok()) return id.status();
  auto title = TextArg(c, "p_title", kMaxTitleLength, "p_title");
  if (!title.ok()) return title.status();
  auto text = TextBodyArg(c, type);
  if (!text.ok()) return text.status();
  auto repeat = IsRepeat(c, *id, type);
  if (!repeat.ok()) return repeat.status();
  // A repeat answers with the id alone; the title, icon and text it carries are not applied.
  if (*repeat) return json(*id);
  NewItem n{.type = type, .title = *title, .icon = c.OptString("p_icon")};
  // The key is set only when a text was sent, so a note without one has no "body" key.
  if (*text) n.body["body"] = **text;
  return Create(c, *id, std::move(n));
}

// The title needs no TextArg here: the registration of create_space already caps it at
// kMaxTitleLength.
Result<json> CreateSpace(CallContext& c) {
  auto id = NewId(c);
  if (!id.ok()) return id.status();
  auto repeat = IsRepeat(c, *id, it::kSpace);
  if (!repeat.ok()) return repeat.status();
  if (*repeat) return json(*id);
  return Create(c, *id,
                {.type = std::string(it::kSpace),
                 .title = c.OptString("p_title"),
                 .icon = c.OptString("p_icon")});
}

Result<json> CreateTag(CallContext& c) {
  auto id = NewId(c);
  if (!id.ok()) return id.status();
  // Trimmed before the empty test, so a name of three spaces is refused.
  const std::string name = Trim(c.String("p_name"));
  if (name.empty()) return Status("BAD_ARG", "p_name");
  auto repeat = IsRepeat(c, *id, it::kTag);
  if (!repeat.ok()) return repeat.status();
  // Must come before CheckTagName: the tag made by the first call holds this very name, and a
  // resend would otherwise fail with TAG_EXISTS.
  if (*repeat) return json(*id);
  if (Status s = CheckTagName(c, name, ""); !s.ok()) return s;
  NewItem n{.type = std::string(it::kTag), .title = name};
  // The colour is stored as it came; when none was sent, null is stored.
  n.body["color"] = c.args.at("p_color");
  return Create(c, *id, std::move(n));
}

// The fields p_clear may name, per procedure.
Result<std::vector<std::string>> ClearArg(const CallContext& c,
                                          std::initializer_list<std::string_view> allowed) {
  const json& v = c.args.at("p_clear");
  std::vector<std::string> names;
  if (v.is_null()) return names;
  // A name listed twice passes, which does no harm because clearing a field twice gives the same
  // result.
  for (const json& e : v) {
    const std::string& name = e.get_ref<const std::string&>();
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
      return Status("BAD_ARG", "p_clear");
    }
    // An argument sent as null counts as not set: p_clear ["title"] goes with a null p_title, but
    // not with p_title "a".
    const json& set = c.args.contains("p_" + name) ? c.args.at("p_" + name) : json();
    if (!set.is_null()) return Status("BAD_ARG", "p_clear");  // set and cleared at once
    names.push_back(name);
  }
  return names;
}

// Changes go into a copy, `after`, while v->item stays as loaded until both are handed to
// SaveEdit. The item is loaded before the arguments are checked because its type decides which
// limits and fields apply.
Result<json> UpdateItem(CallContext& c) {
  auto v = LoadForEdit(c);
  if (!v.ok()) return v.status();
  ItemRecord after = v->item;
  const bool tag = after.type == it::kTag;
  const bool text = HasText(after.type);
  // A tag keeps its name; only texts have a body.
  auto clear = tag    ? ClearArg(c, {"icon"})
               : text ? ClearArg(c, {"title", "icon", "body"})
                      : ClearArg(c, {"title", "icon"});
  if (!clear.ok()) return clear.status();
  // The length is taken before trimming, so a tag name of 50 letters plus a space is 51 units and
  // is refused.
  auto title = TextArg(c, "p_title", tag ? kMaxTagNameLength : kMaxTitleLength, "p_title");
  if (!title.ok()) return title.status();
  auto body = TextBodyArg(c, after.type);
  if (!body.ok()) return body.status();
  if (*title && tag) {
    **title = Trim(**title);
    if ((*title)->empty()) return Status("BAD_ARG", "p_title");
    if (Status s = CheckTagName(c, **title, after.id); !s.ok()) return s;
  }
  // A null argument leaves its field as it was; only p_clear empties one.
  if (*title) after.title = **title;
  if (*body) after.body["body"] = **body;
  if (auto icon = c.OptString("p_icon")) after.icon = *icon;
  // Runs after the sets, but the order does not matter: ClearArg has refused any field that is
  // both set and cleared.
  for (const std::string& name : *clear) {
    if (name == "title") after.title.reset();
    if (name == "icon") after.icon.reset();
    if (name == "body") after.body.erase("body");
  }
  return SaveEdit(c, std::move(v->item), std::move(after));
}

Result<json> UpdateTag(CallContext& c) {
  auto v = LoadForEdit(c);
  if (!v.ok()) return v.status();
  // Checked before p_clear and the title, so a note is answered with "BAD_TYPE:note" whatever else
  // was sent.
  if (v->item.type != it::kTag) return Status("BAD_TYPE", v->item.type);
  auto clear = ClearArg(c, {"color"});
  if (!clear.ok()) return clear.status();
  ItemRecord after = v->item;
  if (auto title = c.OptString("p_title")) {
    const std::string name = Trim(*title);
    if (name.empty()) return Status("BAD_ARG", "p_title");
    if (Status s = CheckTagName(c, name, after.id); !s.ok()) return s;
    after.title = name;
  }
  if (const json& color = c.args.at("p_color"); !color.is_null()) after.body["color"] = color;
  // "color" is the only name ClearArg lets through here, so a non-empty list is enough to know.
  // Null is stored instead of erasing the key, as for a tag created without a colour.
  if (!clear->empty()) after.body["color"] = nullptr;
  return SaveEdit(c, std::move(v->item), std::move(after));
}

}  // namespace

// Creates take p_expected_version like every call the outbox queues for an item, and ignore it:
// a new item has no version to check against.
void RegisterItemEdits(ProcedureRegistry& procedures) {
  const ArgSpec id{"p_id", ArgType::kString, false, 36};
  const ArgSpec expected{"p_expected_version", ArgType::kInteger};
  // Far wider than the real limits, so that longer texts reach TextArg and NoteBodyToStore. These
  // count properly and, for a body, report the length: 50001 letters give
  // "note_body_len:50001:50000".
  const ArgSpec title{"p_title", ArgType::kString, false, 1 << 20};
  const ArgSpec body{"p_body", ArgType::kString, false, 1 << 20};
  const ArgSpec icon{"p_icon", ArgType::kString, false, kMaxIconLength};
  const ArgSpec clear{"p_clear", ArgType::kStringList, false, 64};
  procedures.Add({"create_item",
                  Need::kMember,
                  TxMode::kWrite,
                  {id, {"p_type", ArgType::kString, true, 64}, title, body, icon, expected},
                  CreateItem});
  procedures.Add({"create_space",
                  Need::kMember,
                  TxMode::kWrite,
                  {id, {"p_title", ArgType::kString, false, kMaxTitleLength}, icon, expected},
                  CreateSpace});
  procedures.Add({"create_tag",
                  Need::kMember,
                  TxMode::kWrite,
                  {id,
                   {"p_name", ArgType::kString, true, kMaxTagNameLength},
                   {"p_color", ArgType::kString, false, kMaxColorLength},
                   expected},
                  CreateTag});
  // Serves tags too, so the tag name limit is applied inside UpdateItem and not by the shared
  // title spec.
  procedures.Add({"update_item",
                  Need::kMember,
                  TxMode::kWrite,
                  {{"p_id", ArgType::kString, true, 36}, expected, title, body, icon, clear},
                  UpdateItem});
  procedures.Add({"update_tag",
                  Need::kMember,
                  TxMode::kWrite,
                  {{"p_id", ArgType::kString, true, 36},
                   expected,
                   {"p_title", ArgType::kString, false, kMaxTagNameLength},
                   {"p_color", ArgType::kString, false, kMaxColorLength},
                   clear},
                  UpdateTag});
}

}  // namespace korvalen::server
