/*
 * Turns one history row into the text key, values and click target that the page needs to draw it.
 * WithHistoryLine starts from a line with every field at its default, then picks a branch by the
 * row's "what": an edit, a link change, or a change that ChangeKey knows. Small lookups translate
 * link kinds, levels and change names, and report an unknown level or change as an empty string,
 * which the caller tests. The row's own fields stay in place, with the result put beside them
 * under "line".
 */
#include "korvalen/items/history_line.h"

#include <array>
#include <string>

namespace korvalen::items {
namespace {

using nlohmann::json;

// A missing field, a null and a value of another type all read as an empty string, so callers need
// only one emptiness test.
std::string Text(const json& row, const char* name) {
  auto it = row.find(name);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "belongsIn", "tagOut", ..., or "other" (which has no direction).
std::string LinkForm(const std::string& kind, const std::string& dir) {
  std::string form;
  if (kind == "belongs_to" || kind == "private_belongs_to") form = "belongs";
  if (kind == "tagged") form = "tag";
  if (kind == "embedded_in") form = "embed";
  if (form.empty()) return "other";
  // Any direction other than "in", an empty one included, counts as outgoing: "tagged" with "out"
  // gives "tagOut".
  return form + (dir == "in" ? "In" : "Out");
}

// A level as the history keeps it (a rank or a name) as its name; empty when unknown.
std::string LevelName(const json& level) {
  // The position in the table is the rank. Slot 0 is a filler that keeps "reader" at 1, so a new
  // level must be placed at its rank.
  static const std::array<const char*, 5> kNames = {"", "reader", "commenter", "editor", "owner"};
  int64_t rank = -1;
  if (level.is_number_integer()) rank = level.get<int64_t>();
  if (level.is_string()) {
    const std::string text = level.get<std::string>();
    // A rank may also arrive as a one-digit string: "3" becomes 3 and then "editor". A digit
    // beyond the table, such as "7", is turned into an empty name by the range check at the end.
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') rank = text[0] - '0';
    for (size_t i = 1; i < kNames.size(); ++i) {
      if (text == kNames[i]) rank = static_cast<int64_t>(i);
    }
  }
  return rank > 0 && rank < static_cast<int64_t>(kNames.size()) ? kNames[rank] : "";
}

// The camel-case key of an ownership or access change, "By" added when someone else acted.
std::string ChangeKey(const std::string& what, bool by) {
  static const std::array<std::pair<const char*, const char*>, 11> kKeys = {{
      {"owner_joined", "ownerJoined"},
      {"owner_left", "ownerLeft"},
      {"access_gained", "accessGained"},
      {"access_lost", "accessLost"},
      {"access_offered", "accessOffered"},
      {"offer_revoked", "offerRevoked"},
      {"access_declined", "accessDeclined"},
      {"owner_offered", "ownerOffered"},
      {"owner_declined", "ownerDeclined"},
      {"owner_offer_withdrawn", "ownerOfferWithdrawn"},
      {"commented", "commented"},
  }};
  static const std::array<const char*, 4> kWithBy = {"access_offered", "offer_revoked",
                                                     "owner_offered", "owner_offer_withdrawn"};
  for (const auto& [name, key] : kKeys) {
    if (what != name) continue;
    std::string out = std::string("sec.history.") + key;
    for (const char* with_by : kWithBy) {
      // Only the four changes in kWithBy have a "By" form; for the others the actor's name does
      // not alter the key.
      if (by && what == with_by) out += "By";
    }
    return out;
  }
  return "";
}

}  // namespace

json WithHistoryLine(json row) {
  if (!row.is_object()) return row;
  const std::string what = Text(row, "what");
  // The default applies only when "detail" is absent. A null stays null, which is why detail_text
  // checks for an object before it reads.
  const json detail = row.value("detail", json::object());
  const auto detail_text = [&](const char* name) {
    return detail.is_object() ? Text(detail, name) : std::string();
  };
  // All fields are set up front so that each line has the same shape, whichever branch runs.
  json line = {{"key", nullptr},    {"values", json::object()}, {"valueKeys", json::object()},
               {"suffix", nullptr}, {"opens", nullptr},         {"inTrash", false}};
  if (what == "created" || what == "updated" || what == "file_replaced") {
    line["key"] = what == "file_replaced" ? "sec.history.fileReplaced" : "sec.history." + what;
    if (what == "updated" && !detail_text("status").empty()) {
      line["suffix"] = {{"key", "sec.history.updatedStatus"},
                        {"values", {{"status", detail_text("status")}}}};
    }
  } else if (what == "linked" || what == "unlinked") {
    line["key"] = std::string("sec.history.") + (what == "linked" ? "link." : "unlink.") +
                  LinkForm(Text(row, "rel_kind"), Text(row, "rel_dir"));
    const std::string title = Text(row, "other_title");
    const std::string type = Text(row, "other_type");
    // The name is the other item's title, else the text key of its type, else a dash. A type goes
    // into valueKeys because the page must still translate it.
    if (!title.empty()) {
      line["values"]["name"] = title;
    } else if (!type.empty()) {
      line["valueKeys"]["name"] = "misc.typeName." + type;
    } else {
      line["values"]["name"] = "—";
    }
    if (!Text(row, "other_id").empty()) line["opens"] = {{"item", Text(row, "other_id")}};
    line["inTrash"] = row.value("other_trashed", false) == true;
  } else if (const std::string key = ChangeKey(what, !detail_text("by_name").empty());
             !key.empty()) {
    line["key"] = key;
    // None of the plain keys in ChangeKey ends in "By", so the ending alone tells that an actor's
    // name has to be supplied. An offer at level "3" by "bob.b" becomes accessOfferedBy with by
    // "bob.b" and the level key for "editor".
    if (key.ends_with("By")) line["values"]["by"] = detail_text("by_name");
    if (what == "commented") line["values"]["text"] = detail_text("text");
    std::string level = LevelName(row.value("level", json()));
    // The texts that name a level need one; an offer or grant without it was of reading.
    if (level.empty() && (what == "access_gained" || what == "access_offered")) level = "reader";
    if (!level.empty()) line["valueKeys"]["level"] = "misc.level." + level;
    if (what != "commented" && !Text(row, "who_id").empty()) {
      line["opens"] = {{"user", Text(row, "who_id")}};
    }
  }
  // A kind of change this version does not know still reads as an edit.
  if (line["key"].is_null()) line["key"] = "sec.history.updated";
  row["line"] = std::move(line);
  return row;
}

}  // namespace korvalen::items
