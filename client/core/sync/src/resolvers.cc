/*
 * Decides, from plain values and without any I/O, what a refused or repeated sync call means. A
 * failure text is sorted into a class, and a version conflict is settled by comparing the call's
 * arguments with the server's card. For acts on several items, one function finds the ids whose
 * versions moved, another judges that list, and a third works out the ids still to do. Apart from
 * compiled regular expressions the functions keep no state, so literals are enough to test them.
 */
#include "korvalen/sync/resolvers.h"

#include <algorithm>
#include <cctype>
#include <regex>

#include "korvalen/model/timestamp.h"

namespace korvalen::sync {
namespace {

using nlohmann::json;

std::string Lower(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because tolower is undefined for negative values, which UTF-8
  // bytes would be where char is signed. Multi-byte letters are not folded in the default C
  // locale.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool ContainsAny(std::string_view haystack, std::initializer_list<std::string_view> needles) {
  for (std::string_view needle : needles) {
    if (haystack.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

// A string that starts like an instant: four-digit year, month, day, "T", hours, minutes.
bool LooksLikeInstant(const std::string& text) {
  static const std::regex kInstant(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2})");
  return std::regex_search(text, kInstant);
}

const json* Field(const json& card, const std::string& name) {
  // item is searched before details, so a name present in both resolves to the one in item. The
  // returned pointer lives inside the card and is valid only while the card is unchanged.
  for (const char* part : {"item", "details"}) {
    auto it = card.find(part);
    if (it == card.end() || !it->is_object()) continue;
    auto field = it->find(name);
    if (field != it->end()) return &*field;
  }
  return nullptr;
}

std::optional<int64_t> CardVersion(const json& card) {
  if (!card.is_object()) return std::nullopt;
  if (auto item = card.find("item"); item != card.end() && item->is_object()) {
    if (auto v = item->find("version"); v != item->end() && v->is_number())
      return v->get<int64_t>();
  }
  if (auto v = card.find("version"); v != card.end() && v->is_number()) return v->get<int64_t>();
  return std::nullopt;
}

std::string CardFieldName(std::string_view fn, const std::string& arg) {
  if (fn == "update_project" && arg == "p_start") return "start_date";
  if (fn == "update_project" && arg == "p_end") return "end_date";
  if (fn == "set_head" && arg == "p_variant") return "variant_id";
  return arg.substr(2);
}

// True when each listed date already has the requested status and, if a series status was given,
// details carries it too. An empty or absent p_dates passes the first half, leaving the series
// status to decide.
bool OccurrencesMatch(const json& args, const json& card) {
  const json* details = card.contains("details") ? &card["details"] : nullptr;
  if (details == nullptr || !details->is_object()) return false;
  const std::string status = args.value("p_status", "");
  const json occurrences = details->value("occurrences", json::array());
  auto status_of = [&](const std::string& date) -> std::string {
    if (!occurrences.is_array()) return "todo";
    for (const auto& occ : occurrences) {
      if (!occ.is_object()) continue;
      const json key =
          occ.contains("originalDate") ? occ["originalDate"] : occ.value("original_date", json());
      if (key == date) return occ.value("status", "todo");
    }
    return "todo";
  };
  if (auto dates = args.find("p_dates"); dates != args.end() && dates->is_array()) {
    for (const auto& date : *dates) {
      if (!date.is_string() || status_of(date.get<std::string>()) != status) return false;
    }
  }
  if (auto series = args.find("p_series_status"); series != args.end() && !series->is_null()) {
    if (!SameValue(*series, details->value("status", json()))) return false;
  }
  return true;
}

}  // namespace

FailureReason ClassifyFailure(std::string_view text, bool offline) {
  const std::string lower = Lower(text);
  // The first hit wins, so moving a check changes results: "STALE_VERSION after timeout" must stop
  // here and not reach the network words further down.
  if (ContainsAny(lower, {"stale"})) return FailureReason::kStale;
  if (ContainsAny(lower, {"trashed", "not_found"})) return FailureReason::kGone;
  if (ContainsAny(lower, {"quota_"})) return FailureReason::kQuota;
  if (ContainsAny(lower, {"bad_arg", "bad_type", "bad_list_rows", "conflict", "tag_exists",
                          "too large", "слишком"})) {
    return FailureReason::kInvalid;
  }
  if (ContainsAny(text, {"MFA_REQUIRED"})) return FailureReason::kMfa;
  static const std::regex kPostgrestAuth("pgrst30[0-3]");
  // UNAUTHORIZED and JWT_EXPIRED are what our Backend answers (401) for a token it no longer
  // accepts: signed with a key it has replaced, or expired.
  if (ContainsAny(lower, {"auth_no_session", "permission denied for function", "jwt expired",
                          "jwt_expired", "unauthorized", "http:401"}) ||
      std::regex_search(lower, kPostgrestAuth)) {
    return FailureReason::kAuth;
  }
  if (ContainsAny(text, {"42501", "FORBIDDEN", "NOT_ALLOWED"})) return FailureReason::kRights;
  // offline only decides what no earlier check claimed: HTTP:500 is kNetwork when offline and
  // kOther otherwise.
  if (offline ||
      ContainsAny(lower, {"fetch", "network", "failed to", "timeout", "offline", "load failed"})) {
    return FailureReason::kNetwork;
  }
  return FailureReason::kOther;
}

bool SameValue(const json& a, const json& b) {
  if (a.is_null() || b.is_null()) return a.is_null() && b.is_null();
  if (a.is_string() && b.is_string()) {
    const auto& x = a.get_ref<const std::string&>();
    const auto& y = b.get_ref<const std::string&>();
    if (x == y) return true;
    // Two spellings of one moment are equal, such as 2026-12-16T11:00:00+01:00 and
    // 2026-12-16T10:00:00.000Z. If either fails to parse, the values count as different.
    if (LooksLikeInstant(x) && LooksLikeInstant(y)) {
      const auto ix = model::ParseInstant(x);
      const auto iy = model::ParseInstant(y);
      return ix && iy && *ix == *iy;
    }
    return false;
  }
  if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
  if (a.is_boolean() && b.is_boolean()) return a == b;
  // Objects serialise with sorted keys, so key order does not matter here, while array order does
  // and 1 differs from 1.0.
  if (a.is_structured() || b.is_structured()) return a.dump() == b.dump();
  return false;
}

// Yields the server's version only if each compared argument already equals the card's field,
// meaning the refused call has nothing left to change. One difference or one unknown field gives
// nullopt.
std::optional<int64_t> ResolveStale(std::string_view fn, const json& args, const json& card) {
  const std::optional<int64_t> version = CardVersion(card);
  if (!version) return std::nullopt;
  if (fn == "set_task_occurrences") {
    return OccurrencesMatch(args, card) ? version : std::nullopt;
  }
  for (const auto& [name, value] : args.items()) {
    if (!name.starts_with("p_") || value.is_null()) continue;
    if (name == "p_id" || name == "p_item" || name == "p_file" || name == "p_expected_version" ||
        name == "p_clear") {
      continue;
    }
    const json* field = Field(card, CardFieldName(fn, name));
    if (field == nullptr || !SameValue(value, *field)) return std::nullopt;
  }
  if (auto clear = args.find("p_clear"); clear != args.end() && clear->is_array()) {
    for (const auto& name : *clear) {
      if (!name.is_string()) return std::nullopt;
      const json* field = Field(card, name.get<std::string>());
      // A cleared field must be present and null; an unknown name is no proof that it was cleared.
      if (field == nullptr || !field->is_null()) return std::nullopt;
    }
  }
  return version;
}

std::vector<std::string> ChangedSinceSeen(const std::map<std::string, int64_t>& seen,
                                          const json& bodies) {
  std::map<std::string, int64_t> now;
  if (bodies.is_array()) {
    for (const auto& row : bodies) {
      if (row.is_object() && row.contains("id") && row["id"].is_string() &&
          row.contains("version") && row["version"].is_number()) {
        now[row["id"].get<std::string>()] = row["version"].get<int64_t>();
      }
    }
  }
  std::vector<std::string> changed;
  for (const auto& [id, version] : seen) {
    auto it = now.find(id);
    // An id absent from bodies is not reported. A seen version of -1 differs from any non-negative
    // version, so it is reported whenever the row is there.
    if (it != now.end() && it->second != version) changed.push_back(id);
  }
  return changed;
}

// A change outside listed makes the act stale. When all changes are listed, two changed of two ids
// gives kDone, while one of two gives kGoAhead for the rest.
GuardVerdict JudgeChanged(const std::vector<std::string>& changed, size_t all_ids,
                          const std::set<std::string>& listed) {
  if (changed.empty()) return GuardVerdict::kGoAhead;
  const bool all_listed = std::all_of(changed.begin(), changed.end(),
                                      [&](const std::string& id) { return listed.contains(id); });
  if (!all_listed) return GuardVerdict::kStale;
  return changed.size() == all_ids ? GuardVerdict::kDone : GuardVerdict::kGoAhead;
}

std::vector<std::string> RemainingIds(std::string_view act, const std::vector<std::string>& ids,
                                      const std::set<std::string>& trashed,
                                      const std::set<std::string>& missing) {
  std::vector<std::string> remaining;
  for (const auto& id : ids) {
    const bool in_trash = trashed.contains(id);
    if (act == "trash" ? !in_trash : (in_trash || missing.contains(id))) remaining.push_back(id);
  }
  return remaining;
}

std::string MessageWithoutCode(std::string_view message) {
  // Only a capitalised code at the start, followed by a colon, is removed, so BAD_ARG:p_title
  // gives p_title and interrupted stays whole.
  static const std::regex kCode(R"(^[A-Z][A-Z0-9_]*:\s*)");
  return std::regex_replace(std::string(message), kCode, "",
                            std::regex_constants::format_first_only);
}

}  // namespace korvalen::sync
